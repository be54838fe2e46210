// The device fixture of the front-end tests: software devices built from small profiles, a
// device wrapper that counts and can fail texture creation and updates, and a check run after
// every library call that the call released every device object it obtained and left nothing
// locked (read from the software device's live-object and held-lock counters).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include <texload/com_ref.h>
#include <texload/d3d8.h>
#include <texload/software_device.h>

namespace texload::test {

// A device profile: the default profile's capabilities with these texture limits and bits,
// accepting exactly the listed formats (for every usage).
struct ProfileOptions {
    std::vector<D3DFORMAT> formats;
    DWORD textureCaps = D3DPTEXTURECAPS_MIPMAP;
    DWORD maxWidth = 2048;
    DWORD maxHeight = 2048;
    DWORD maxAspectRatio = 0;
};
SoftwareDeviceProfile MakeProfile(const ProfileOptions& options);

// Every format of the library's format table, so that any wanted format is found exactly.
std::vector<D3DFORMAT> AllTableFormats();

// Forwards every call to a software device; counts CreateTexture (per pool) and UpdateTexture,
// fails the n-th call of either with D3DERR_OUTOFVIDEOMEMORY when asked to, and keeps a copy
// of what each update transferred (default-pool textures cannot be locked to look at).
class InstrumentedDevice final : public IDirect3DDevice8 {
public:
    explicit InstrumentedDevice(IDirect3DDevice8* inner) : inner_(inner) {}
    ~InstrumentedDevice() { inner_->Release(); }

    int createTextureCalls[3] = {0, 0, 0};  // by pool: default, managed, system memory
    int updateTextureCalls = 0;
    // The levels of the last UpdateTexture source, as tightly packed rows.
    std::vector<std::vector<uint8_t>> updatedLevels;
    int failCreateTextureAt = 0;  // 1: the next CreateTexture fails; 0: none
    int failUpdateTextureAt = 0;
    void ResetCounts() {
        createTextureCalls[0] = createTextureCalls[1] = createTextureCalls[2] = 0;
        updateTextureCalls = 0;
        updatedLevels.clear();
    }
    IDirect3DDevice8* inner() const { return inner_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

#include "support/device_fixture_forwarding.inc"

private:
    IDirect3DDevice8* inner_;
    ULONG references_ = 1;
};

// Holds one texture reference for a test.
using TextureRef = ComRef<IDirect3DTexture8>;

std::vector<uint8_t> ReadLevel(IDirect3DTexture8* texture, UINT level);

// Bytes of one row of pixels (of 4x4 blocks for DXT) of width pixels of format.
uint32_t RowBytes(D3DFORMAT format, uint32_t width);
// Rows of a surface: height, or rows of blocks for DXT.
uint32_t RowCount(D3DFORMAT format, uint32_t height);

class DeviceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the device by one of profile.
    void UseProfile(const SoftwareDeviceProfile& profile);
    void UseProfile(const ProfileOptions& options) { UseProfile(MakeProfile(options)); }

    IDirect3DDevice8* device() const { return device_; }
    InstrumentedDevice& instrumented() const { return *device_; }

    // Runs one library call, then checks that no surface is left locked and that the device's
    // objects and references are those from before the call, plus exactly one texture like
    // *texture when texture is given and the call succeeded.
    HRESULT Call(const std::function<HRESULT()>& call, IDirect3DTexture8* const* texture = nullptr);

    // Test-side texture access (outside Call): create, write and read whole levels as tightly
    // packed rows (of blocks, for DXT).
    void CreateTexture(UINT width, UINT height, UINT levels, D3DFORMAT format, D3DPOOL pool, TextureRef* texture);
    std::vector<uint8_t> ReadLevel(IDirect3DTexture8* texture, UINT level);
    void WriteLevel(IDirect3DTexture8* texture, UINT level, const std::vector<uint8_t>& rows);
    D3DSURFACE_DESC LevelDesc(IDirect3DTexture8* texture, UINT level);

private:
    InstrumentedDevice* device_ = nullptr;
    long baseObjects_ = 0;
};

}  // namespace texload::test
