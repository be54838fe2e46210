// Small image files written by the tests themselves: PNG through libpng's writer, and BMP and
// DDS byte by byte, each with the pixels it holds as A8R8G8B8 values for checking.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/png_writer.h"

namespace texload::test {

inline void Put32(std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*s)[at + i] = char(v >> (8 * i));
}

// An 8-bit RGBA (or RGB) PNG of random pixels; argb receives them as A8R8G8B8 values.
inline std::string RandomPng(uint32_t w, uint32_t h, uint32_t seed, bool alpha, std::vector<uint32_t>* argb) {
    std::mt19937 rng(seed);
    PngImage image;
    image.width = w;
    image.height = h;
    image.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    argb->clear();
    for (uint32_t i = 0; i < w * h; ++i) {
        const uint32_t v = rng();
        const uint32_t a = alpha ? v >> 24 : 0xFF, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        image.samples.insert(image.samples.end(), {uint16_t(r), uint16_t(g), uint16_t(b)});
        if (alpha) image.samples.push_back(uint16_t(a));
        argb->push_back(a << 24 | r << 16 | g << 8 | b);
    }
    return EncodePng(image);
}

// A palette PNG: rgb triples, optional tRNS alphas, one index per pixel.
inline std::string PalettePng(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& trns,
                              const std::vector<uint8_t>& indices) {
    PngImage image;
    image.width = w;
    image.height = h;
    image.colorType = PNG_COLOR_TYPE_PALETTE;
    image.palette = rgb;
    image.hasTrns = !trns.empty();
    image.trnsAlpha = trns;
    for (uint8_t i : indices) image.samples.push_back(i);
    return EncodePng(image);
}

inline std::string GreyPng(uint32_t w, uint32_t h, const std::vector<uint8_t>& values) {
    PngImage image;
    image.width = w;
    image.height = h;
    image.colorType = PNG_COLOR_TYPE_GRAY;
    for (uint8_t v : values) image.samples.push_back(v);
    return EncodePng(image);
}

// A 24-bit bottom-up BMP of the given X8R8G8B8 pixels (top row first).
inline std::string Bmp24(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels) {
    const uint32_t pitch = (w * 3 + 3) & ~3u;
    std::string file(54 + size_t(pitch) * h, '\0');
    file[0] = 'B';
    file[1] = 'M';
    Put32(&file, 2, uint32_t(file.size()));
    Put32(&file, 10, 54);
    Put32(&file, 14, 40);
    Put32(&file, 18, w);
    Put32(&file, 22, h);
    file[26] = 1;
    file[28] = 24;
    Put32(&file, 34, pitch * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = pixels[y * w + x];
            const size_t at = 54 + size_t(h - 1 - y) * pitch + x * 3;
            file[at] = char(p);
            file[at + 1] = char(p >> 8);
            file[at + 2] = char(p >> 16);
        }
    return file;
}

// A DDS file of a packed RGB format, its faces' levels given as raw bytes in file order.
struct DdsLayout {
    uint32_t flags;  // 0x40 RGB, 0x41 RGB with alpha
    uint32_t bits;
    uint32_t red, green, blue, alpha;
};
constexpr DdsLayout DDS_A8R8G8B8{0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr DdsLayout DDS_R5G6B5{0x40, 16, 0xF800, 0x7E0, 0x1F, 0};
constexpr DdsLayout DDS_X1R5G5B5{0x40, 16, 0x7C00, 0x3E0, 0x1F, 0};

inline std::string Dds(const DdsLayout& layout, uint32_t w, uint32_t h, uint32_t levels, bool cube,
                       const std::vector<std::string>& data) {
    std::string file(128, '\0');
    file.replace(0, 4, "DDS ");
    Put32(&file, 4, 124);
    Put32(&file, 8, 0x0002100F);  // caps, height, width, pitch, pixel format, mip count
    Put32(&file, 12, h);
    Put32(&file, 16, w);
    Put32(&file, 20, w * layout.bits / 8);
    Put32(&file, 28, levels);
    Put32(&file, 76, 32);
    Put32(&file, 80, layout.flags);
    Put32(&file, 88, layout.bits);
    Put32(&file, 92, layout.red);
    Put32(&file, 96, layout.green);
    Put32(&file, 100, layout.blue);
    Put32(&file, 104, layout.alpha);
    Put32(&file, 108, 0x401008);  // texture, mipmap, complex
    Put32(&file, 112, cube ? 0xFE00 : 0);
    for (const std::string& d : data) file += d;
    return file;
}

}  // namespace texload::test
