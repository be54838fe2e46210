// Cube and volume textures of the software device: creation against the caps and the profile,
// levels and sizes per face and per slice, padded row and slice pitches with their canaries,
// lock rules, UpdateTexture, and the live-object and lock counters over all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "softdevice/device_fixture.h"

namespace {

class CubeVolumeTest : public softdevice_test::CountedDeviceTest<16> {};

// The enumerators run from 0 to 5, so the cube test can use the face number plus one as a fill
// byte that differs per face and is never zero.
constexpr D3DCUBEMAP_FACES FACES[] = {
    D3DCUBEMAP_FACE_POSITIVE_X, D3DCUBEMAP_FACE_NEGATIVE_X, D3DCUBEMAP_FACE_POSITIVE_Y,
    D3DCUBEMAP_FACE_NEGATIVE_Y, D3DCUBEMAP_FACE_POSITIVE_Z, D3DCUBEMAP_FACE_NEGATIVE_Z,
};

// Bytes of pixels in one storage row (of 4x4 blocks for DXT) for the formats used here.
UINT RowBytes(D3DFORMAT format, UINT width) {
    // DXT widths round up to whole blocks of 4 pixels: a DXT5 row 5 pixels wide takes (5 + 3) / 4
    // = 2 blocks, or 32 bytes, and a DXT1 row 1 pixel wide still takes 8. The default branch
    // assumes 4 bytes per pixel, so a format of another size needs a case of its own.
    switch (format) {
        case D3DFMT_DXT1: return (width + 3) / 4 * 8;
        case D3DFMT_DXT5: return (width + 3) / 4 * 16;
        case D3DFMT_L8: return width;
        case D3DFMT_R5G6B5: return width * 2;
        default: return width * 4;
    }
}
UINT RowCount(D3DFORMAT format, UINT height) {
    // A DXT level 8 pixels high has 2 storage rows, and one of height 1 still has 1. This is the
    // number of pitches to step through, not the pixel height.
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT5 ? (height + 3) / 4 : height;
}

// Looks at each level through the level description, through a surface taken from each face and
// through a lock on the cube. The faces of a level are filled in one pass and read back in a
// second, so that shared memory would show.
TEST_F(CubeVolumeTest, CubeFacesHaveEveryLevelWithPaddedPitches) {
    struct Case {
        UINT edge, levels;
        D3DFORMAT format;
        UINT expectedLevels;
    };
    // An edge of 32 gives 32, 16, 8, 4, 2, 1, which is 6 levels, and 7 gives 7, 3, 1. The DXT1
    // chain goes on below one block, 16, 8, 4, 2, 1, while 24 with 2 levels stops at 12.
    const Case cases[] = {
        {32, 0, D3DFMT_A8R8G8B8, 6},  // 0 asks for the full chain
        {24, 2, D3DFMT_R5G6B5, 2},
        {7, 0, D3DFMT_L8, 3},         // odd edges round down
        {16, 0, D3DFMT_DXT1, 5},
    };
    IDirect3DDevice8* device = MakeDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << c.edge << " format " << c.format);
        IDirect3DCubeTexture8* cube = nullptr;
        ASSERT_EQ(device->CreateCubeTexture(c.edge, c.levels, 0, c.format, D3DPOOL_MANAGED, &cube), D3D_OK);
        EXPECT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);
        ASSERT_EQ(cube->GetLevelCount(), c.expectedLevels);
        for (UINT i = 0; i < c.expectedLevels; ++i) {
            const UINT e = std::max(1u, c.edge >> i);
            D3DSURFACE_DESC desc;
            ASSERT_EQ(cube->GetLevelDesc(i, &desc), D3D_OK);
            EXPECT_EQ(desc.Width, e);
            EXPECT_EQ(desc.Height, e);
            EXPECT_EQ(desc.Format, c.format);
            for (D3DCUBEMAP_FACES face : FACES) {
                IDirect3DSurface8* surface = nullptr;
                ASSERT_EQ(cube->GetCubeMapSurface(face, i, &surface), D3D_OK);
                ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
                EXPECT_EQ(desc.Width, e);
                IDirect3DCubeTexture8* container = nullptr;
                // The container comes back with a reference of its own. Without the release that
                // follows, the cube's last Release at the end of the case would not return 0.
                ASSERT_EQ(surface->GetContainer(IID_IDirect3DCubeTexture8,
                                                reinterpret_cast<void**>(&container)),
                          D3D_OK);
                EXPECT_EQ(container, cube);
                container->Release();
                surface->Release();
                D3DLOCKED_RECT lr;
                ASSERT_EQ(cube->LockRect(face, i, &lr, nullptr, 0), D3D_OK);
                // Strictly greater, because a pitch equal to the pixel bytes would leave no
                // padding to guard. Level 0 of the first case has 32 * 4 = 128 bytes of pixels, so
                // its pitch must be at least 129.
                EXPECT_GT(UINT(lr.Pitch), RowBytes(c.format, e)) << "face " << face << " level " << i;
                // Every face has memory of its own.
                std::memset(lr.pBits, int(face) + 1, RowBytes(c.format, e));
                ASSERT_EQ(cube->UnlockRect(face, i), D3D_OK);
            }
            // Runs only after all six faces are filled. If they shared one block, the last fill
            // would have left 6 everywhere, and the first face would read 6 instead of 1.
            for (D3DCUBEMAP_FACES face : FACES) {
                D3DLOCKED_RECT lr;
                ASSERT_EQ(cube->LockRect(face, i, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
                EXPECT_EQ(static_cast<uint8_t*>(lr.pBits)[0], uint8_t(face + 1));
                ASSERT_EQ(cube->UnlockRect(face, i), D3D_OK);
            }
        }
        EXPECT_EQ(cube->Release(), 0u);
    }
    device->Release();
}

