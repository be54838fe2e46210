// Resampling speed: a 2048 x 2048 A8R8G8B8 image reduced to 1000 x 1000 through Blit
// with the tent and the linear filter, beside stb_image_resize doing the same reduction of the
// same RGBA bytes with its triangle filter in the same run (when stb is installed).
// Rates are megapixels of source per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include <texload/d3d8.h>
#include "pixel/blitter.h"

#if defined(TEXLOAD_HAVE_STB)
#include <stb/stb_image_resize.h>
#endif

namespace {

constexpr uint32_t SOURCE_SIZE = 2048;
constexpr uint32_t DEST_SIZE = 1000;

std::vector<uint32_t> MakeSource() {
    std::vector<uint32_t> pixels(size_t(SOURCE_SIZE) * SOURCE_SIZE);
    std::mt19937 rng(12345);
    for (uint32_t& p : pixels) p = rng();
    return pixels;
}

texload::BlitDesc Describe(std::vector<uint32_t>& pixels, uint32_t size) {
    texload::BlitDesc d{};
    d.bits = reinterpret_cast<uint8_t*>(pixels.data());
    d.format = D3DFMT_A8R8G8B8;
    d.rowPitch = size * 4;
    d.width = size;
    d.height = size;
    d.depth = 1;
    d.box = texload::BlitBox{0, 0, LONG(size), LONG(size), 0, 1};
    return d;
}

void SetRate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(double(SOURCE_SIZE) * SOURCE_SIZE / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void ResizeThroughBlit(benchmark::State& state, uint32_t filter) {
    std::vector<uint32_t> source = MakeSource();
    std::vector<uint32_t> dest(size_t(DEST_SIZE) * DEST_SIZE);
    for (auto _ : state) {
        texload::BlitDesc sd = Describe(source, SOURCE_SIZE), dd = Describe(dest, DEST_SIZE);
        if (texload::Blit(texload::ConversionJob{dd, sd, texload::ParseFilter(filter), {}}) != S_OK) {
            state.SkipWithError("Blit failed");
            break;
        }
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    SetRate(state);
}

void BM_TentFilter(benchmark::State& state) { ResizeThroughBlit(state, texload::FILTER_TRIANGLE); }
void BM_LinearFilter(benchmark::State& state) { ResizeThroughBlit(state, texload::FILTER_LINEAR); }
BENCHMARK(BM_TentFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinearFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(TEXLOAD_HAVE_STB)
// The same bytes as four 8-bit channels; alpha resampled like the colours, as ours does, and
// the edges wrapped, as ours do by default.
void BM_StbTriangle(benchmark::State& state) {
    std::vector<uint32_t> source = MakeSource();
    std::vector<uint32_t> dest(size_t(DEST_SIZE) * DEST_SIZE);
    for (auto _ : state) {
        int ok = stbir_resize_uint8_generic(
            reinterpret_cast<const unsigned char*>(source.data()), SOURCE_SIZE, SOURCE_SIZE,
            SOURCE_SIZE * 4, reinterpret_cast<unsigned char*>(dest.data()), DEST_SIZE, DEST_SIZE,
            DEST_SIZE * 4, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_WRAP,
            STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
        if (!ok) {
            state.SkipWithError("stbir_resize_uint8_generic failed");
            break;
        }
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    SetRate(state);
}
BENCHMARK(BM_StbTriangle)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
