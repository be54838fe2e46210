// Throughput of the conversion engine on one 2048 x 2048 level: same-size conversions through
// the pixel codecs, P8 packing (ours beside the plain exhaustive search, on the same
// pixels, after checking that both choose the same indices), and the raw copy next to a plain
// memcpy of the same bytes, so the copy's overhead shows as a ratio within one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include <texload/d3d8.h>
#include "pixel/blitter.h"
#include "pixel/palette_search.h"
#include "pixel/pixel_codec.h"

namespace {

using texload::BlitDesc;
using texload::Blit;
using texload::ConversionJob;
using texload::ParseFilter;

// Times Blitter::Blit on large random images and reports megapixels per second. Each benchmark
// picks a pair of formats and a filter and hands them to Convert, which builds two Level buffers
// outside the timed loop and blits one onto the other in every iteration. The memcpy benchmark
// uses the same buffers and the same reporting without the Blitter, so its figures compare
// directly with those of the raw copy.
constexpr uint32_t SIZE = 2048;
constexpr double PIXELS = double(SIZE) * SIZE;

// The default covers the 16-bit formats. A format of another size needs its own case, or Level
// computes a wrong pitch.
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

// An image with its own memory and a descriptor of the whole of it. Rows carry 64 spare bytes, so
// a 4-byte format has a pitch of 8192 + 64 = 8256 and cannot be moved as one block. The fixed seed
// repeats the same bytes in each run. desc.bits points into memory, so a copied Level would still
// describe the first one's bytes.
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
    // Must stay declared before memory, which the constructor sizes from it; members are
    // initialised in declaration order.
    uint32_t pitch;
    std::vector<uint8_t> memory;
    BlitDesc desc;
};

void Report(benchmark::State& state) {
    // One iteration is about 4.19 megapixels, so 100 iterations in 2 seconds show as roughly 210
    // per second.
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
// Random noise (every colour a different cell, the worst case for the search) into a random
// opaque palette.
const std::vector<PALETTEENTRY>& RandomPalette() {
    static const std::vector<PALETTEENTRY> palette = [] {
        std::vector<PALETTEENTRY> p(256);
        std::mt19937 rng(7);
        for (PALETTEENTRY& e : p) e = PALETTEENTRY{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
        return p;
    }();
    return palette;
}

// The plain P8 packing: every source row unpacked by the source codec and each colour
// matched by computing all 256 distances (the exhaustive search, four entries at a time).
void ExhaustiveP8(const Level& src, Level& dst) {
    texload::PixelCodec* in = texload::CreatePixelCodec(src.desc);
    texload::PixelCodec* out = texload::CreatePixelCodec(dst.desc);
    std::vector<texload::FloatColor> row(SIZE);
    texload::PaletteSearch search;
    search.Load(out->paletteColors);
    for (uint32_t y = 0; y < SIZE; ++y) {
        in->UnpackRow(y, 0, row.data());
        uint8_t* p = dst.memory.data() + size_t(y) * dst.pitch;
        for (uint32_t x = 0; x < SIZE; ++x) p[x] = search.NearestExhaustive(row[x]);
    }
    texload::Delete(out);
    texload::Delete(in);
}

// Ours: the whole conversion through the dispatcher and the P8 codec. Checked once, before
// timing, against the exhaustive search on the same pixels: every index must be the same.
void BM_A8R8G8B8_To_P8(benchmark::State& state) {
    Level src(D3DFMT_A8R8G8B8), dst(D3DFMT_P8, RandomPalette().data()), expected(D3DFMT_P8, RandomPalette().data());
    ExhaustiveP8(src, expected);
    const ConversionJob job{dst.desc, src.desc, ParseFilter(texload::FILTER_POINT), {}};
    if (Blit(job) != S_OK || dst.memory != expected.memory) {
        state.SkipWithError("P8 indices differ from the exhaustive search");
        return;
    }
    for (auto _ : state) {
        if (Blit(job) != S_OK) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(dst.memory.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}

// The yardstick: the same pixels through the plain exhaustive search.
void BM_A8R8G8B8_To_P8_ExhaustiveSearch(benchmark::State& state) {
    Level src(D3DFMT_A8R8G8B8), dst(D3DFMT_P8, RandomPalette().data());
    for (auto _ : state) {
        ExhaustiveP8(src, dst);
        benchmark::DoNotOptimize(dst.memory.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}

// Same format and size: the dispatcher's raw copy, one memmove per row.
void BM_RawCopy_A8R8G8B8(benchmark::State& state) {
    Convert(state, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, texload::FILTER_TRIANGLE);
    // Counts the 16,777,216 pixel bytes once, not as read plus write, and leaves out the row
    // padding; the memcpy benchmark counts alike.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PIXELS) * 4);
}

// The same bytes with one memcpy per row and no dispatcher, codecs or checks.
void BM_Memcpy_A8R8G8B8(benchmark::State& state) {
    Level src(D3DFMT_A8R8G8B8), dst(D3DFMT_A8R8G8B8);
    for (auto _ : state) {
        for (uint32_t y = 0; y < SIZE; ++y) {
            // Copies 8192 of each row's 8256 bytes and steps by the pitch, leaving the padding
            // alone.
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
BENCHMARK(BM_A8R8G8B8_To_P8_ExhaustiveSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCopy_A8R8G8B8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_A8R8G8B8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