// Walks each level of a volume, compares its three sides with the halved ones, and fills the rows
// through the two pitches. The padding counter must stay the same across the unlock.
TEST_F(CubeVolumeTest, VolumeLevelsHalveEverySideWithPaddedRowAndSlicePitches) {
    struct Case {
        UINT width, height, depth, levels;
        D3DFORMAT format;
        UINT expectedLevels;
    };
    // The longest side sets the length of a full chain: 16x8x4 needs 5 levels to bring 16 down to
    // 1, and 4x4x32 needs 6 because of its depth. With 2 levels asked for, 5x3x3 ends at 2x1x1.
    const Case cases[] = {
        {16, 8, 4, 0, D3DFMT_A8R8G8B8, 5},  // the chain runs until every side is 1
        {4, 4, 32, 0, D3DFMT_R5G6B5, 6},    // depth the longest side
        {5, 3, 3, 2, D3DFMT_L8, 2},
        {8, 8, 3, 0, D3DFMT_DXT5, 4},       // blocks per slice; the depth is not blocked
    };
    IDirect3DDevice8* device = MakeDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth << " format "
                                        << c.format);
        IDirect3DVolumeTexture8* texture = nullptr;
        ASSERT_EQ(device->CreateVolumeTexture(c.width, c.height, c.depth, c.levels, 0, c.format,
                                              D3DPOOL_SYSTEMMEM, &texture),
                  D3D_OK);
        EXPECT_EQ(texture->GetType(), D3DRTYPE_VOLUMETEXTURE);
        ASSERT_EQ(texture->GetLevelCount(), c.expectedLevels);
        for (UINT i = 0; i < c.expectedLevels; ++i) {
            // Short sides reach zero before the longest one reaches 1, hence the lower bound.
            // Level 3 of 16x8x4 shifts to 2, 1 and 0, and the depth is raised to 1.
            const UINT w = std::max(1u, c.width >> i), h = std::max(1u, c.height >> i),
                       d = std::max(1u, c.depth >> i);
            D3DVOLUME_DESC desc;
            ASSERT_EQ(texture->GetLevelDesc(i, &desc), D3D_OK);
            EXPECT_EQ(desc.Type, D3DRTYPE_VOLUME);
            EXPECT_EQ(desc.Format, c.format);
            EXPECT_EQ(desc.Width, w);
            EXPECT_EQ(desc.Height, h);
            EXPECT_EQ(desc.Depth, d);
            D3DLOCKED_BOX box;
            ASSERT_EQ(texture->LockBox(i, &box, nullptr, 0), D3D_OK);
            EXPECT_GT(UINT(box.RowPitch), RowBytes(c.format, w));
            // The slice pitch must leave room beyond the storage rows, so that a gap lies between
            // slices. For DXT5 at 8x8 that means more than two row pitches, since the 8 pixel rows
            // are 2 rows of blocks.
            EXPECT_GT(UINT(box.SlicePitch), UINT(box.RowPitch) * RowCount(c.format, h));
            EXPECT_GE(desc.Size, UINT(box.SlicePitch) * d);
            // Every row of every slice can be written in full without touching the padding.
            for (UINT z = 0; z < d; ++z)
                for (UINT y = 0; y < RowCount(c.format, h); ++y)
                    std::memset(static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch,
                                0x5A, RowBytes(c.format, w));
            // Read after the fills and before the unlock, so the comparison covers just what this
            // unlock adds to the counter.
            const long padding = SoftwareDevicePaddingWrites();
            ASSERT_EQ(texture->UnlockBox(i), D3D_OK);
            EXPECT_EQ(SoftwareDevicePaddingWrites(), padding);
        }
        EXPECT_EQ(texture->Release(), 0u);
    }
    device->Release();
}

