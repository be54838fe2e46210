// Texture loading at full size: a 2048 x 2048 RGBA PNG into an A8R8G8B8 texture with its full
// mip chain on the software device, beside libpng decoding the same file alone; and the box mip
// chain of such a texture beside memcpy moving the same number of bytes. Each comparison runs
// its peer first and reports the ratio to it (x_libpng, x_memcpy) from the same run.
// Before timing, ours is checked once: the texture's top level must hold exactly the bytes
// libpng decodes, and every level of the box chain must be the rounded mean of the four pixels
// above it, computed here by hand; a failed check is reported instead of a time and the program
// exits with status 1.
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/png_reference.h"
#include <texload/d3d8.h>
#include <texload/software_device.h>
#include <texload/texload.h>

namespace {

constexpr uint32_t SIZE = 2048;
constexpr uint32_t LEVELS = 12;

// A photo-like image: smooth gradients with a little noise, so the file compresses as real
// images do rather than as flat colour or pure noise.
const std::string& PngFile() {
    static const std::string file = [] {
        std::vector<uint8_t> rgba(size_t(SIZE) * SIZE * 4);
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < SIZE; ++y)
            for (uint32_t x = 0; x < SIZE; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t noise = (seed >> 24) & 7;
                uint8_t* p = &rgba[(size_t(y) * SIZE + x) * 4];
                p[0] = uint8_t((x >> 3) + noise);
                p[1] = uint8_t((y >> 3) + noise);
                p[2] = uint8_t(((x + y) >> 4) + noise);
                p[3] = uint8_t(255 - ((x ^ y) >> 6));
            }
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = SIZE;
        image.height = SIZE;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t bytes = 0;
        png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba.data(), 0, nullptr);
        std::string out(bytes, '\0');
        if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, rgba.data(), 0, nullptr)) out.clear();
        out.resize(bytes);
        return out;
    }();
    return file;
}

IDirect3DDevice8* Device() {
    static IDirect3DDevice8* device = [] {
        IDirect3DDevice8* d = nullptr;
        CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), 64, 64, &d);
        return d;
    }();
    return device;
}

// Seconds per iteration of the last peer run, for the ratios.
double gLibpngSeconds = 0;
double gMemcpySeconds = 0;

double SecondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State& state) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / double(state.iterations()) : 0;
}

// Each decode gets fresh memory for its pixels, as any decoder handing out an image must.
void BM_LibpngDecode(benchmark::State& state) {
    const std::string& file = PngFile();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!bench::DecodeWithLibpng(file)) {
            bench::Fail(state, "libpng failed");
            break;
        }
    }
    gLibpngSeconds = SecondsPerIteration(start, state);
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond);

IDirect3DTexture8* Load(IDirect3DDevice8* device, const std::string& file) {
    IDirect3DTexture8* texture = nullptr;
    HRESULT hr = texload::LoadTextureFromMemoryEx(
        device, file.data(), UINT(file.size()), texload::DEFAULT_VALUE, texload::DEFAULT_VALUE,
        texload::DEFAULT_VALUE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, texload::DEFAULT_VALUE, texload::DEFAULT_VALUE,
        0, nullptr, nullptr, &texture);
    return SUCCEEDED(hr) ? texture : nullptr;
}

// "" when the loaded texture's top level is an A8R8G8B8 copy of libpng's decoding of the file.
std::string CheckLoad(IDirect3DDevice8* device, const std::string& file) {
    std::vector<uint8_t> theirs;
    if (!bench::DecodeWithLibpng(file, &theirs) || theirs.size() != size_t(SIZE) * SIZE * 4) return "libpng failed";
    IDirect3DTexture8* texture = Load(device, file);
    if (!texture) return "load failed";
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    std::string result = "texture of another format, size or chain";
    if (texture->GetLevelCount() == LEVELS && SUCCEEDED(texture->GetLevelDesc(0, &desc)) &&
        desc.Format == D3DFMT_A8R8G8B8 && desc.Width == SIZE && desc.Height == SIZE &&
        SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
        result = bench::FirstDifference(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), theirs.data(),
                                        size_t(SIZE) * 4, size_t(SIZE) * 4, SIZE);
        texture->UnlockRect(0);
    }
    texture->Release();
    return result;
}

