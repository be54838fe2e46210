/*
 * Decodes two images to 8-bit four-channel pixels, measures how far apart they are and prints the
 * figures to standard output as "key: value" lines. A single pass over the pixels gathers squared
 * and largest differences per channel, and RMSE and PSNR are worked out from those sums
 * afterwards. The same pass fills an optional difference image, written only after the figures are
 * out. Failures and warnings go to stderr, so standard output holds nothing but results.
 */
#include "compare.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "conversion.h"
#include "png_output.h"
#include "messages.h"

namespace texload::tool {
namespace {

constexpr int CHANNELS = 4;
const char* const CHANNEL_NAMES[CHANNELS] = {"r", "g", "b", "a"};

// Running sums in output order (r, g, b, a). They are kept as squares, not roots, so that the
// channels can be pooled exactly into one overall RMSE.
struct Differences {
    double squared[CHANNELS] = {};
    int largest[CHANNELS] = {};
    uint64_t pixels = 0;
};

// PSNR in decibels for 8-bit samples; infinite for equal images.
double Psnr(double rmse) { return rmse == 0 ? INFINITY : 20.0 * std::log10(255.0 / rmse); }

// Infinity is spelled out here so that equal images give a fixed "inf" rather than whatever printf
// makes of it.
void PrintNumber(const char* key, double value) {
    if (std::isinf(value)) {
        std::printf("%s: inf\n", key);
    } else {
        std::printf("%s: %.6f\n", key, value);
    }
}

}  // namespace

int RunCompare(const Options& o) {
    PlainImage images[2];
    for (int i = 0; i < 2; ++i) {
        Input input;
        HRESULT hr = OpenInput(o.inputs[i], &input);
        // Fresh for each input, so the second image's warnings or failure reason never include the
        // first's.
        LoadReport report;
        if (SUCCEEDED(hr)) hr = DecodeInput(input, D3DFMT_A8R8G8B8, &images[i], &report, o);
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s\n", FailureLine(o.inputs[i], ReasonOf(report, hr), hr).c_str());
            return EXIT_INPUT;
        }
        if (!o.quiet) {
            for (const std::string& line : WarningLines(o.inputs[i], report)) std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    const PlainLevel& a = *images[0].Level(0, 0);
    const PlainLevel& b = *images[1].Level(0, 0);
    if (a.width != b.width || a.height != b.height) {
        const std::string reason = "the images differ in size: " + std::to_string(a.width) + "x" +
                                   std::to_string(a.height) + " against " + std::to_string(b.width) + "x" +
                                   std::to_string(b.height);
        std::fprintf(stderr, "%s\n", FailureLine(o.inputs[1], reason, E_INVALIDARG).c_str());
        return EXIT_INPUT;
    }

    // A8R8G8B8 in memory is blue, green, red, alpha; channel c of the output is byte ORDER[c].
    static const int ORDER[CHANNELS] = {2, 1, 0, 3};
    Differences d;
    d.pixels = uint64_t(a.width) * a.height;
    const bool wantDiff = !o.diffOutput.empty();
    std::vector<uint8_t> diff(wantDiff ? size_t(a.width) * a.height * 4 : 0);
    for (uint32_t y = 0; y < a.height; ++y) {
        // Source rows are stepped by pitch, which may exceed width * 4, while diff is packed
        // without gaps.
        const uint8_t* rowA = a.bits + size_t(y) * a.pitch;
        const uint8_t* rowB = b.bits + size_t(y) * b.pitch;
        for (uint32_t x = 0; x < a.width; ++x) {
            for (int c = 0; c < CHANNELS; ++c) {
                const int delta = std::abs(int(rowA[4 * x + ORDER[c]]) - int(rowB[4 * x + ORDER[c]]));
                d.squared[c] += double(delta) * delta;
                if (delta > d.largest[c]) d.largest[c] = delta;
                // The difference image shows colour differences opaque, so alpha is 255 there.
                if (wantDiff) diff[(size_t(y) * a.width + x) * 4 + c] = c == 3 ? 255 : uint8_t(delta);
            }
        }
    }

    std::printf("width: %u\nheight: %u\n", a.width, a.height);
    double total = 0;
    int largest = 0;
    char key[32];
    for (int c = 0; c < CHANNELS; ++c) {
        const double rmse = d.pixels ? std::sqrt(d.squared[c] / double(d.pixels)) : 0;
        std::snprintf(key, sizeof key, "rmse.%s", CHANNEL_NAMES[c]);
        PrintNumber(key, rmse);
        total += d.squared[c];
        if (d.largest[c] > largest) largest = d.largest[c];
    }
    // Pools the squares of all four channels; it is not the mean of the channel values. One pixel
    // differing by 10 in red alone gives rmse.r 10, but rmse sqrt(100 / 4) = 5 and psnr 20 *
    // log10(255 / 5), about 34.15.
    const double rmse = d.pixels ? std::sqrt(total / double(d.pixels * CHANNELS)) : 0;
    PrintNumber("rmse", rmse);
    for (int c = 0; c < CHANNELS; ++c) {
        std::snprintf(key, sizeof key, "psnr.%s", CHANNEL_NAMES[c]);
        PrintNumber(key, Psnr(d.pixels ? std::sqrt(d.squared[c] / double(d.pixels)) : 0));
    }
    PrintNumber("psnr", Psnr(rmse));
    for (int c = 0; c < CHANNELS; ++c) std::printf("max.%s: %d\n", CHANNEL_NAMES[c], d.largest[c]);
    std::printf("max: %d\n", largest);
    std::fflush(stdout);

    if (wantDiff) {
        // |A - B| as A8R8G8B8 in memory (blue, green, red, alpha), as the PNG writer takes it.
        for (size_t i = 0; i + 3 < diff.size(); i += 4) std::swap(diff[i], diff[i + 2]);
        const Outcome written = WritePngPixels(o.diffOutput, diff.data(), a.width * 4, a.width, a.height,
                                               D3DFMT_A8R8G8B8, o);
        if (written.Failed()) {
            std::fprintf(stderr, "%s\n", FailureLine(o.diffOutput, written.message, written.hr).c_str());
            // Returns before the threshold test, so a failed write decides the exit status even
            // when the RMSE is also too high.
            return EXIT_OUTPUT;
        }
    }
    // A negative maxRmse turns the test off; an RMSE equal to the limit passes.
    if (o.maxRmse >= 0 && rmse > o.maxRmse) {
        std::fprintf(stderr, "texload: RMSE %.6f is above --max-rmse %g\n", rmse, o.maxRmse);
        return EXIT_SOME_FAILED;
    }
    return EXIT_OK;
}

}  // namespace texload::tool
