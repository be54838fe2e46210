// The software device's objects: textures and levels, surface memory and locking, reference
// counts and the counters, the format check and the profile, UpdateTexture, vertex buffers.
#include <gtest/gtest.h>

#include <cstring>

#include <texload/formats.h>

#include "softdevice/device_fixture.h"

namespace {

// Checks the objects a software device hands out by calling them through the Direct3D 8 interfaces
// and comparing results, pitches, pointers and reference counts. Each test makes its own device
// through MakeDevice, 64 x 64 here, and shares no object with the others. The base fixture records
// the global counts of objects, references and held locks before a test and compares them
// afterwards, so a test has to pair its creations with releases and its locks with unlocks.
// Refused calls are tested next to accepted ones, mostly with values just either side of a limit.
class DeviceTest : public softdevice_test::CountedDeviceTest<64> {};

// Walks each texture's chain from level 0 down and compares every level's size with the top size
// shifted right by the level number. The pitch is only required to exceed the packed row, so code
// that assumes tightly packed rows shows up.
TEST_F(DeviceTest, LevelsHalveDownToOneWithPaddedPitches) {
    struct Case {
        UINT width, height, levels;
        D3DFORMAT format;
        UINT expectedLevels;
    };
    // A full chain runs until both sides are 1, so the longer side sets its length: 256 x 64 takes
    // nine levels (256, 128, ... 1), the height staying at 1 from level 6 on. 300 goes 300, 150,
    // 75, 37, 18, 9, 4, 2, 1, also nine.
    const Case cases[] = {
        {256, 64, 0, D3DFMT_A8R8G8B8, 9},  // 0 asks for the full chain
        {256, 64, 3, D3DFMT_A8R8G8B8, 3},
        {300, 7, 0, D3DFMT_R5G6B5, 9},     // odd sizes round down, never below 1
        {1, 1, 1, D3DFMT_L8, 1},
        {16, 8, 0, D3DFMT_DXT1, 5},
        {8, 8, 0, D3DFMT_DXT5, 4},
    };
    IDirect3DDevice8* device = MakeDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED,
                                        &texture),
                  D3D_OK);
        ASSERT_EQ(texture->GetLevelCount(), c.expectedLevels);
        for (UINT i = 0; i < c.expectedLevels; ++i) {
            D3DSURFACE_DESC desc;
            ASSERT_EQ(texture->GetLevelDesc(i, &desc), D3D_OK);
            // The clamp matters once the shorter side has run out: 7 >> 3 is 0, while level 3 of
            // the 300 x 7 texture must be 37 x 1.
            EXPECT_EQ(desc.Width, std::max(1u, c.width >> i));
            EXPECT_EQ(desc.Height, std::max(1u, c.height >> i));
            EXPECT_EQ(desc.Format, c.format);
            D3DLOCKED_RECT lr;
            ASSERT_EQ(texture->LockRect(i, &lr, nullptr, 0), D3D_OK);
            UINT rowBytes;
            // Block formats count a partly filled block as a whole one. The 2-pixel-wide level of
            // the DXT1 texture still needs (2 + 3) / 4 = 1 block, so 8 bytes; DXT5 blocks take 16.
            if (c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT5)
                rowBytes = (desc.Width + 3) / 4 * (c.format == D3DFMT_DXT1 ? 8 : 16);
            else
                rowBytes = desc.Width * (c.format == D3DFMT_A8R8G8B8 ? 4 : c.format == D3DFMT_L8 ? 1 : 2);
            // Strictly greater: a pitch equal to the packed row would fail, because the padding
            // has to exist at every level, even one a single pixel wide.
            EXPECT_GT(UINT(lr.Pitch), rowBytes) << "level " << i;
            EXPECT_EQ(texture->UnlockRect(i), D3D_OK);
        }
        // A count of 0 also shows that neither describing nor locking the levels left a reference
        // on the texture.
        EXPECT_EQ(texture->Release(), 0u);
    }
    device->Release();
}