void BM_LoadTextureFromMemory(benchmark::State& state) {
    const std::string& file = PngFile();
    IDirect3DDevice8* device = Device();
    if (!device) {
        bench::Fail(state, "no device");
        return;
    }
    static const std::string problem = CheckLoad(device, file);
    if (!problem.empty()) {
        bench::Fail(state, "check failed: " + problem);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        IDirect3DTexture8* texture = nullptr;
        HRESULT hr = texload::LoadTextureFromMemoryEx(
            device, file.data(), UINT(file.size()), texload::DEFAULT_VALUE, texload::DEFAULT_VALUE,
            texload::DEFAULT_VALUE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, texload::DEFAULT_VALUE, texload::DEFAULT_VALUE,
            0, nullptr, nullptr, &texture);
        if (FAILED(hr) || texture->GetLevelCount() != LEVELS) {
            bench::Fail(state, "load failed");
            break;
        }
        texture->Release();
    }
    const double seconds = SecondsPerIteration(start, state);
    if (gLibpngSeconds > 0) state.counters["x_libpng"] = seconds / gLibpngSeconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}
BENCHMARK(BM_LoadTextureFromMemory)->Unit(benchmark::kMillisecond);

// Bytes the box chain reads (levels 0 to 10) plus writes (levels 1 to 11).
size_t ChainTraffic() {
    size_t read = 0, written = 0;
    for (uint32_t level = 0; level < LEVELS; ++level) {
        const size_t w = SIZE >> level;
        const size_t bytes = w * w * 4;
        if (level + 1 < LEVELS) read += bytes;
        if (level > 0) written += bytes;
    }
    return read + written;
}

// memcpy of half the chain's traffic: it reads and writes that many bytes each.
void BM_MemcpySameTraffic(benchmark::State& state) {
    const size_t bytes = ChainTraffic() / 2;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    std::memcpy(to.data(), from.data(), bytes);
    if (std::memcmp(to.data(), from.data(), bytes) != 0) {
        bench::Fail(state, "memcpy did not copy");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    gMemcpySeconds = SecondsPerIteration(start, state);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ChainTraffic()));
}
BENCHMARK(BM_MemcpySameTraffic)->Unit(benchmark::kMillisecond);

// "" when every level below the top is the box reduction of the level above: each byte the
// mean of the four bytes above it with halves rounded up, (a + b + c + d + 2) >> 2.
std::string CheckBoxChain(IDirect3DTexture8* texture) {
    std::vector<uint8_t> above, below;
    for (uint32_t level = 0; level < LEVELS; ++level) {
        const uint32_t w = SIZE >> level;
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) return "cannot read a level";
        below.resize(size_t(w) * w * 4);
        for (uint32_t y = 0; y < w; ++y)
            std::memcpy(&below[size_t(y) * w * 4], static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                        size_t(w) * 4);
        texture->UnlockRect(level);
        if (level > 0) {
            const size_t abovePitch = size_t(w) * 8;
            for (uint32_t y = 0; y < w; ++y)
                for (uint32_t x = 0; x < w * 4; ++x) {
                    const uint8_t* a = &above[size_t(2 * y) * abovePitch + (x / 4) * 8 + x % 4];
                    const uint32_t mean = (a[0] + a[4] + a[abovePitch] + a[abovePitch + 4] + 2) >> 2;
                    if (below[size_t(y) * w * 4 + x] != mean)
                        return "level " + std::to_string(level) + " row " + std::to_string(y) + " byte " + std::to_string(x) +
                               ": ours " + std::to_string(below[size_t(y) * w * 4 + x]) + ", mean " + std::to_string(mean);
                }
        }
        above.swap(below);
    }
    return {};
}

void BM_MipChainBox(benchmark::State& state) {
    IDirect3DDevice8* device = Device();
    IDirect3DTexture8* texture = nullptr;
    if (!device || FAILED(device->CreateTexture(SIZE, SIZE, LEVELS, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture))) {
        bench::Fail(state, "no texture");
        return;
    }
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        uint32_t seed = 99;
        for (uint32_t y = 0; y < SIZE; ++y) {
            uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
            for (uint32_t x = 0; x < SIZE * 4; ++x) row[x] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        }
        texture->UnlockRect(0);
    }
    static const std::string problem = SUCCEEDED(texload::FilterTexture(texture, nullptr, 0, texload::FILTER_BOX))
                                           ? CheckBoxChain(texture)
                                           : "filter failed";
    if (!problem.empty()) {
        bench::Fail(state, "check failed: " + problem);
        texture->Release();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (FAILED(texload::FilterTexture(texture, nullptr, 0, texload::FILTER_BOX))) {
            bench::Fail(state, "filter failed");
            break;
        }
    }
    const double seconds = SecondsPerIteration(start, state);
    if (gMemcpySeconds > 0) state.counters["x_memcpy"] = seconds / gMemcpySeconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ChainTraffic()));
    texture->Release();
}
BENCHMARK(BM_MipChainBox)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
