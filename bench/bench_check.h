// What the benchmark programs share besides their yardsticks: checks that an output equals its
// yardstick's (or stays within a bound) before anything is timed, failing loudly when it does
// not, and the smaller images of a smoke run.
//
// A failed check marks the benchmark with SkipWithError, so it is reported and not timed, and
// makes the program exit with status 1 (bench::Main), so a script running it notices.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// TEXLOAD_BENCH_SMOKE set to anything but "" or "0": the run only proves that every benchmark
// still builds, runs and passes its checks, so the programs may use smaller images. Its figures
// mean nothing.
inline bool SmokeRun() {
    static const bool smoke = [] {
        const char* value = std::getenv("TEXLOAD_BENCH_SMOKE");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return smoke;
}

inline uint32_t ImageSize(uint32_t full, uint32_t smoke) { return SmokeRun() ? smoke : full; }

inline bool& CheckFailed() {
    static bool failed = false;
    return failed;
}

inline void Fail(benchmark::State& state, const std::string& why) {
    CheckFailed() = true;
    state.SkipWithError(why.c_str());
}

// "" when the two images hold the same bytes in every row, else where they first differ.
inline std::string FirstDifference(const uint8_t* ours, size_t oursPitch, const uint8_t* theirs, size_t theirsPitch,
                                   size_t rowBytes, size_t rows) {
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* a = ours + y * oursPitch;
        const uint8_t* b = theirs + y * theirsPitch;
        if (std::memcmp(a, b, rowBytes) == 0) continue;
        size_t x = 0;
        while (a[x] == b[x]) ++x;
        return "row " + std::to_string(y) + " byte " + std::to_string(x) + ": ours " + std::to_string(a[x]) +
               ", yardstick " + std::to_string(b[x]);
    }
    return {};
}

// Error of 8-bit samples against a reference: the mean absolute difference, the largest one and
// the PSNR over every sample compared.
struct SampleError {
    double meanAbs = 0;
    int largest = 0;
    double psnr = 99;
};

// Compares `channels` samples of every pixel: channel c of `test` at test[pixel * testStep +
// testOrder[c]], of the reference at reference[pixel * referenceStep + referenceOrder[c]], so
// that images with the channels in different orders compare channel by channel.
inline SampleError CompareSamples(const uint8_t* test, size_t testStep, const int* testOrder, const uint8_t* reference,
                                  size_t referenceStep, const int* referenceOrder, int channels, size_t pixels) {
    double sumAbs = 0, sumSquares = 0;
    SampleError e;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < channels; ++c) {
            const int d = int(test[i * testStep + size_t(testOrder[c])]) - int(reference[i * referenceStep + size_t(referenceOrder[c])]);
            const int a = d < 0 ? -d : d;
            sumAbs += a;
            sumSquares += double(d) * d;
            if (a > e.largest) e.largest = a;
        }
    }
    const double n = double(pixels) * channels;
    e.meanAbs = n > 0 ? sumAbs / n : 0;
    const double mse = n > 0 ? sumSquares / n : 0;
    e.psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    return e;
}

inline std::string Describe(const SampleError& e) {
    char text[96];
    std::snprintf(text, sizeof text, "mean |d| %.3f, largest %d, PSNR %.2f dB", e.meanAbs, e.largest, e.psnr);
    return text;
}

// The programs' main: as BENCHMARK_MAIN, and a non-zero status when any check failed.
// `defaultMinTime` (seconds, 0 for the library's default) applies unless the command line sets
// --benchmark_min_time itself; `after` runs once the benchmarks are done.
inline int Main(int argc, char** argv, double defaultMinTime = 0, void (*after)() = nullptr) {
    std::vector<char*> args(argv, argv + argc);
    std::string minTime = "--benchmark_min_time=" + std::to_string(defaultMinTime);
    if (defaultMinTime > 0 && argc > 0) args.insert(args.begin() + 1, minTime.data());  // later flags override it
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (after) after();
    return CheckFailed() ? 1 : 0;
}

}  // namespace bench