// The counterpart of the clean fills in the previous test: one deliberate write into the gap
// between two slices must raise the counter, and an untouched lock after it must not.
TEST_F(CubeVolumeTest, WritesBetweenSlicesAreCaught) {
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DVolumeTexture8* texture = nullptr;
    // A row is 4 pixels of 4 bytes, or 16 bytes, and a slice has 2 rows. The gap after the first
    // slice therefore begins at 2 * RowPitch, where one row's worth of bytes is written below.
    ASSERT_EQ(device->CreateVolumeTexture(4, 2, 3, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_BOX box;
    const long before = SoftwareDevicePaddingWrites();
    ASSERT_EQ(texture->LockBox(0, &box, nullptr, 0), D3D_OK);
    // A writer that takes the slice pitch as rows x pitch writes its second slice over the
    // guard row after the first.
    std::memset(static_cast<uint8_t*>(box.pBits) + 2 * box.RowPitch, 1, 16);
    ASSERT_EQ(texture->UnlockBox(0), D3D_OK);
    // The 16 overwritten bytes add one to the counter, so it counts reports and not bytes.
    EXPECT_EQ(SoftwareDevicePaddingWrites(), before + 1);
    ASSERT_EQ(texture->LockBox(0, &box, nullptr, 0), D3D_OK);
    ASSERT_EQ(texture->UnlockBox(0), D3D_OK);
    EXPECT_EQ(SoftwareDevicePaddingWrites(), before + 1) << "the canary is restored after a report";
    texture->Release();
    device->Release();
}

// Checks where a partial lock points by comparing it with the start of the whole level, first for
// 2-byte pixels and then for DXT blocks. Between the two come calls that must be refused; they use
// a level that is not locked, so that an existing lock cannot be the cause.
TEST_F(CubeVolumeTest, LockBoxAddressesTheBoxAndReportsMisuse) {
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DVolumeTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(8, 8, 4, 2, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_BOX whole, part;
    ASSERT_EQ(texture->LockBox(0, &whole, nullptr, 0), D3D_OK);
    EXPECT_EQ(SoftwareDeviceHeldLocks(), 1);
    EXPECT_EQ(texture->LockBox(0, &part, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    ASSERT_EQ(texture->UnlockBox(0), D3D_OK);
    EXPECT_EQ(texture->UnlockBox(0), D3DERR_INVALIDCALL);  // not locked
    // The fields run left, top, right, bottom, front, back, with the far edges exclusive: columns
    // 3 to 4, rows 2 to 3, slices 1 to 2.
    const D3DBOX inner = {3, 2, 5, 4, 1, 3};
    ASSERT_EQ(texture->LockBox(0, &part, &inner, 0), D3D_OK);
    // One slice, two rows and three pixels of 2 bytes lie before the box. The level has been
    // unlocked since whole was filled in, so the comparison relies on its memory staying in place
    // between locks; the old pointer is used only as an address.
    EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits),
              1 * whole.SlicePitch + 2 * whole.RowPitch + 3 * 2);
    ASSERT_EQ(texture->UnlockBox(0), D3D_OK);

    // Level 0 is 8x8x4, and each box breaks one axis. The fields are unsigned, so 0x80000000 is a
    // left edge far beyond 8; a check in signed arithmetic would take it for a negative number and
    // see left below right.
    const D3DBOX bad[] = {
        {0, 0, 9, 8, 0, 4},  // past the right edge
        {0, 0, 8, 9, 0, 4},  // past the bottom
        {0, 0, 8, 8, 0, 5},  // past the back
        {4, 0, 3, 8, 0, 4},  // inverted
        {0, 0, 8, 8, 3, 2},
        {0x80000000u, 0, 8, 8, 0, 4},
    };
    for (const D3DBOX& b : bad) {
        EXPECT_EQ(texture->LockBox(0, &part, &b, 0), D3DERR_INVALIDCALL)
            << b.Left << "," << b.Top << "," << b.Right << "," << b.Bottom << "," << b.Front << "," << b.Back;
    }
    EXPECT_EQ(texture->LockBox(2, &part, nullptr, 0), D3DERR_INVALIDCALL);  // level out of range
    EXPECT_EQ(texture->LockBox(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    // The texture was created with usage 0, so it is not dynamic, and discarding is meant for
    // dynamic resources.
    EXPECT_EQ(texture->LockBox(0, &part, nullptr, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);

    IDirect3DVolumeTexture8* dxt = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(8, 8, 2, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt), D3D_OK);
    // The first box runs from column 2 to 6 and cuts through two 4x4 blocks, so it has no byte
    // address to start from. The second covers the lower right block of the second slice exactly.
    const D3DBOX split = {2, 0, 6, 4, 0, 1}, blocks = {4, 4, 8, 8, 1, 2};
    EXPECT_EQ(dxt->LockBox(0, &part, &split, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(dxt->LockBox(0, &whole, nullptr, 0), D3D_OK);
    ASSERT_EQ(dxt->UnlockBox(0), D3D_OK);
    ASSERT_EQ(dxt->LockBox(0, &part, &blocks, 0), D3D_OK);
    // For DXT one row pitch spans four pixel rows, so top = 4 moves by one pitch, and left = 4
    // moves by one DXT1 block of 8 bytes. Front = 1 adds the slice pitch.
    EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits),
              whole.SlicePitch + whole.RowPitch + 8);
    ASSERT_EQ(dxt->UnlockBox(0), D3D_OK);

    // A volume obtained holds its texture; the default pool cannot be locked.
    IDirect3DVolume8* volume = nullptr;
    ASSERT_EQ(texture->GetVolumeLevel(1, &volume), D3D_OK);
    // The volume's reference shows in the texture's count, so giving up the texture pointer leaves
    // 1. From here on only the volume may be used, and its own release below brings the count to
    // 0.
    EXPECT_EQ(texture->Release(), 1u);
    D3DVOLUME_DESC desc;
    ASSERT_EQ(volume->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Depth, 2u);
    ASSERT_EQ(volume->LockBox(&part, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(volume->UnlockBox(), D3D_OK);
    EXPECT_EQ(volume->Release(), 0u);
    IDirect3DVolumeTexture8* onDevice = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_L8, D3DPOOL_DEFAULT, &onDevice), D3D_OK);
    EXPECT_EQ(onDevice->LockBox(0, &part, nullptr, 0), D3DERR_INVALIDCALL);
    onDevice->Release();
    dxt->Release();
    device->Release();
}

// Holds locks on two different faces and levels at once, then checks that refused calls leave the
// count of held locks alone, and last that a surface outlives the pointers it came from.
TEST_F(CubeVolumeTest, CubeLocksAreCountedPerFace) {
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &cube), D3D_OK);
    D3DLOCKED_RECT a, b;
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &a, nullptr, 0), D3D_OK);
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 1, &b, nullptr, 0), D3D_OK);
    EXPECT_EQ(SoftwareDeviceHeldLocks(), 2);
    EXPECT_NE(a.pBits, b.pBits);
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &a, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Y, 0), D3DERR_INVALIDCALL);  // not locked
    ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0), D3D_OK);
    ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 1), D3D_OK);
    const RECT split = {1, 0, 3, 2};
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_Y, 0, &a, &split, 0), D3D_OK);  // whole-byte pixels
    ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Y, 0), D3D_OK);

    // Face numbers end at 5, so 6 is the first one out of range.
    const D3DCUBEMAP_FACES beyond = D3DCUBEMAP_FACES(6);
    IDirect3DSurface8* surface = nullptr;
    EXPECT_EQ(cube->LockRect(beyond, 0, &a, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 2, &a, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(cube->GetCubeMapSurface(beyond, 0, &surface), D3DERR_INVALIDCALL);
    EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 2, &surface), D3DERR_INVALIDCALL);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(cube->AddDirtyRect(D3DCUBEMAP_FACE_NEGATIVE_X, nullptr), D3D_OK);
    // Three locks were granted and three released above. A refused lock that was counted, or a
    // refused unlock that was subtracted, would leave a number other than 0 here.
    EXPECT_EQ(SoftwareDeviceHeldLocks(), 0);

    // A face obtained keeps the cube alive after the last texture reference, and the device
    // may go first.
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 1, &surface), D3D_OK);
    EXPECT_EQ(cube->Release(), 1u);
    // The device's count reaches 0 although a surface of its cube is still held, so the cube does
    // not show in that count. The lock that follows must still work.
    EXPECT_EQ(device->Release(), 0u);
    ASSERT_EQ(surface->LockRect(&a, nullptr, 0), D3D_OK);
    ASSERT_EQ(surface->UnlockRect(), D3D_OK);
    EXPECT_EQ(surface->Release(), 0u);
}

