/*
 * Runs texture tests against a software device wrapped in an InstrumentedDevice, which counts
 * texture creations and updates, can fail a chosen one, and forwards the rest to the inner device.
 * SetUp installs the default profile and UseProfile replaces the device with one of another
 * profile. Call brackets an operation with the device's counters of objects, references, locks and
 * padding writes. ReadLevel and WriteLevel exchange level contents as tightly packed rows, sized
 * by RowBytes and RowCount. Textures must be released before TearDown compares the object count
 * with its baseline.
 */
#include "support/device_fixture.h"

#include <cstring>

#include "pixel/format_table.h"

namespace texload::test {

SoftwareDeviceProfile MakeProfile(const ProfileOptions& options) {
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    profile.caps.TextureCaps = options.textureCaps;
    profile.caps.MaxTextureWidth = options.maxWidth;
    profile.caps.MaxTextureHeight = options.maxHeight;
    profile.caps.MaxTextureAspectRatio = options.maxAspectRatio;
    // Drops the default profile's formats, so that the device accepts just those listed in the
    // options.
    profile.textureFormatCount = 0;
    for (D3DFORMAT f : options.formats)
        EXPECT_TRUE(profile.Accept(f, D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
    return profile;
}

std::vector<D3DFORMAT> AllTableFormats() {
    std::vector<D3DFORMAT> formats;
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) formats.push_back(D3DFORMAT(FormatTable()[i].format));
    return formats;
}

HRESULT InstrumentedDevice::QueryInterface(REFIID riid, void** ppvObj) {
    if (!ppvObj) return E_POINTER;
    if (std::memcmp(&riid, &IID_IUnknown, sizeof(IID)) == 0 ||
        std::memcmp(&riid, &IID_IDirect3DDevice8, sizeof(IID)) == 0) {
        // Hands out the wrapper and not the inner device, so that calls through the new pointer
        // are still counted and can still be failed.
        AddRef();
        *ppvObj = this;
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

ULONG InstrumentedDevice::Release() {
    // Kept in a local because the member is gone once the object deletes itself.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT InstrumentedDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                          D3DPOOL Pool, IDirect3DTexture8** ppTexture) {
    if (Pool >= D3DPOOL_DEFAULT && Pool <= D3DPOOL_SYSTEMMEM) ++createTextureCalls[Pool];
    // A countdown that fires once: set to 2, the first call lowers it to 1 and is forwarded, the
    // second reaches 0 and fails, and later calls pass. The failed attempt has already been
    // counted above.
    if (failCreateTextureAt > 0 && --failCreateTextureAt == 0) return D3DERR_OUTOFVIDEOMEMORY;
    return inner_->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture);
}

HRESULT InstrumentedDevice::UpdateTexture(IDirect3DBaseTexture8* pSourceTexture,
                                          IDirect3DBaseTexture8* pDestinationTexture) {
    ++updateTextureCalls;
    if (failUpdateTextureAt > 0 && --failUpdateTextureAt == 0) return D3DERR_OUTOFVIDEOMEMORY;
    // Cleared only past the injected failure, so a call failed here leaves the previous snapshot
    // in place.
    updatedLevels.clear();
    IDirect3DTexture8* source = nullptr;
    if (pSourceTexture && SUCCEEDED(pSourceTexture->QueryInterface(IID_IDirect3DTexture8, reinterpret_cast<void**>(&source)))) {
        for (DWORD level = 0; level < source->GetLevelCount(); ++level) updatedLevels.push_back(ReadLevel(source, level));
        source->Release();
    }
    return inner_->UpdateTexture(pSourceTexture, pDestinationTexture);
}

// Partial blocks and pixel pairs round up. A width of 5 gives 2 blocks, so 16 bytes for DXT1 and
// 32 for the other DXT formats; a YUV row has 3 pairs, so 12 bytes.
uint32_t RowBytes(D3DFORMAT format, uint32_t width) {
    if (format == D3DFMT_DXT1) return (width + 3) / 4 * 8;
    if (IsDxtFormat(format)) return (width + 3) / 4 * 16;
    if (IsYuvFormat(format)) return (width + 1) / 2 * 4;
    return width * (FindFormatInfo(format).bitsPerPixel / 8);
}

uint32_t RowCount(D3DFORMAT format, uint32_t height) { return IsDxtFormat(format) ? (height + 3) / 4 : height; }

void DeviceTest::SetUp() { UseProfile(DefaultSoftwareDeviceProfile()); }

void DeviceTest::TearDown() {
    if (device_) device_->Release();
    device_ = nullptr;
    EXPECT_EQ(SoftwareDeviceLiveObjects(), baseObjects_) << "device objects outlived the test";
    EXPECT_EQ(SoftwareDeviceHeldLocks(), 0);
}

void DeviceTest::UseProfile(const SoftwareDeviceProfile& profile) {
    if (device_) device_->Release();
    device_ = nullptr;
    // Read between releasing the old device and making the new one, so that TearDown expects the
    // new device to be gone as well.
    baseObjects_ = SoftwareDeviceLiveObjects();
    IDirect3DDevice8* inner = nullptr;
    ASSERT_EQ(CreateSoftwareDevice(profile, 64, 64, &inner), S_OK);
    device_ = new InstrumentedDevice(inner);
}

// Any change in held locks or padding writes is an error, whatever the call returns. Objects and
// references must also stand where they were, unless the call succeeds and texture points to a
// non-null result; then they may grow by exactly what one such texture costs.
HRESULT DeviceTest::Call(const std::function<HRESULT()>& call, IDirect3DTexture8* const* texture) {
    const long objects = SoftwareDeviceLiveObjects(), references = SoftwareDeviceLiveReferences();
    const long locks = SoftwareDeviceHeldLocks(), padding = SoftwareDevicePaddingWrites();
    const HRESULT hr = call();
    EXPECT_EQ(SoftwareDeviceHeldLocks(), locks) << "the call left a surface locked";
    EXPECT_EQ(SoftwareDevicePaddingWrites(), padding) << "the call wrote beside a locked row";
    long expectedObjects = objects, expectedReferences = references;
    if (SUCCEEDED(hr) && texture && *texture) {
        // What one texture of the same description costs the device, measured by making one.
        D3DSURFACE_DESC desc = LevelDesc(*texture, 0);
        const long beforeTwin = SoftwareDeviceLiveObjects(), beforeTwinRefs = SoftwareDeviceLiveReferences();
        IDirect3DTexture8* twin = nullptr;
        // Made on the inner device, so the twin neither adds to createTextureCalls nor uses up a
        // pending failure.
        EXPECT_EQ(device_->inner()->CreateTexture(desc.Width, desc.Height, (*texture)->GetLevelCount(), desc.Usage, desc.Format,
                                         desc.Pool, &twin),
                  S_OK);
        if (twin) {
            // The growth is noted while the twin is alive; its release then leaves the call's own
            // texture as the only one to account for.
            expectedObjects += SoftwareDeviceLiveObjects() - beforeTwin;
            expectedReferences += SoftwareDeviceLiveReferences() - beforeTwinRefs;
            twin->Release();
        }
    }
    EXPECT_EQ(SoftwareDeviceLiveObjects(), expectedObjects) << "the call leaked device objects";
    EXPECT_EQ(SoftwareDeviceLiveReferences(), expectedReferences) << "the call leaked references";
    return hr;
}

D3DSURFACE_DESC DeviceTest::LevelDesc(IDirect3DTexture8* texture, UINT level) {
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), S_OK);
    return desc;
}

void DeviceTest::CreateTexture(UINT width, UINT height, UINT levels, D3DFORMAT format, D3DPOOL pool,
                               TextureRef* texture) {
    ASSERT_EQ(device_->CreateTexture(width, height, levels, 0, format, pool, texture->Out()), S_OK);
}

std::vector<uint8_t> DeviceTest::ReadLevel(IDirect3DTexture8* texture, UINT level) {
    return test::ReadLevel(texture, level);
}

std::vector<uint8_t> ReadLevel(IDirect3DTexture8* texture, UINT level) {
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), S_OK);
    const uint32_t rowBytes = RowBytes(desc.Format, desc.Width), rows = RowCount(desc.Format, desc.Height);
    std::vector<uint8_t> out(size_t(rowBytes) * rows);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    if (!locked.pBits) return out;
    // Copied row by row because the locked pitch may be larger than rowBytes, while the result has
    // no gaps.
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(out.data() + size_t(y) * rowBytes, static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                    rowBytes);
    EXPECT_EQ(texture->UnlockRect(level), S_OK);
    return out;
}

void DeviceTest::WriteLevel(IDirect3DTexture8* texture, UINT level, const std::vector<uint8_t>& rows) {
    const D3DSURFACE_DESC desc = LevelDesc(texture, level);
    const uint32_t rowBytes = RowBytes(desc.Format, desc.Width), count = RowCount(desc.Format, desc.Height);
    // The data must fill the level exactly: a 5 x 5 DXT1 level takes 2 block rows of 16 bytes, 32
    // in all.
    ASSERT_EQ(rows.size(), size_t(rowBytes) * count);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), S_OK);
    // Only rowBytes of each row are written, since bytes beyond them up to the pitch are padding,
    // which the device watches for writes.
    for (uint32_t y = 0; y < count; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, rows.data() + size_t(y) * rowBytes,
                    rowBytes);
    ASSERT_EQ(texture->UnlockRect(level), S_OK);
}

}  // namespace texload::test
