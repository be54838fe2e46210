// DXT encoders side by side, quality and time: ours (the default encoder, eight tiles at a time,
// and the high-quality encoder through its batch entry points, eight tiles at a time for colour
// and sixteen for alpha) beside stb_dxt (normal and high-quality mode) and libsquish
// (range fit and cluster fit) when they are installed. Two 2048 x 2048 images:
//   photo: smooth colour fields with a little noise (-4..3), alpha a soft round gradient (the
//          image of peers_bench);
//   noisy: the same kind of fields with stronger noise (the image of dxt_bench).
// DXT1 is the opaque encoding of each image (alpha forced to 255); DXT5 encodes colour and alpha.
// Every contender is timed on the whole image, block by block from 4x4 tiles already gathered
// (gathering and, for the peers, reordering into RGBA bytes happen once, before timing), and
// nothing else: no decoding and no error measurement inside the timed loop. Every contender,
// libsquish included (squish::Compress per block), runs on one thread.
// Before timing, each contender's blocks are decoded with our decoders and the PSNR over red,
// green and blue (psnr_rgb) and over alpha (psnr_a, DXT5) are reported; ours must stay above a
// stated floor, or the benchmark fails instead of timing.
//
//   taskset -c 3 build/bin/dxt_quality_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "dxt/dxt_block.h"
#include "dxt/dxt_quality.h"

#if defined(TEXLOAD_HAVE_STB)
#include <stb/stb_dxt.h>
#endif
#if defined(TEXLOAD_HAVE_SQUISH)
#include <squish.h>
#endif

namespace {

constexpr uint32_t SIZE = 2048;
constexpr uint32_t BLOCKS = SIZE / 4;
constexpr size_t TILE_COUNT = size_t(BLOCKS) * BLOCKS;

enum ImageKind { PHOTO, NOISY };
enum Format { DXT1, DXT5 };

// The image as tiles of 16 words (tile-major), alpha forced opaque for DXT1.
const std::vector<uint32_t>& Tiles(ImageKind kind, Format format) {
    static std::vector<uint32_t> cache[2][2];
    std::vector<uint32_t>& tiles = cache[kind][format];
    if (tiles.empty()) {
        const std::vector<uint32_t> image = kind == PHOTO ? bench::MakePhoto(SIZE) : bench::MakeNoisy(SIZE);
        tiles.resize(TILE_COUNT * 16);
        for (uint32_t by = 0; by < BLOCKS; ++by)
            for (uint32_t bx = 0; bx < BLOCKS; ++bx)
                for (uint32_t i = 0; i < 16; ++i) {
                    uint32_t w = image[size_t(by * 4 + i / 4) * SIZE + bx * 4 + i % 4];
                    if (format == DXT1) w |= 0xFF000000u;
                    tiles[(size_t(by) * BLOCKS + bx) * 16 + i] = w;
                }
    }
    return tiles;
}

// The same tiles as RGBA bytes, 64 per tile, the layout the peers take.
#if defined(TEXLOAD_HAVE_STB) || defined(TEXLOAD_HAVE_SQUISH)
std::vector<uint8_t> RgbaTiles(const std::vector<uint32_t>& tiles) { return bench::RgbaBytesOf(tiles); }
#endif

size_t BlockBytes(Format format) { return format == DXT1 ? 8 : 16; }

struct Psnr {
    double rgb, alpha;
};

Psnr Measure(const std::vector<uint8_t>& blocks, const std::vector<uint32_t>& tiles, Format format) {
    double sum[4] = {0, 0, 0, 0};
    for (size_t t = 0; t < TILE_COUNT; ++t) {
        uint32_t decoded[16];
        const uint8_t* block = &blocks[t * BlockBytes(format)];
        if (format == DXT1) texload::DecompressColorBlock(block, decoded);
        else texload::DecompressInterpolatedAlphaBlock(block, decoded);
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 4; ++c) {
                const double d = double((decoded[i] >> (8 * c)) & 0xFF) - double((tiles[t * 16 + i] >> (8 * c)) & 0xFF);
                sum[c] += d * d;
            }
    }
    const double n = double(TILE_COUNT) * 16;
    auto psnr = [](double mse) { return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0; };
    return {psnr((sum[0] + sum[1] + sum[2]) / (3 * n)), psnr(sum[3] / n)};
}

