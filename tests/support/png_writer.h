// Encodes small PNG files with libpng's writer, so decoder tests have an independent source
// of truth for every colour type, bit depth and ancillary chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texload::test {

struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    // Samples row by row, one value per sample (already in the file's bit depth), channels
    // interleaved in PNG order (grey; RGB; index; grey, alpha; RGBA).
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;  // RGB triples
    bool hasTrns = false;
    std::vector<uint8_t> trnsAlpha;  // palette images
    uint16_t trnsGray = 0;           // grey images
    uint16_t trnsRgb[3] = {0, 0, 0};  // RGB images
    double gamma = 0.0;  // written as gAMA when > 0
    bool srgb = false;   // writes an sRGB chunk (perceptual intent)
};

int ChannelsOf(int colorType);
// Encodes the image; empty string on failure.
std::string EncodePng(const PngImage& image);

}  // namespace texload::test