// Each case changes a fresh default profile, builds a device from it, tries one creation, and then
// puts the same format and usage to CheckDeviceFormat. The two answers may differ, because the
// format check is told nothing about size or level count.
TEST_F(CubeVolumeTest, CreationFollowsTheCapsAndTheProfile) {
    struct Case {
        const char* name;
        void (*adjust)(SoftwareDeviceProfile&);
        bool cube;  // else volume
        UINT size, levels;
        D3DFORMAT format;
        DWORD usage;
        HRESULT expected;
    };
    // These lambdas capture nothing, so each converts to the plain function pointer in Case and
    // can be compared with adjust further down.
    auto none = [](SoftwareDeviceProfile&) {};
    auto noCubes = [](SoftwareDeviceProfile& p) { p.RemoveCubeTextures(); };
    auto noVolumes = [](SoftwareDeviceProfile& p) { p.RemoveVolumeTextures(); };
    // The two POW2 bits state a restriction, so setting them narrows the device. The two MIP bits
    // state an ability, so there the narrowing is done by clearing them.
    auto cubePow2 = [](SoftwareDeviceProfile& p) { p.caps.TextureCaps |= D3DPTEXTURECAPS_CUBEMAP_POW2; };
    auto volumePow2 = [](SoftwareDeviceProfile& p) { p.caps.TextureCaps |= D3DPTEXTURECAPS_VOLUMEMAP_POW2; };
    auto noCubeMips = [](SoftwareDeviceProfile& p) { p.caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_MIPCUBEMAP); };
    auto noVolumeMips = [](SoftwareDeviceProfile& p) { p.caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_MIPVOLUMEMAP); };
    // A resource kind the device lacks altogether gives D3DERR_NOTAVAILABLE, while an argument it
    // cannot accept gives D3DERR_INVALIDCALL. Some cases come in pairs around one rule: with the
    // power of two limit, edge 12 fails and 8 passes; without cube mips, asking for 2 levels fails
    // but 0 is accepted. Edge 6 fails for DXT because it is not a multiple of 4.
    const Case cases[] = {
        {"cube", none, true, 16, 0, D3DFMT_A8R8G8B8, 0, D3D_OK},
        {"cube target", none, true, 16, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3D_OK},
        {"cube of a format not offered", none, true, 16, 1, D3DFMT_V8U8, 0, D3DERR_INVALIDCALL},
        {"cube target of a texture-only format", none, true, 16, 1, D3DFMT_L8, D3DUSAGE_RENDERTARGET, D3DERR_INVALIDCALL},
        {"cube beyond the texture width", none, true, 4096, 1, D3DFMT_A8R8G8B8, 0, D3DERR_INVALIDCALL},
        {"DXT cube of a partial block", none, true, 6, 1, D3DFMT_DXT1, 0, D3DERR_INVALIDCALL},
        {"no cube maps", noCubes, true, 16, 1, D3DFMT_A8R8G8B8, 0, D3DERR_NOTAVAILABLE},
        {"cube not a power of two", cubePow2, true, 12, 1, D3DFMT_A8R8G8B8, 0, D3DERR_INVALIDCALL},
        {"cube a power of two", cubePow2, true, 8, 1, D3DFMT_A8R8G8B8, 0, D3D_OK},
        {"cube mips without the cap", noCubeMips, true, 8, 2, D3DFMT_A8R8G8B8, 0, D3DERR_INVALIDCALL},
        {"cube chain without the cap", noCubeMips, true, 8, 0, D3DFMT_A8R8G8B8, 0, D3D_OK},
        {"volume", none, false, 16, 0, D3DFMT_A8R8G8B8, 0, D3D_OK},
        {"volume target", none, false, 16, 1, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DERR_INVALIDCALL},
        {"volume of a format not offered", none, false, 16, 1, D3DFMT_V8U8, 0, D3DERR_INVALIDCALL},
        {"volume beyond the extent", none, false, 512, 1, D3DFMT_L8, 0, D3DERR_INVALIDCALL},
        {"DXT volume of a partial block", none, false, 6, 1, D3DFMT_DXT5, 0, D3DERR_INVALIDCALL},
        {"no volume maps", noVolumes, false, 16, 1, D3DFMT_A8R8G8B8, 0, D3DERR_NOTAVAILABLE},
        {"volume not a power of two", volumePow2, false, 12, 1, D3DFMT_A8R8G8B8, 0, D3DERR_INVALIDCALL},
        {"volume mips without the cap", noVolumeMips, false, 8, 3, D3DFMT_A8R8G8B8, 0, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
        c.adjust(profile);
        IDirect3DDevice8* device = MakeDevice(profile);
        ASSERT_NE(device, nullptr);
        IDirect3DBaseTexture8* texture = nullptr;
        // Direct3D 8 takes render targets only in the default pool, so a managed one would be
        // refused for its pool and not for the reason under test.
        const D3DPOOL pool = c.usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        HRESULT hr;
        if (c.cube) {
            IDirect3DCubeTexture8* cube = nullptr;
            hr = device->CreateCubeTexture(c.size, c.levels, c.usage, c.format, pool, &cube);
            texture = cube;
        } else {
            IDirect3DVolumeTexture8* volume = nullptr;
            // The depth is the smallest side, so that size alone decides the extent check.
            hr = device->CreateVolumeTexture(c.size, c.size, 4, c.levels, c.usage, c.format, pool, &volume);
            texture = volume;
        }
        EXPECT_EQ(hr, c.expected);
        EXPECT_EQ(texture != nullptr, SUCCEEDED(hr));
        if (texture) {
            const DWORD mips = c.cube ? D3DPTEXTURECAPS_MIPCUBEMAP : D3DPTEXTURECAPS_MIPVOLUMEMAP;
            // Asking for 0 levels means as many as the device allows. The cube chain case without
            // the mip cap arrives here, and its texture must have a single level.
            if (c.levels == 0 && !(profile.caps.TextureCaps & mips)) {
                EXPECT_EQ(texture->GetLevelCount(), 1u) << "no mip chain without the cap";
            }
            texture->Release();
        }

        // The format check answers the same for the resource type.
        IDirect3D8* d3d = nullptr;
        ASSERT_EQ(device->GetDirect3D(&d3d), D3D_OK);
        const HRESULT check = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage,
                                                     c.cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_VOLUMETEXTURE,
                                                     c.format);
        // Lists the cases refused because of format, usage or missing resource kind. The others
        // get D3D_OK even where creation failed: a 4096 cube is too large, yet its format is fine.
        // A new case with another refused format or usage has to be added to this condition.
        const bool formatRefused = c.format == D3DFMT_V8U8 || (c.format == D3DFMT_L8 && c.usage) ||
                                   (!c.cube && c.usage) || c.adjust == noCubes || c.adjust == noVolumes;
        EXPECT_EQ(check, formatRefused ? D3DERR_NOTAVAILABLE : D3D_OK);
        d3d->Release();
        device->Release();
    }
}