// Runs encode once, checks the PSNR floors (0 for none), then times encode alone.
void Run(benchmark::State& state, ImageKind kind, Format format, double floorRgb, double floorAlpha,
         const std::function<void(const std::vector<uint32_t>&, uint8_t*)>& encode) {
    const std::vector<uint32_t>& tiles = Tiles(kind, format);
    std::vector<uint8_t> blocks(TILE_COUNT * BlockBytes(format));
    encode(tiles, blocks.data());
    const Psnr psnr = Measure(blocks, tiles, format);
    if (psnr.rgb < floorRgb || (format == DXT5 && psnr.alpha < floorAlpha)) {
        state.SkipWithError(("PSNR below its floor: rgb " + std::to_string(psnr.rgb) + " alpha " +
                             std::to_string(psnr.alpha)).c_str());
        return;
    }
    for (auto _ : state) {
        encode(tiles, blocks.data());
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.counters["psnr_rgb"] = psnr.rgb;
    if (format == DXT5) state.counters["psnr_a"] = psnr.alpha;
    state.counters["MP/s"] = benchmark::Counter(double(TILE_COUNT) * 16 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void EncodeDefault(const std::vector<uint32_t>& tiles, uint8_t* out, Format format) {
    if (format == DXT1) {
        texload::CompressOpaqueColorBlocks(tiles.data(), TILE_COUNT, out, 8);
        return;
    }
    for (size_t t = 0; t < TILE_COUNT; ++t) texload::CompressInterpolatedAlpha(&tiles[t * 16], out + 16 * t);
    texload::CompressOpaqueColorBlocks(tiles.data(), TILE_COUNT, out + 8, 16);
}

void EncodeHigh(const std::vector<uint32_t>& tiles, uint8_t* out, Format format) {
    if (format == DXT1) texload::CompressColorBlocksQuality(tiles.data(), TILE_COUNT, out, 8, false);
    else texload::CompressInterpolatedAlphaBlocksQuality(tiles.data(), TILE_COUNT, out);
}

// Floors for ours, a little under what the encoders reach, so that a regression in quality
// fails the benchmark rather than producing a faster figure.
double DefaultFloor(ImageKind kind) { return kind == PHOTO ? 39.1 : 35.2; }
double HighFloor(ImageKind kind) { return kind == PHOTO ? 42.1 : 36.68; }
constexpr double ALPHA_FLOOR_DEFAULT = 54.0;
constexpr double ALPHA_FLOOR_HIGH = 65.0;

template <ImageKind K, Format F>
void BM_Default(benchmark::State& s) {
    Run(s, K, F, DefaultFloor(K), ALPHA_FLOOR_DEFAULT, [](const std::vector<uint32_t>& t, uint8_t* o) { EncodeDefault(t, o, F); });
}
template <ImageKind K, Format F>
void BM_High(benchmark::State& s) {
    Run(s, K, F, HighFloor(K), ALPHA_FLOOR_HIGH, [](const std::vector<uint32_t>& t, uint8_t* o) { EncodeHigh(t, o, F); });
}

#define TEXLOAD_QUALITY_BENCH(name)                                                           \
    BENCHMARK_TEMPLATE(name, PHOTO, DXT1)->Unit(benchmark::kMillisecond)->UseRealTime();      \
    BENCHMARK_TEMPLATE(name, PHOTO, DXT5)->Unit(benchmark::kMillisecond)->UseRealTime();      \
    BENCHMARK_TEMPLATE(name, NOISY, DXT1)->Unit(benchmark::kMillisecond)->UseRealTime();      \
    BENCHMARK_TEMPLATE(name, NOISY, DXT5)->Unit(benchmark::kMillisecond)->UseRealTime()

TEXLOAD_QUALITY_BENCH(BM_Default);
TEXLOAD_QUALITY_BENCH(BM_High);

#if defined(TEXLOAD_HAVE_STB)
template <ImageKind K, Format F, int MODE>
void BM_Stb(benchmark::State& s) {
    const std::vector<uint8_t> rgba = RgbaTiles(Tiles(K, F));
    Run(s, K, F, 0, 0, [&](const std::vector<uint32_t>&, uint8_t* out) {
        for (size_t t = 0; t < TILE_COUNT; ++t)
            stb_compress_dxt_block(out + t * BlockBytes(F), &rgba[t * 64], F == DXT5 ? 1 : 0, MODE);
    });
}
template <ImageKind K, Format F> void BM_StbNormal(benchmark::State& s) { BM_Stb<K, F, STB_DXT_NORMAL>(s); }
template <ImageKind K, Format F> void BM_StbHigh(benchmark::State& s) { BM_Stb<K, F, STB_DXT_HIGHQUAL>(s); }
TEXLOAD_QUALITY_BENCH(BM_StbNormal);
TEXLOAD_QUALITY_BENCH(BM_StbHigh);
#endif

#if defined(TEXLOAD_HAVE_SQUISH)
template <ImageKind K, Format F, int FIT>
void BM_Squish(benchmark::State& s) {
    const std::vector<uint8_t> rgba = RgbaTiles(Tiles(K, F));
    const int flags = (F == DXT1 ? squish::kDxt1 : squish::kDxt5) | FIT;
    Run(s, K, F, 0, 0, [&](const std::vector<uint32_t>&, uint8_t* out) {
        for (size_t t = 0; t < TILE_COUNT; ++t) squish::Compress(&rgba[t * 64], out + t * BlockBytes(F), flags);
    });
}
template <ImageKind K, Format F> void BM_SquishRange(benchmark::State& s) { BM_Squish<K, F, squish::kColourRangeFit>(s); }
template <ImageKind K, Format F> void BM_SquishCluster(benchmark::State& s) { BM_Squish<K, F, squish::kColourClusterFit>(s); }
TEXLOAD_QUALITY_BENCH(BM_SquishRange);
TEXLOAD_QUALITY_BENCH(BM_SquishCluster);
#endif

}  // namespace

BENCHMARK_MAIN();
