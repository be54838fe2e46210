// Block compression speed and quality: a 2048 x 2048 photo-like RGBA image (smooth gradients plus
// seeded noise, alpha a soft gradient) compressed to DXT1 and DXT5 through Blit from
// A8R8G8B8 memory into DXT memory, and block by block through the encoders alone; beside
// stb_dxt (normal mode) and libsquish (CompressImage, default cluster fit) on the same pixels in
// the same run when they are installed. Rates are megapixels per second; the rmse_* counters are
// the root-mean-square error per channel of the decoded result (all decoded by our decoders; the
// block layouts are the standard ones). libsquish parallelises CompressImage with OpenMP: run
// with OMP_NUM_THREADS=1 for a single-thread comparison.
// Before timing, every contender's blocks are checked once: the Blit path must write exactly the
// blocks the block-by-block encoders write, and each encoder's RMSE over red, green and blue (and
// alpha for DXT5) must stay under the bound stated for it below; a failed check is reported
// instead of a time and the program exits with status 1. TEXLOAD_BENCH_SMOKE=1 uses a 512 x 512
// image (with its own bounds), for a quick check that every contender still works.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/bench_images.h"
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

const uint32_t SIZE = bench::ImageSize(2048, 512);
const uint32_t BLOCKS = SIZE / 4;

// A8R8G8B8 words (bytes blue, green, red, alpha in memory).
const std::vector<uint32_t>& Image() {
    static const std::vector<uint32_t> image = bench::MakeNoisy(SIZE);
    return image;
}

uint32_t BlockBytes(uint32_t format) { return format == D3DFMT_DXT1 ? 8 : 16; }

// Gathers the 4 x 4 pixels of block (bx, by) into 16 consecutive words, row by row. Both indices
// must be below BLOCKS, as nothing is checked here. For bx 1, by 2 and r 3 the row starts at word
// 11 * 2048 + 4 = 22532.
void Tile(const std::vector<uint32_t>& image, uint32_t bx, uint32_t by, uint32_t tile[16]) {
    for (uint32_t r = 0; r < 4; ++r)
        std::memcpy(&tile[4 * r], &image[size_t(by * 4 + r) * SIZE + bx * 4], 16);
}

// Root-mean-square error per channel (blue, green, red, alpha) of the blocks decoded with our
// decoders against the source.
struct ChannelError {
    double channel[4];
};

ChannelError ErrorOf(const std::vector<uint8_t>& blocks, uint32_t format) {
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
    ChannelError e{};
    for (int c = 0; c < 4; ++c) e.channel[c] = std::sqrt(sum[c] / n);
    return e;
}

// Bounds on an encoder's error, a few per cent above what it reaches on this image, so that an
// encoder that stops doing its work fails instead of timing faster: colour is the RMSE over red,
// green and blue together, alpha the RMSE of alpha (DXT5). The blocks of the peers differ from
// ours, so each is held to its own bound against the source.
struct ErrorBound {
    double colour, alpha;
};

enum Encoder { OURS, STB, SQUISH };

ErrorBound BoundFor(Encoder encoder, uint32_t format) {
    // Measured at 2048: colour ours 4.42, stb_dxt 3.87, libsquish 3.70; DXT5 alpha ours 0.48,
    // the peers 0.20. At 512 (smoke): colour 4.82, 4.20, 4.04; alpha 0.58, 0.32, 0.32.
    //                                   DXT1 colour, DXT5 colour, DXT5 alpha
    static constexpr double FULL[3][3] = {{4.55, 4.55, 0.55},   // ours
                                          {3.98, 3.98, 0.25},   // stb_dxt
                                          {3.81, 3.81, 0.25}};  // libsquish
    static constexpr double SMOKE[3][3] = {{4.96, 4.96, 0.65}, {4.33, 4.33, 0.38}, {4.16, 4.16, 0.38}};
    const double(&row)[3] = (bench::SmokeRun() ? SMOKE : FULL)[encoder];
    return format == D3DFMT_DXT1 ? ErrorBound{row[0], 0} : ErrorBound{row[1], row[2]};
}