// Updates run from system memory to the default pool between textures of the same kind, and the
// refused calls each break one condition. All the textures stay alive to the end, where their
// counts show whether a call kept a reference.
TEST_F(CubeVolumeTest, UpdateTextureCopiesCubesAndVolumesIntoTheDefaultPool) {
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DCubeTexture8 *stagingCube = nullptr, *cube = nullptr, *smallCube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(16, 0, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &stagingCube), D3D_OK);
    ASSERT_EQ(device->CreateCubeTexture(16, 0, 0, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &cube), D3D_OK);
    ASSERT_EQ(device->CreateCubeTexture(4, 0, 0, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &smallCube), D3D_OK);
    IDirect3DVolumeTexture8 *stagingVolume = nullptr, *volume = nullptr, *flatVolume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(8, 8, 4, 0, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &stagingVolume), D3D_OK);
    ASSERT_EQ(device->CreateVolumeTexture(8, 8, 4, 0, 0, D3DFMT_L8, D3DPOOL_DEFAULT, &volume), D3D_OK);
    // The staging volume's levels are 8x8x4, 4x4x2, 2x2x1 and 1x1x1. Depth 2 occurs only with 4x4
    // sides, so none of them matches the 8x8x2 top level made here.
    ASSERT_EQ(device->CreateVolumeTexture(8, 8, 2, 0, 0, D3DFMT_L8, D3DPOOL_DEFAULT, &flatVolume), D3D_OK);
    IDirect3DTexture8* plain = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &plain), D3D_OK);

    EXPECT_EQ(device->UpdateTexture(stagingCube, cube), D3D_OK);
    // The source chain is 16, 8, 4, 2, 1 and the target's is 4, 2, 1, so the copy has to begin at
    // source level 2.
    EXPECT_EQ(device->UpdateTexture(stagingCube, smallCube), D3D_OK);  // from the level of its size
    EXPECT_EQ(device->UpdateTexture(stagingVolume, volume), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(cube, stagingCube), D3DERR_INVALIDCALL);  // wrong direction
    EXPECT_EQ(device->UpdateTexture(volume, stagingVolume), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->UpdateTexture(stagingCube, plain), D3DERR_INVALIDCALL);  // kinds differ
    EXPECT_EQ(device->UpdateTexture(stagingCube, volume), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->UpdateTexture(stagingVolume, flatVolume), D3DERR_INVALIDCALL);  // no level of that depth

    // A locked source face or slice stops the update.
    D3DLOCKED_RECT lr;
    // One locked level of one face is enough to stop the whole update, even though the other faces
    // and levels are free.
    ASSERT_EQ(stagingCube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 2, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(stagingCube, cube), D3DERR_INVALIDCALL);
    ASSERT_EQ(stagingCube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 2), D3D_OK);
    D3DLOCKED_BOX box;
    ASSERT_EQ(stagingVolume->LockBox(1, &box, nullptr, 0), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(stagingVolume, volume), D3DERR_INVALIDCALL);
    ASSERT_EQ(stagingVolume->UnlockBox(1), D3D_OK);

    // Neither kind can be bound for drawing: the sampler reads plain textures only.
    EXPECT_EQ(device->SetTexture(0, cube), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTexture(0, volume), D3DERR_INVALIDCALL);

    // The pointers have different types, so the casts give the list a common one. A count of 0 for
    // each object shows that neither the updates nor the refused SetTexture calls kept a
    // reference.
    for (IUnknown* object : {static_cast<IUnknown*>(stagingCube), static_cast<IUnknown*>(cube),
                             static_cast<IUnknown*>(smallCube), static_cast<IUnknown*>(stagingVolume),
                             static_cast<IUnknown*>(volume), static_cast<IUnknown*>(flatVolume),
                             static_cast<IUnknown*>(plain)})
        EXPECT_EQ(object->Release(), 0u);
    device->Release();
}