// Every format of the library's table is stored with the table's row size and row count,
// padded, and locks only whole units (pixels, pairs or blocks).
TEST_F(DeviceTest, EveryLibraryFormatIsStoredAsTheFormatTableSays) {
    IDirect3DDevice8* device = MakeDevice();
    for (const texload::FormatDescription& f : texload::FORMATS) {
        SCOPED_TRACE(f.name);
        const D3DFORMAT format = D3DFORMAT(f.format);
        IDirect3DSurface8* surface = nullptr;
        // 10 x 9 is a multiple of neither 2 nor 4 in both directions, so formats stored in pairs
        // or 4 x 4 blocks end in a partial unit. An image surface accepts such a size, whereas a
        // DXT1 texture 6 pixels wide is refused in the profile test.
        ASSERT_EQ(device->CreateImageSurface(10, 9, format, &surface), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(surface->LockRect(&lr, nullptr, 0), D3D_OK);
        const uint64_t rowBytes = texload::FormatRowBytes(f.format, 10);
        EXPECT_GT(uint64_t(lr.Pitch), rowBytes);
        ASSERT_EQ(surface->UnlockRect(), D3D_OK);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
        // The size covers whole padded rows, the last one included, and counts rows of units: nine
        // pixel rows of a format with 4 x 4 blocks make three rows.
        EXPECT_EQ(desc.Size, UINT(lr.Pitch) * texload::FormatRowCount(f.format, 9));
        // One unit in from the top-left corner: the next unit along and down.
        const RECT unit = {LONG(f.blockWidth), LONG(f.blockHeight), 10, 9};
        D3DLOCKED_RECT part;
        ASSERT_EQ(surface->LockRect(&part, &unit, 0), D3D_OK);
        // Starting one unit along and one down moves the address by one pitch plus one unit's
        // bytes, whatever the unit is. The subtraction uses the pointer from the earlier lock, so
        // it also requires the memory to stay in place between locks.
        EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(lr.pBits),
                  lr.Pitch + f.bytesPerBlock);
        ASSERT_EQ(surface->UnlockRect(), D3D_OK);
        // Single-pixel formats are left out because x = 1 is a valid start for them. For pairs and
        // blocks it falls inside a unit, which has no address of its own.
        if (f.blockWidth > 1) {
            const RECT split = {1, 0, 10, 9};
            EXPECT_EQ(surface->LockRect(&part, &split, 0), D3DERR_INVALIDCALL);
        }
        EXPECT_EQ(surface->Release(), 0u);
    }
    device->Release();
}

// Locks the whole level first to learn its base address and pitch, then a part of it, and checks
// the distance between the two pointers. The base pointer is used after its unlock for arithmetic
// only; bytes are written and read while a lock is held.
TEST_F(DeviceTest, LockRectAddressesTheRectanglesTopLeft) {
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 16, 1, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &texture), D3D_OK);
    D3DLOCKED_RECT whole, part;
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // Right and bottom are exclusive, so a bottom of 16 just reaches the end of the 16-row level.
    // The top-left pixel (5, 3) lies three pitches down and 5 x 2 = 10 bytes in, at two bytes a
    // pixel.
    const RECT r = {5, 3, 9, 16};
    ASSERT_EQ(texture->LockRect(0, &part, &r, 0), D3D_OK);
    EXPECT_EQ(part.Pitch, whole.Pitch);
    EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits),
              3 * whole.Pitch + 5 * 2);
    // What is written through one lock is there for the next.
    static_cast<uint8_t*>(part.pBits)[0] = 0x5A;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
    // The same byte as before, now reached from the base of a whole-level lock: row 3, byte 10.
    EXPECT_EQ(static_cast<uint8_t*>(whole.pBits)[3 * whole.Pitch + 10], 0x5A);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    // DXT: a block-aligned rectangle addresses its first block; rows are rows of blocks.
    IDirect3DTexture8* dxt = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT3, D3DPOOL_MANAGED, &dxt), D3D_OK);
    ASSERT_EQ(dxt->LockRect(0, &whole, nullptr, 0), D3D_OK);
    ASSERT_EQ(dxt->UnlockRect(0), D3D_OK);
    // Sixteen pixels are four blocks of 16 bytes, so a row of blocks needs at least 64 bytes.
    EXPECT_GE(whole.Pitch, 4 * 16);
    // In blocks this starts at column 8 / 4 = 2 and row 4 / 4 = 1, hence one pitch plus 2 x 16
    // bytes. Counting the pitch per pixel row would give four pitches instead.
    const RECT block = {8, 4, 16, 12};
    ASSERT_EQ(dxt->LockRect(0, &part, &block, 0), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits),
              1 * whole.Pitch + 2 * 16);
    ASSERT_EQ(dxt->UnlockRect(0), D3D_OK);
    dxt->Release();
    texture->Release();
    device->Release();
}