// Checks the blocks against the encoder's bound and sets the rmse_* counters; false, with the
// benchmark failed, when the error is above the bound.
bool CheckError(benchmark::State& state, const std::vector<uint8_t>& blocks, uint32_t format, Encoder encoder) {
    const ChannelError e = ErrorOf(blocks, format);
    state.counters["rmse_r"] = e.channel[2];
    state.counters["rmse_g"] = e.channel[1];
    state.counters["rmse_b"] = e.channel[0];
    if (format != D3DFMT_DXT1) state.counters["rmse_a"] = e.channel[3];
    const double n = double(SIZE) * SIZE;
    state.counters["MP/s"] = benchmark::Counter(n / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    const double colour = std::sqrt((e.channel[0] * e.channel[0] + e.channel[1] * e.channel[1] + e.channel[2] * e.channel[2]) / 3);
    const ErrorBound bound = BoundFor(encoder, format);
    if (!(colour <= bound.colour) || (format != D3DFMT_DXT1 && !(e.channel[3] <= bound.alpha))) {
        bench::Fail(state, "error above its bound: colour RMSE " + std::to_string(colour) + " (bound " +
                               std::to_string(bound.colour) + "), alpha " + std::to_string(e.channel[3]) + " (bound " +
                               std::to_string(bound.alpha) + ")");
        return false;
    }
    return true;
}

// DXT1 here means the opaque encoding for every peer; the image's alpha goes into DXT5 only.
std::vector<uint32_t> OpaqueImage() {
    // A copy, since the shared image must keep its alpha for the DXT5 runs.
    std::vector<uint32_t> px = Image();
    // Colour bits stay as they are. DXT1 has at most one bit of alpha, so the soft gradient could
    // not be kept in it.
    for (uint32_t& p : px) p |= 0xFF000000u;
    return px;
}

using Encode = std::function<bool(uint8_t* blocks)>;

// Encodes once and checks the blocks (against `same` too when given: the blocks another path
// must equal byte for byte), then times the encoding alone.
void Run(benchmark::State& state, uint32_t format, Encoder encoder, const Encode& encode, const Encode& same = {}) {
    std::vector<uint8_t> blocks(size_t(BLOCKS) * BLOCKS * BlockBytes(format));
    if (!encode(blocks.data())) {
        bench::Fail(state, "encoding failed");
        return;
    }
    if (same) {
        std::vector<uint8_t> expected(blocks.size());
        if (!same(expected.data())) {
            bench::Fail(state, "encoding failed");
            return;
        }
        const size_t pitch = size_t(BLOCKS) * BlockBytes(format);
        const std::string difference = bench::FirstDifference(blocks.data(), pitch, expected.data(), pitch, pitch, BLOCKS);
        if (!difference.empty()) {
            bench::Fail(state, "Blit and the block encoders differ at block " + difference);
            return;
        }
    }
    if (!CheckError(state, blocks, format, encoder)) return;
    for (auto _ : state) {
        if (!encode(blocks.data())) {
            bench::Fail(state, "encoding failed");
            return;
        }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
}

const std::vector<uint32_t>& Source(uint32_t format) {
    static const std::vector<uint32_t> opaque = OpaqueImage();
    return format == D3DFMT_DXT1 ? opaque : Image();
}

bool BlitInto(uint32_t format, uint8_t* blocks) {
    const std::vector<uint32_t>& source = Source(format);
    texload::BlitDesc src{};
    src.bits = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(source.data()));  // only read
    src.format = D3DFMT_A8R8G8B8;
    src.rowPitch = SIZE * 4;
    src.width = src.height = SIZE;
    src.depth = 1;
    src.box = texload::BlitBox{0, 0, LONG(SIZE), LONG(SIZE), 0, 1};
    texload::BlitDesc dst = src;
    dst.bits = blocks;
    dst.format = format;
    dst.rowPitch = BLOCKS * BlockBytes(format);
    return texload::Blit(texload::ConversionJob{dst, src, texload::ParseFilter(texload::FILTER_NONE), texload::DxtCodecs()}) == S_OK;
}

bool BlockByBlock(uint32_t format, uint8_t* out) {
    const std::vector<uint32_t>& source = Source(format);
    for (uint32_t by = 0; by < BLOCKS; ++by) {
        for (uint32_t bx = 0; bx < BLOCKS; ++bx) {
            uint32_t tile[16];
            Tile(source, bx, by, tile);
            if (format == D3DFMT_DXT1) texload::CompressOpaqueColorBlock(tile, out);
            else texload::CompressInterpolatedAlphaBlock(tile, out);
            out += BlockBytes(format);
        }
    }
    return true;
}

// The Blit path must write exactly the blocks of the block-by-block encoders.
void CompressThroughBlit(benchmark::State& state, uint32_t format) {
    Run(state, format, OURS, [&](uint8_t* b) { return BlitInto(format, b); },
        [&](uint8_t* b) { return BlockByBlock(format, b); });
}

void CompressBlockByBlock(benchmark::State& state, uint32_t format) {
    Run(state, format, OURS, [&](uint8_t* b) { return BlockByBlock(format, b); });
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
const std::vector<uint8_t>& RgbaBytes(uint32_t format) {
    static std::vector<uint8_t> cache[2];
    std::vector<uint8_t>& rgba = cache[format == D3DFMT_DXT1 ? 0 : 1];
    if (rgba.empty()) rgba = bench::RgbaBytesOf(Source(format));
    return rgba;
}
#endif

#if defined(TEXLOAD_HAVE_STB)
void CompressStb(benchmark::State& state, uint32_t format) {
    const std::vector<uint8_t>& rgba = RgbaBytes(format);
    const int alpha = format == D3DFMT_DXT1 ? 0 : 1;
    Run(state, format, STB, [&](uint8_t* out) {
        for (uint32_t by = 0; by < BLOCKS; ++by) {
            for (uint32_t bx = 0; bx < BLOCKS; ++bx) {
                uint8_t tile[64];
                for (uint32_t r = 0; r < 4; ++r)
                    std::memcpy(&tile[16 * r], &rgba[(size_t(by * 4 + r) * SIZE + bx * 4) * 4], 16);
                stb_compress_dxt_block(out, tile, alpha, STB_DXT_NORMAL);
                out += BlockBytes(format);
            }
        }
        return true;
    });
}
void BM_Stb_DXT1(benchmark::State& s) { CompressStb(s, D3DFMT_DXT1); }
void BM_Stb_DXT5(benchmark::State& s) { CompressStb(s, D3DFMT_DXT5); }
BENCHMARK(BM_Stb_DXT1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stb_DXT5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if defined(TEXLOAD_HAVE_SQUISH)
void CompressSquish(benchmark::State& state, uint32_t format) {
    const std::vector<uint8_t>& rgba = RgbaBytes(format);
    const int flags = format == D3DFMT_DXT1 ? squish::kDxt1 : squish::kDxt5;
    Run(state, format, SQUISH, [&](uint8_t* out) {
        squish::CompressImage(rgba.data(), int(SIZE), int(SIZE), out, flags);
        return true;
    });
}
void BM_Squish_DXT1(benchmark::State& s) { CompressSquish(s, D3DFMT_DXT1); }
void BM_Squish_DXT5(benchmark::State& s) { CompressSquish(s, D3DFMT_DXT5); }
BENCHMARK(BM_Squish_DXT1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Squish_DXT5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