// Counts objects and references separately: the faces and volume levels are objects from creation
// on, but add no references until someone obtains them.
TEST_F(CubeVolumeTest, EveryFaceAndVolumeIsACountedObject) {
    IDirect3DDevice8* device = MakeDevice();
    // Taken after the device is made, so the device's own objects are part of the baseline.
    const long before = SoftwareDeviceLiveObjects(), beforeRefs = SoftwareDeviceLiveReferences();
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    // The cube itself and 6 faces of 3 levels make 19 new objects, while the reference count
    // checked next grows by just 1.
    EXPECT_EQ(SoftwareDeviceLiveObjects(), before + 1 + 6 * 3);
    EXPECT_EQ(SoftwareDeviceLiveReferences(), beforeRefs + 1);
    IDirect3DVolumeTexture8* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume), D3D_OK);
    // The volume texture adds itself and one object per level, 4 in all, so the total is now 23
    // above the baseline.
    EXPECT_EQ(SoftwareDeviceLiveObjects(), before + 1 + 6 * 3 + 1 + 3);
    IDirect3DBaseTexture8* asBase = nullptr;
    ASSERT_EQ(volume->QueryInterface(IID_IDirect3DBaseTexture8, reinterpret_cast<void**>(&asBase)), D3D_OK);
    EXPECT_EQ(asBase->GetLevelCount(), 3u);
    // The query added a reference to the same texture, so this release leaves the 1 that belongs
    // to the volume pointer.
    EXPECT_EQ(asBase->Release(), 1u);
    void* wrong = nullptr;
    EXPECT_EQ(cube->QueryInterface(IID_IDirect3DTexture8, &wrong), E_NOINTERFACE);
    cube->Release();
    volume->Release();
    // One release of each texture must take away all 23 objects, including the faces and levels
    // that were never obtained.
    EXPECT_EQ(SoftwareDeviceLiveObjects(), before);
    EXPECT_EQ(SoftwareDeviceLiveReferences(), beforeRefs);
    device->Release();
}

}  // namespace