// Each refused call is followed by a check or a valid call that would fail if the refusal had
// changed state: the lock count stays right, the level can still be locked, and output pointers
// stay null.
TEST_F(DeviceTest, MisuseIsReportedAndChangesNothing) {
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT lr;
    D3DSURFACE_DESC desc;
    IDirect3DSurface8* surface = nullptr;

    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);  // not locked
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    // The refused second lock must not be counted, nor may it release the first. The absolute
    // value 1 relies on no lock being held when the test starts.
    EXPECT_EQ(SoftwareDeviceHeldLocks(), 1);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);

    // Each rectangle breaks a single rule against the 16 x 8 top level, so a missing check is
    // pinned to its row. The last one is inverted vertically, with its top at 6 and its bottom at
    // 5.
    const RECT bad[] = {
        {-1, 0, 4, 4},   // negative
        {0, 0, 17, 8},   // past the right edge
        {0, 0, 16, 9},   // past the bottom
        {5, 0, 4, 8},    // inverted
        {0, 6, 4, 5},
    };
    for (const RECT& r : bad) {
        EXPECT_EQ(texture->LockRect(0, &lr, &r, 0), D3DERR_INVALIDCALL)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    // The largest valid rectangle and an empty one at the far corner. Both are accepted:
    // coordinates may equal the level's size, and a rectangle without area is not an inverted one.
    const RECT edge = {0, 0, 16, 8}, empty = {16, 8, 16, 8};
    EXPECT_EQ(texture->LockRect(0, &lr, &edge, 0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->LockRect(0, &lr, &empty, 0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);

    // The texture has levels 0 and 1, so 2 is the first index out of range. The four calls that
    // take a level are each checked with it.
    EXPECT_EQ(texture->LockRect(2, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // level out of range
    EXPECT_EQ(texture->UnlockRect(2), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->GetLevelDesc(2, &desc), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->GetSurfaceLevel(2, &surface), D3DERR_INVALIDCALL);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(texture->LockRect(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);

    IDirect3DTexture8* dxt = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt), D3D_OK);
    // The vertical edges 0 and 4 are aligned, so only the horizontal ones, 2 and 6, can cause the
    // refusal.
    const RECT split = {2, 0, 6, 4};  // not on block boundaries
    EXPECT_EQ(dxt->LockRect(0, &lr, &split, 0), D3DERR_INVALIDCALL);

    // The default pool is the device's own memory: it cannot be locked.
    IDirect3DTexture8* onDevice = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &onDevice), D3D_OK);
    EXPECT_EQ(onDevice->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);

    // Covers the refused locks on all three textures: none of them may have raised the count.
    EXPECT_EQ(SoftwareDeviceHeldLocks(), 0);
    onDevice->Release();
    dxt->Release();
    texture->Release();
    device->Release();
}

// Follows the counts through an object graph released in an awkward order: first the texture's own
// reference, then the device, and last the level that keeps the texture alive.
TEST_F(DeviceTest, ReferencesKeepObjectsAliveAndAreCounted) {
    // Taken before the device exists, so that the end of the test can check that the level's
    // release alone brings both counters back, without waiting for the fixture's teardown.
    const long objects = SoftwareDeviceLiveObjects();
    const long references = SoftwareDeviceLiveReferences();
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    const long withTexture = SoftwareDeviceLiveReferences();

    // A level obtained is one more reference, and it keeps the texture alive.
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    // Only an increase is required, not an exact number, since the reference handed out and the
    // hold on the texture may both show in the counter.
    EXPECT_GT(SoftwareDeviceLiveReferences(), withTexture);
    // From here the test no longer owns a reference through this pointer; it reaches the texture
    // through the level and its container.
    EXPECT_EQ(texture->Release(), 1u);  // the level's hold
    D3DSURFACE_DESC desc;
    ASSERT_EQ(level->GetDesc(&desc), D3D_OK);
    // Level 1 of a 4 x 4 texture is 2 x 2, and the full chain 4, 2, 1 gives the container three
    // levels.
    EXPECT_EQ(desc.Width, 2u);
    IDirect3DTexture8* container = nullptr;
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture8, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container->GetLevelCount(), 3u);
    // GetContainer added a reference for the caller. Without this release the level's last release
    // could not free the texture.
    container->Release();

    // GetDirect3D hands out a reference of its own.
    IDirect3D8* d3d = nullptr;
    ASSERT_EQ(device->GetDirect3D(&d3d), D3D_OK);
    const long withD3d = SoftwareDeviceLiveReferences();
    EXPECT_EQ(d3d->Release(), 1u);  // the device still holds it
    EXPECT_EQ(SoftwareDeviceLiveReferences(), withD3d - 1);

    // The device may go first: the level (and its texture) still work, and the last
    // release frees everything.
    EXPECT_EQ(device->Release(), 0u);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(level->LockRect(&lr, nullptr, 0), D3D_OK);
    ASSERT_EQ(level->UnlockRect(), D3D_OK);
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(SoftwareDeviceLiveObjects(), objects);
    EXPECT_EQ(SoftwareDeviceLiveReferences(), references);
}

