// Throughput of the conversion engine on one 2048 x 2048 level: same-size conversions through
// the pixel codecs, P8 packing (the exhaustive palette search), and the raw copy next to a
// plain memcpy of the same bytes, so the copy's overhead shows as a ratio within one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <texload/d3d8.h>
#include "pixel/blitter.h"

namespace {

using texload::BlitDesc;
using texload::Blit;
using texload::ConversionJob;
using texload::ParseFilter;

constexpr uint32_t SIZE = 2048;
constexpr double PIXELS = double(SIZE) * SIZE;

unsigned BytesOf(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 4;
        case D3DFMT_P8:
            return 1;
        default:
            return 2;
    }
}

struct Level {
    Level(D3DFORMAT format, const PALETTEENTRY* palette = nullptr)
        : pitch(SIZE * BytesOf(format) + 64), memory(size_t(pitch) * SIZE) {
        std::mt19937 rng(42);
        for (uint8_t& b : memory) b = uint8_t(rng());
        desc = BlitDesc{};
        desc.bits = memory.data();
        desc.format = format;
        desc.rowPitch = pitch;
        desc.width = desc.height = SIZE;
        desc.depth = 1;
        desc.box = texload::BlitBox{0, 0, LONG(SIZE), LONG(SIZE), 0, 1};
        desc.palette = palette;
    }
    uint32_t pitch;
    std::vector<uint8_t> memory;
    BlitDesc desc;
};

void Report(benchmark::State& state) {
    state.counters["Mpx"] = benchmark::Counter(PIXELS * double(state.iterations()) / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void Convert(benchmark::State& state, D3DFORMAT from, D3DFORMAT to, uint32_t filter,
             const PALETTEENTRY* palette = nullptr) {
    Level src(from), dst(to, palette);
    for (auto _ : state) {
        if (Blit(ConversionJob{dst.desc, src.desc, ParseFilter(filter), {}}) != S_OK) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(dst.memory.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_A8R8G8B8_To_R5G6B5(benchmark::State& state) {
    Convert(state, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, texload::FILTER_POINT);
}
void BM_A8R8G8B8_To_R5G6B5_Dither(benchmark::State& state) {
    Convert(state, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, texload::FILTER_POINT | texload::FILTER_DITHER);
}
void BM_X8R8G8B8_To_A8R8G8B8(benchmark::State& state) {
    Convert(state, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, texload::FILTER_TRIANGLE);
}
void BM_A8R8G8B8_To_P8(benchmark::State& state) {
    std::vector<PALETTEENTRY> palette(256);
    std::mt19937 rng(7);
    for (PALETTEENTRY& e : palette) e = PALETTEENTRY{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
    Convert(state, D3DFMT_A8R8G8B8, D3DFMT_P8, texload::FILTER_POINT, palette.data());
}

// Same format and size: the dispatcher's raw copy, one memmove per row.
void BM_RawCopy_A8R8G8B8(benchmark::State& state) {
    Convert(state, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, texload::FILTER_TRIANGLE);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PIXELS) * 4);
}

// The same bytes with one memcpy per row and no dispatcher, codecs or checks.
void BM_Memcpy_A8R8G8B8(benchmark::State& state) {
    Level src(D3DFMT_A8R8G8B8), dst(D3DFMT_A8R8G8B8);
    for (auto _ : state) {
        for (uint32_t y = 0; y < SIZE; ++y) {
            std::memcpy(dst.memory.data() + size_t(y) * dst.pitch, src.memory.data() + size_t(y) * src.pitch,
                        size_t(SIZE) * 4);
        }
        benchmark::DoNotOptimize(dst.memory.data());
        benchmark::ClobberMemory();
    }
    Report(state);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PIXELS) * 4);
}

}  // namespace

BENCHMARK(BM_A8R8G8B8_To_R5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_A8R8G8B8_To_R5G6B5_Dither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X8R8G8B8_To_A8R8G8B8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_A8R8G8B8_To_P8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCopy_A8R8G8B8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_A8R8G8B8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
