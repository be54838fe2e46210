// Block compression speed and quality: a 2048 x 2048 photo-like RGBA image (smooth gradients plus
// seeded noise, alpha a soft gradient) compressed to DXT1 and DXT5 through Blit from
// A8R8G8B8 memory into DXT memory, and block by block through the encoders alone; beside
// stb_dxt (normal mode) and libsquish (CompressImage, default cluster fit) on the same pixels in
// the same run when they are installed. Rates are megapixels per second; the rmse_* counters are
// the root-mean-square error per channel of the decoded result (all decoded by our decoders; the
// block layouts are the standard ones). libsquish parallelises CompressImage with OpenMP: run
// with OMP_NUM_THREADS=1 for a single-thread comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <texload/d3d8.h>
#include "dxt/dxt_block.h"
#include "dxt/dxt_codec.h"
#include "pixel/blitter.h"

#if defined(TEXLOAD_HAVE_STB)
#include <stb/stb_dxt.h>
#endif
#if defined(TEXLOAD_HAVE_SQUISH)
#include <squish.h>
#endif

namespace {

constexpr uint32_t SIZE = 2048;
constexpr uint32_t BLOCKS = SIZE / 4;

// A8R8G8B8 words (bytes blue, green, red, alpha in memory).
const std::vector<uint32_t>& Image() {
    static const std::vector<uint32_t> image = [] {
        std::vector<uint32_t> px(size_t(SIZE) * SIZE);
        std::mt19937 rng(20240611u);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (uint32_t y = 0; y < SIZE; ++y) {
            for (uint32_t x = 0; x < SIZE; ++x) {
                float fx = float(x) / SIZE, fy = float(y) / SIZE;
                float v[4];
                for (int c = 0; c < 3; ++c) {
                    float smooth = 128.0f + 70.0f * std::sin(6.0f * fx + 1.7f * c) * std::cos(4.0f * fy + 0.9f * c) +
                                   35.0f * std::sin(23.0f * (fx + fy) + 2.3f * c) +
                                   12.0f * std::sin(71.0f * fx - 53.0f * fy + c);
                    v[c] = smooth + 6.0f * (noise(rng) + noise(rng));
                }
                float r2 = (fx - 0.5f) * (fx - 0.5f) + (fy - 0.4f) * (fy - 0.4f);
                v[3] = 255.0f * std::exp(-4.0f * r2) + 4.0f * noise(rng);
                uint32_t word = 0;
                const int shift[4] = {16, 8, 0, 24};  // red, green, blue, alpha
                for (int c = 0; c < 4; ++c) {
                    long b = std::lround(std::clamp(v[c], 0.0f, 255.0f));
                    word |= uint32_t(b) << shift[c];
                }
                px[size_t(y) * SIZE + x] = word;
            }
        }
        return px;
    }();
    return image;
}

uint32_t BlockBytes(uint32_t format) { return format == D3DFMT_DXT1 ? 8 : 16; }

void Tile(const std::vector<uint32_t>& image, uint32_t bx, uint32_t by, uint32_t tile[16]) {
    for (uint32_t r = 0; r < 4; ++r)
        std::memcpy(&tile[4 * r], &image[size_t(by * 4 + r) * SIZE + bx * 4], 16);
}

// Decodes every block with our decoders and sets rmse_r, rmse_g, rmse_b (and rmse_a for DXT5).
void ReportError(benchmark::State& state, const std::vector<uint8_t>& blocks, uint32_t format) {
    const std::vector<uint32_t>& image = Image();
    double sum[4] = {0, 0, 0, 0};
    const uint32_t bytes = BlockBytes(format);
    for (uint32_t by = 0; by < BLOCKS; ++by) {
        for (uint32_t bx = 0; bx < BLOCKS; ++bx) {
            const uint8_t* block = &blocks[(size_t(by) * BLOCKS + bx) * bytes];
            uint32_t tile[16], original[16];
            if (format == D3DFMT_DXT1) texload::DecompressColorBlock(block, tile);
            else texload::DecompressInterpolatedAlphaBlock(block, tile);
            Tile(image, bx, by, original);
            for (int i = 0; i < 16; ++i) {
                for (int c = 0; c < 4; ++c) {
                    double d = double((tile[i] >> (8 * c)) & 0xFF) - double((original[i] >> (8 * c)) & 0xFF);
                    sum[c] += d * d;
                }
            }
        }
    }
    const double n = double(SIZE) * SIZE;
    state.counters["rmse_r"] = std::sqrt(sum[2] / n);
    state.counters["rmse_g"] = std::sqrt(sum[1] / n);
    state.counters["rmse_b"] = std::sqrt(sum[0] / n);
    if (format != D3DFMT_DXT1) state.counters["rmse_a"] = std::sqrt(sum[3] / n);
    state.counters["MP/s"] = benchmark::Counter(n / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// DXT1 here means the opaque encoding for every peer; the image's alpha goes into DXT5 only.
std::vector<uint32_t> OpaqueImage() {
    std::vector<uint32_t> px = Image();
    for (uint32_t& p : px) p |= 0xFF000000u;
    return px;
}

void CompressThroughBlit(benchmark::State& state, uint32_t format) {
    std::vector<uint32_t> source = format == D3DFMT_DXT1 ? OpaqueImage() : Image();
    std::vector<uint8_t> blocks(size_t(BLOCKS) * BLOCKS * BlockBytes(format));
    for (auto _ : state) {
        texload::BlitDesc src{};
        src.bits = reinterpret_cast<uint8_t*>(source.data());
        src.format = D3DFMT_A8R8G8B8;
        src.rowPitch = SIZE * 4;
        src.width = src.height = SIZE;
        src.depth = 1;
        src.box = texload::BlitBox{0, 0, LONG(SIZE), LONG(SIZE), 0, 1};
        texload::BlitDesc dst = src;
        dst.bits = blocks.data();
        dst.format = format;
        dst.rowPitch = BLOCKS * BlockBytes(format);
        if (texload::Blit(texload::ConversionJob{dst, src, texload::ParseFilter(texload::FILTER_NONE), texload::DxtCodecs()}) != S_OK) {
            state.SkipWithError("Blit failed");
            return;
        }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    ReportError(state, blocks, format);
}

void CompressBlockByBlock(benchmark::State& state, uint32_t format) {
    const std::vector<uint32_t> source = format == D3DFMT_DXT1 ? OpaqueImage() : Image();
    std::vector<uint8_t> blocks(size_t(BLOCKS) * BLOCKS * BlockBytes(format));
    for (auto _ : state) {
        uint8_t* out = blocks.data();
        for (uint32_t by = 0; by < BLOCKS; ++by) {
            for (uint32_t bx = 0; bx < BLOCKS; ++bx) {
                uint32_t tile[16];
                Tile(source, bx, by, tile);
                if (format == D3DFMT_DXT1) texload::CompressOpaqueColorBlock(tile, out);
                else texload::CompressInterpolatedAlphaBlock(tile, out);
                out += BlockBytes(format);
            }
        }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    ReportError(state, blocks, format);
}

void BM_Texload_Blit_DXT1(benchmark::State& s) { CompressThroughBlit(s, D3DFMT_DXT1); }
void BM_Texload_Blit_DXT5(benchmark::State& s) { CompressThroughBlit(s, D3DFMT_DXT5); }
void BM_Texload_Blocks_DXT1(benchmark::State& s) { CompressBlockByBlock(s, D3DFMT_DXT1); }
void BM_Texload_Blocks_DXT5(benchmark::State& s) { CompressBlockByBlock(s, D3DFMT_DXT5); }
BENCHMARK(BM_Texload_Blit_DXT1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Texload_Blit_DXT5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Texload_Blocks_DXT1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Texload_Blocks_DXT5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peers take RGBA bytes; the reordering is done once, outside the timing.
#if defined(TEXLOAD_HAVE_STB) || defined(TEXLOAD_HAVE_SQUISH)
std::vector<uint8_t> RgbaBytes(const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> rgba(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgba[4 * i + 0] = uint8_t(argb[i] >> 16);
        rgba[4 * i + 1] = uint8_t(argb[i] >> 8);
        rgba[4 * i + 2] = uint8_t(argb[i]);
        rgba[4 * i + 3] = uint8_t(argb[i] >> 24);
    }
    return rgba;
}
#endif

#if defined(TEXLOAD_HAVE_STB)
void CompressStb(benchmark::State& state, uint32_t format) {
    const std::vector<uint8_t> rgba = RgbaBytes(format == D3DFMT_DXT1 ? OpaqueImage() : Image());
    std::vector<uint8_t> blocks(size_t(BLOCKS) * BLOCKS * BlockBytes(format));
    const int alpha = format == D3DFMT_DXT1 ? 0 : 1;
    for (auto _ : state) {
        uint8_t* out = blocks.data();
        for (uint32_t by = 0; by < BLOCKS; ++by) {
            for (uint32_t bx = 0; bx < BLOCKS; ++bx) {
                uint8_t tile[64];
                for (uint32_t r = 0; r < 4; ++r)
                    std::memcpy(&tile[16 * r], &rgba[(size_t(by * 4 + r) * SIZE + bx * 4) * 4], 16);
                stb_compress_dxt_block(out, tile, alpha, STB_DXT_NORMAL);
                out += BlockBytes(format);
            }
        }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    ReportError(state, blocks, format);
}
void BM_Stb_DXT1(benchmark::State& s) { CompressStb(s, D3DFMT_DXT1); }
void BM_Stb_DXT5(benchmark::State& s) { CompressStb(s, D3DFMT_DXT5); }
BENCHMARK(BM_Stb_DXT1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stb_DXT5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if defined(TEXLOAD_HAVE_SQUISH)
void CompressSquish(benchmark::State& state, uint32_t format) {
    const std::vector<uint8_t> rgba = RgbaBytes(format == D3DFMT_DXT1 ? OpaqueImage() : Image());
    std::vector<uint8_t> blocks(size_t(BLOCKS) * BLOCKS * BlockBytes(format));
    const int flags = format == D3DFMT_DXT1 ? squish::kDxt1 : squish::kDxt5;
    for (auto _ : state) {
        squish::CompressImage(rgba.data(), int(SIZE), int(SIZE), blocks.data(), flags);
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    ReportError(state, blocks, format);
}
void BM_Squish_DXT1(benchmark::State& s) { CompressSquish(s, D3DFMT_DXT1); }
void BM_Squish_DXT5(benchmark::State& s) { CompressSquish(s, D3DFMT_DXT5); }
BENCHMARK(BM_Squish_DXT1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Squish_DXT5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