// A bound resource is held by the device. Were the device in turn kept alive by its resources, the
// releases below would never reach 0 and the fixture would find objects left over.
TEST_F(DeviceTest, ExtraReleasesAndBindingsLeaveNoCycle) {
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DTexture8* texture = nullptr;
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(112, 0, 0x144, D3DPOOL_DEFAULT, &vb), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    // The buffer's 112 bytes are four vertices at this stride of 28.
    ASSERT_EQ(device->SetStreamSource(0, vb, 28), D3D_OK);
    // Released in the order an application does: resources first, the device last, while
    // both are still bound.
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(vb->Release(), 1u);
    EXPECT_EQ(device->Release(), 0u);
    // The fixture checks that nothing is left.
}

// Overwrites the padding on purpose and expects the device to notice. The counter is compared with
// its value at the start, as it is not one of the counts the fixture restores.
TEST_F(DeviceTest, WritesBesideTheRowsAreCaught) {
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(5, 3, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT lr;
    const long before = SoftwareDevicePaddingWrites();
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    std::memset(lr.pBits, 1, 5 * 4);  // one full row: fine
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(SoftwareDevicePaddingWrites(), before);
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // A writer that takes the pitch as width x 4 runs into the padding of the first row.
    std::memset(lr.pBits, 1, 5 * 4 * 2);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // Read after the unlock, and raised by one for the whole lock, although more than one byte may
    // have gone astray.
    EXPECT_EQ(SoftwareDevicePaddingWrites(), before + 1);
    texture->Release();
    device->Release();
}

TEST_F(DeviceTest, UpdateTextureChecksItsTextures) {
    // What it copies is checked by drawing with the result (the default pool cannot be
    // locked): see the rendering tests.
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DTexture8* staging = nullptr;
    IDirect3DTexture8* target = nullptr;
    // Both textures get the full chain of 8 x 4, 4 x 2, 2 x 1 and 1 x 1. The copy goes from system
    // memory to the default pool, and the swapped call below is refused.
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
    ASSERT_EQ(device->UpdateTexture(staging, target), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(target, staging), D3DERR_INVALIDCALL);  // wrong direction

    IDirect3DTexture8* other = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &other), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(staging, other), D3DERR_INVALIDCALL);  // format differs
    other->Release();
    // 4 x 4 matches no level of the source, whose 4-pixel-wide level is 4 x 2, so there is nothing
    // to start copying from.
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &other), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(staging, other), D3DERR_INVALIDCALL);  // no level of that size
    other->Release();
    D3DLOCKED_RECT lr;
    // Locks level 1 rather than the top one, so a check of level 0 alone would not be enough. The
    // target stays valid, as the first call showed.
    ASSERT_EQ(staging->LockRect(1, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(staging, target), D3DERR_INVALIDCALL);  // a level is locked
    ASSERT_EQ(staging->UnlockRect(1), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(nullptr, target), D3DERR_INVALIDCALL);

    target->Release();
    staging->Release();
    device->Release();
}

