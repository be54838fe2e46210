// The cost of filtering in linear light: a 2048 x 2048 A8R8G8B8 image halved with the box
// filter (as stored: the integer reducer; dithered: the float path; in linear light: decode,
// float average, encode) and
// reduced to 1000 x 1000 with the tent filter, each with and without the option. Before timing,
// the linear-light box result is checked against a double-precision evaluation (decode the
// four samples with the sRGB curve, average, encode, round), to within one level.
// Rates are megapixels of source per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_images.h"
#include <texload/d3d8.h>
#include "pixel/blitter.h"

namespace {

constexpr uint32_t SOURCE_SIZE = 2048;

std::vector<uint32_t> MakeSource() { return bench::RandomWords(SOURCE_SIZE, 12345); }

HRESULT Run(std::vector<uint32_t>& source, std::vector<uint32_t>& dest, uint32_t destSize, uint32_t filter,
            bool linearLight) {
    texload::BlitDesc sd = bench::ArgbDesc(source, SOURCE_SIZE), dd = bench::ArgbDesc(dest, destSize);
    texload::ConversionFilter f = texload::ParseFilter(filter);
    f.linearLight = linearLight;
    return texload::Blit(texload::ConversionJob{dd, sd, f, {}});
}

double Decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double Encode(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }

// The linear-light box halving of source, to within one level per channel.
bool MatchesReference(const std::vector<uint32_t>& source, const std::vector<uint32_t>& dest) {
    const uint32_t half = SOURCE_SIZE / 2;
    for (uint32_t y = 0; y < half; ++y) {
        for (uint32_t x = 0; x < half; ++x) {
            const uint32_t p[4] = {source[size_t(2 * y) * SOURCE_SIZE + 2 * x],
                                   source[size_t(2 * y) * SOURCE_SIZE + 2 * x + 1],
                                   source[size_t(2 * y + 1) * SOURCE_SIZE + 2 * x],
                                   source[size_t(2 * y + 1) * SOURCE_SIZE + 2 * x + 1]};
            for (int shift = 0; shift < 32; shift += 8) {
                double sum = 0.0;
                for (uint32_t v : p) {
                    const double s = ((v >> shift) & 0xFF) / 255.0;
                    sum += shift == 24 ? s : Decode(s);
                }
                const double expected = 255.0 * (shift == 24 ? sum / 4 : Encode(sum / 4));
                const double got = (dest[size_t(y) * half + x] >> shift) & 0xFF;
                if (std::fabs(got - expected) > 1.0) return false;
            }
        }
    }
    return true;
}

void Resize(benchmark::State& state, uint32_t filter, uint32_t destSize, bool linearLight) {
    std::vector<uint32_t> source = MakeSource();
    std::vector<uint32_t> dest(size_t(destSize) * destSize);
    if (Run(source, dest, destSize, filter, linearLight) != S_OK) {
        state.SkipWithError("Blit failed");
        return;
    }
    if (linearLight && filter == texload::FILTER_BOX && !MatchesReference(source, dest)) {
        state.SkipWithError("linear-light box result differs from the reference");
        return;
    }
    for (auto _ : state) {
        if (Run(source, dest, destSize, filter, linearLight) != S_OK) {
            state.SkipWithError("Blit failed");
            break;
        }
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(double(SOURCE_SIZE) * SOURCE_SIZE / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK_CAPTURE(Resize, box_half_as_stored, texload::FILTER_BOX, SOURCE_SIZE / 2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Resize, box_half_dithered_float_path, texload::FILTER_BOX | texload::FILTER_DITHER, SOURCE_SIZE / 2, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Resize, box_half_linear_light, texload::FILTER_BOX, SOURCE_SIZE / 2, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Resize, tent_1000_as_stored, texload::FILTER_TRIANGLE, 1000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Resize, tent_1000_linear_light, texload::FILTER_TRIANGLE, 1000, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
