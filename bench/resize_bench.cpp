// Resampling speed: a 2048 x 2048 A8R8G8B8 image reduced to 1000 x 1000 through Blit
// with the tent and the linear filter, beside stb_image_resize doing the same reduction of the
// same RGBA bytes with its triangle filter in the same run (when stb is installed).
// Rates are megapixels of source per second. Before timing, the tent and stb_image_resize's
// triangle (whose weights and rounding differ from ours) must agree within a stated mean
// difference, and the linear reduction must keep the mean of each channel; a failed check is
// reported instead of a time and the program exits with status 1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <random>
#include <vector>

#include "bench/bench_check.h"
#include "bench/bench_images.h"
#include <texload/d3d8.h>
#include "pixel/blitter.h"

#if defined(TEXLOAD_HAVE_STB)
#include <stb/stb_image_resize.h>
#endif

namespace {

constexpr uint32_t SOURCE_SIZE = 2048;
constexpr uint32_t DEST_SIZE = 1000;

std::vector<uint32_t> MakeSource() { return bench::RandomWords(SOURCE_SIZE, 12345); }

void SetRate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(double(SOURCE_SIZE) * SOURCE_SIZE / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

bool Resize(std::vector<uint32_t>& source, std::vector<uint32_t>& dest, uint32_t filter) {
    texload::BlitDesc sd = bench::ArgbDesc(source, SOURCE_SIZE), dd = bench::ArgbDesc(dest, DEST_SIZE);
    return texload::Blit(texload::ConversionJob{dd, sd, texload::ParseFilter(filter), {}}) == S_OK;
}

#if defined(TEXLOAD_HAVE_STB)
bool ResizeWithStb(const std::vector<uint32_t>& source, std::vector<uint32_t>& dest) {
    return stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(source.data()), SOURCE_SIZE, SOURCE_SIZE,
                                      SOURCE_SIZE * 4, reinterpret_cast<unsigned char*>(dest.data()), DEST_SIZE,
                                      DEST_SIZE, DEST_SIZE * 4, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_WRAP,
                                      STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr) != 0;
}

// The two filters weigh the source by different rules (their supports differ) and round
// differently, which on pure noise leaves a mean difference of about 5 over all four channels;
// a filter that skips pixels, mixes channels or drops weights is far beyond this bound.
constexpr double TENT_MEAN_ABS_BOUND = 6.0;
#endif

// The source is noise, uniform in every channel; a reduction that keeps brightness keeps each
// channel's mean within this of the source's (0.06 the largest drift measured).
constexpr double CHANNEL_MEAN_BOUND = 0.25;

double ChannelMean(const std::vector<uint32_t>& pixels, int channel) {
    double sum = 0;
    for (uint32_t p : pixels) sum += (p >> (8 * channel)) & 0xFF;
    return sum / double(pixels.size());
}

// "" when the filter's output is what it should be (see the bounds above), else what is wrong.
std::string Check(uint32_t filter) {
    std::vector<uint32_t> source = MakeSource();
    std::vector<uint32_t> ours(size_t(DEST_SIZE) * DEST_SIZE);
    if (!Resize(source, ours, filter)) return "Blit failed";
    for (int c = 0; c < 4; ++c) {
        const double drift = std::fabs(ChannelMean(ours, c) - ChannelMean(source, c));
        if (drift > CHANNEL_MEAN_BOUND) return "channel " + std::to_string(c) + " mean moved by " + std::to_string(drift);
    }
#if defined(TEXLOAD_HAVE_STB)
    if (filter == texload::FILTER_TRIANGLE) {
        std::vector<uint32_t> theirs(ours.size());
        if (!ResizeWithStb(source, theirs)) return "stbir_resize_uint8_generic failed";
        static constexpr int SAME_ORDER[4] = {0, 1, 2, 3};
        const bench::SampleError e = bench::CompareSamples(reinterpret_cast<const uint8_t*>(ours.data()), 4, SAME_ORDER,
                                                           reinterpret_cast<const uint8_t*>(theirs.data()), 4,
                                                           SAME_ORDER, 4, ours.size());
        if (e.meanAbs > TENT_MEAN_ABS_BOUND) return "tent and stb_image_resize differ beyond the bound: " + bench::Describe(e);
    }
#endif
    return {};
}

bool Checked(benchmark::State& state, uint32_t filter) {
    static const std::string tent = Check(texload::FILTER_TRIANGLE);
    static const std::string linear = Check(texload::FILTER_LINEAR);
    const std::string& problem = filter == texload::FILTER_TRIANGLE ? tent : linear;
    if (problem.empty()) return true;
    bench::Fail(state, "check failed: " + problem);
    return false;
}

void ResizeThroughBlit(benchmark::State& state, uint32_t filter) {
    if (!Checked(state, filter)) return;
    std::vector<uint32_t> source = MakeSource();
    std::vector<uint32_t> dest(size_t(DEST_SIZE) * DEST_SIZE);
    for (auto _ : state) {
        if (!Resize(source, dest, filter)) {
            bench::Fail(state, "Blit failed");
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
    if (!Checked(state, texload::FILTER_TRIANGLE)) return;
    std::vector<uint32_t> source = MakeSource();
    std::vector<uint32_t> dest(size_t(DEST_SIZE) * DEST_SIZE);
    for (auto _ : state) {
        if (!ResizeWithStb(source, dest)) {
            bench::Fail(state, "stbir_resize_uint8_generic failed");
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

int main(int argc, char** argv) { return bench::Main(argc, argv); }