// Builds a narrow profile and checks that the format query and texture creation both obey it, then
// uses a second device for the aspect ratio and whole-block rules.
TEST_F(DeviceTest, FormatCheckAndCreationFollowTheProfile) {
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    // Empties the default list first, so that the two formats accepted next are the only ones on
    // offer.
    profile.textureFormatCount = 0;
    profile.Accept(D3DFMT_A1R5G5B5);
    profile.Accept(D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET);
    profile.caps.AdapterOrdinal = 0;
    // Assigned rather than added to the defaults, which leaves the mipmap capability out: below,
    // two levels are refused while one level, or 0 for the full chain, is accepted.
    profile.caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
    profile.caps.MaxTextureWidth = 512;
    profile.caps.MaxTextureHeight = 256;
    profile.displayMode.Format = D3DFMT_X8R8G8B8;
    IDirect3DDevice8* device = MakeDevice(profile);
    ASSERT_NE(device, nullptr);
    IDirect3D8* d3d = nullptr;
    ASSERT_EQ(device->GetDirect3D(&d3d), D3D_OK);
    D3DCAPS8 caps;
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureWidth, 512u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(device->GetDisplayMode(&mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);

    struct Check {
        D3DFORMAT format;
        DWORD usage;
        HRESULT result;
    };
    // A format is offered per usage: A1R5G5B5 as a plain texture only, X8R8G8B8 as a render target
    // but not with depth-stencil added. NOTAVAILABLE answers a proper question with no, while
    // INVALIDCALL rejects the question, as for usage 4.
    const Check checks[] = {
        {D3DFMT_A1R5G5B5, 0, D3D_OK},
        {D3DFMT_A1R5G5B5, D3DUSAGE_RENDERTARGET, D3DERR_NOTAVAILABLE},
        {D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3D_OK},
        {D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL, D3DERR_NOTAVAILABLE},
        {D3DFMT_A8R8G8B8, 0, D3DERR_NOTAVAILABLE},
        {D3DFMT_A1R5G5B5, 4, D3DERR_INVALIDCALL},
    };
    for (const Check& c : checks) {
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, D3DRTYPE_TEXTURE,
                                         c.format),
                  c.result)
            << c.format << " usage " << c.usage;
    }
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, 0, D3DRTYPE_TEXTURE,
                                     D3DFMT_A1R5G5B5),
              D3DERR_NOTAVAILABLE);  // not the adapter format
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                     D3DFMT_A1R5G5B5),
              D3DERR_INVALIDCALL);  // no such adapter
    d3d->Release();

    struct Create {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT result;
    };
    // Most refused rows differ from an accepted one in a single respect. 512 x 512 is square, a
    // power of two and within the width limit of 512, so only the height limit of 256 can refuse
    // it. The render target rows show that both the default pool and the render target usage of
    // the format are needed.
    const Create creates[] = {
        {256, 256, 0, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, D3D_OK},
        {256, 256, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, D3D_OK},
        {256, 256, 2, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},   // no mipmaps
        {256, 128, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},   // not square
        {96, 96, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},     // not a power of 2
        {512, 512, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},   // taller than 256
        {64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},     // not offered
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3D_OK},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A1R5G5B5, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {64, 64, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL(3), D3DERR_INVALIDCALL},
        {0, 64, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
    };
    for (const Create& c : creates) {
        IDirect3DTexture8* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, &texture),
                  c.result)
            << c.width << "x" << c.height << " levels " << c.levels << " format " << c.format;
        if (texture) texture->Release();
        // A refused creation must leave the caller's pointer null, so callers can test the pointer
        // as well as the result.
        if (c.result != D3D_OK) {
            EXPECT_EQ(texture, nullptr);
        }
    }

    profile = DefaultSoftwareDeviceProfile();
    // With a limit of 4, 64 x 16 is exactly 4 to 1 and passes, while 64 x 8 is 8 to 1 and is
    // refused.
    profile.caps.MaxTextureAspectRatio = 4;
    IDirect3DDevice8* wide = MakeDevice(profile);
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(wide->CreateTexture(64, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    texture->Release();
    texture = nullptr;
    EXPECT_EQ(wide->CreateTexture(64, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(wide->CreateTexture(6, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture),
              D3DERR_INVALIDCALL);  // block formats need whole blocks
    wide->Release();
    device->Release();
}

// Ties three things together: the formats the default profile lists, those the sampler can read,
// and those an object from Direct3DCreate8 reports. A format added to the profile without sampler
// support fails here.
TEST_F(DeviceTest, DefaultProfileOffersOnlyWhatTheSamplerReads) {
    const SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    ASSERT_GT(profile.textureFormatCount, 0u);
    for (size_t i = 0; i < profile.textureFormatCount; ++i) {
        EXPECT_TRUE(SoftwareDeviceCanSample(profile.textureFormats[i].format))
            << profile.textureFormats[i].format;
    }
    EXPECT_FALSE(SoftwareDeviceCanSample(D3DFMT_V8U8));
    EXPECT_FALSE(SoftwareDeviceCanSample(D3DFMT_P8));

    // A caller built against another SDK version gets no object at all, so there is nothing to
    // release.
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION + 1), nullptr);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, profile.displayMode.Format);
    // The query passes the mode's own format as the adapter format, because a different one is
    // answered with NOTAVAILABLE whatever the texture format.
    for (size_t i = 0; i < profile.textureFormatCount; ++i)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE,
                                         profile.textureFormats[i].format),
                  D3D_OK);
    d3d->Release();
}

