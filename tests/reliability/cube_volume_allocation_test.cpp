// Cube and volume loads with each of their allocations failing in turn: every failure is a
// clean failure code (or a later conversion routine's success), with nothing left on the heap,
// no device object alive, no lock held and the texture argument untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "failure_sweep.h"
#include "reliability_fixtures.h"
#include <texload/dds.h>
#include <texload/texload.h>

namespace texload::test {
namespace {

// Loads a generated DDS file as a cube and as a volume texture, under two sets of parameters,
// while the library's allocations fail one by one. Each test builds its file and device once, then
// wraps its typed load in a lambda that hands the result on as IUnknown, so one template can sweep
// and release both kinds. File and device outlive the sweep, which leaves only the load and the
// release between its two heap readings.
std::vector<uint8_t> DdsFile(const DdsDescription& d, uint32_t pixelCount) {
    uint8_t header[DDS_MAX_HEADER_BYTES];
    size_t size = 0;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(MakeDdsHeader(d, DDS_HEADER_CLASSIC, header, &size), S_OK);
    std::vector<uint8_t> file(header, header + size);
    // Four bytes a pixel, each cut to its low eight bits: 11, 48, 85, 122, and at i = 7 the sum
    // 270 becomes 14.
    for (uint32_t i = 0; i < pixelCount * 4; ++i) file.push_back(uint8_t(i * 37 + 11));
    return file;
}

struct KindLoad {
    const char* name;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD mipFilter;
};
// Plain copies with box levels from the texture; DXT packing with levels resampled from the
// file through a system-memory copy.
const KindLoad LOADS[] = {
    {"defaults", D3DFMT_UNKNOWN, D3DPOOL_MANAGED, DEFAULT_VALUE},
    {"DXT5, tent, default pool", D3DFMT_DXT5, D3DPOOL_DEFAULT, FILTER_TRIANGLE},
};

// The load must be repeatable and give its caller one reference to release. If it makes five
// allocations, runs 1 to 5 each lose one and run 6, which loses none, ends the sweep.
template <class Load>
void Sweep(const TestDevice& device, Load load) {
    {
        // A full load first, so that memory set up once and kept is not counted as left behind by
        // the first run.
        IUnknown* warmUp = nullptr;
        ASSERT_EQ(load(&warmUp), S_OK);
        warmUp->Release();
    }
    int absorbed = 0;
    SweepFailures(FailAllocationAfter, AllocationCount,
                  [&] {
                      IUnknown* texture = nullptr;
                      const HRESULT hr = load(&texture);
                      EXPECT_EQ(texture != nullptr, hr == S_OK) << "texture argument written on failure";
                      // Released inside the operation, since the heap is read as soon as it
                      // returns.
                      if (texture) texture->Release();
                      return hr;
                  },
                  [&](HRESULT hr, bool failed) {
                      // Failure codes are negative and S_OK is 0, so this rejects other success
                      // codes such as S_FALSE.
                      EXPECT_LE(hr, 0) << std::hex << hr;
                      if (failed && hr == S_OK) ++absorbed;
                      if (!failed) {
                          EXPECT_EQ(hr, S_OK);
                      }
                      EXPECT_EQ(device.Books(), "");
                  });
    testing::Test::RecordProperty("failures_absorbed", absorbed);
}

TEST(CubeVolumeAllocationFailure, CubeLoadsFailCleanly) {
    DdsDescription d{D3DFMT_A8R8G8B8, 8, 8, 2};
    d.cube = true;
    // Six faces, each with 8 x 8 and 4 x 4 levels: 480 pixels, 1920 bytes.
    const std::vector<uint8_t> file = DdsFile(d, 6 * (64 + 16));
    const TestDevice device;
    ASSERT_NE(device.get(), nullptr);
    for (const KindLoad& l : LOADS) {
        SCOPED_TRACE(l.name);
        Sweep(device, [&](IUnknown** out) {
            // Starts null and is passed on even after a failure, so the sweep can tell whether the
            // load wrote it.
            IDirect3DCubeTexture8* cube = nullptr;
            const HRESULT hr = LoadCubeTextureFromMemoryEx(device.get(), file.data(), UINT(file.size()), 0, 0, 0,
                                                           l.format, l.pool, DEFAULT_VALUE, l.mipFilter, 0, nullptr,
                                                           nullptr, &cube);
            *out = cube;
            return hr;
        });
    }
}

TEST(CubeVolumeAllocationFailure, VolumeLoadsFailCleanly) {
    DdsDescription d{D3DFMT_A8R8G8B8, 8, 4, 1};
    d.volume = true;
    d.depth = 4;
    // One level of four 8 x 4 slices: 128 pixels, 512 bytes.
    const std::vector<uint8_t> file = DdsFile(d, 8 * 4 * 4);
    const TestDevice device;
    ASSERT_NE(device.get(), nullptr);
    for (const KindLoad& l : LOADS) {
        SCOPED_TRACE(l.name);
        Sweep(device, [&](IUnknown** out) {
            IDirect3DVolumeTexture8* volume = nullptr;
            const HRESULT hr = LoadVolumeTextureFromMemoryEx(device.get(), file.data(), UINT(file.size()), 0, 0, 0,
                                                             0, 0, l.format, l.pool, DEFAULT_VALUE, l.mipFilter, 0,
                                                             nullptr, nullptr, &volume);
            *out = volume;
            return hr;
        });
    }
}

}  // namespace
}  // namespace texload::test