// Checks the size at creation, the range of a lock, the single lock at a time and the address a
// lock returns.
TEST_F(DeviceTest, VertexBufferLocksByRange) {
    IDirect3DDevice8* device = MakeDevice();
    IDirect3DVertexBuffer8* vb = nullptr;
    // 20 bytes cannot hold even one vertex of the 28-byte stride used with this format in the
    // binding test. The same call with 112 bytes succeeds.
    EXPECT_EQ(device->CreateVertexBuffer(20, 0, 0x144, D3DPOOL_DEFAULT, &vb), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateVertexBuffer(112, 0, 0x144, D3DPOOL_DEFAULT, &vb), D3D_OK);
    BYTE* data = nullptr;
    BYTE* part = nullptr;
    // The offset alone is inside the buffer, but 100 + 20 = 120 runs past its 112 bytes. The
    // refusal leaves the buffer unlocked, or the next lock would fail.
    EXPECT_EQ(vb->Lock(100, 20, &part, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Lock(0, 112, &data, 0), D3D_OK);
    EXPECT_EQ(vb->Lock(0, 112, &part, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Lock(28, 0, &part, 0), D3D_OK);  // size 0: to the end
    // Compares with the pointer from the earlier lock, so the buffer's memory must not move
    // between locks.
    EXPECT_EQ(part, data + 28);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 112u);
    EXPECT_EQ(desc.FVF, 0x144u);
    vb->Release();
    device->Release();
}

}  // namespace
