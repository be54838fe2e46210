// The source images the benchmark programs share, made the same way in every program so that
// their figures speak of the same pixels, and the small pieces of setup around them.
#pragma once

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <texload/d3d8.h>
#include "pixel/blitter.h"

namespace bench {

// A photo-like size x size image: smooth colour fields with a little noise (-4 .. 3), so that
// files compress and blocks vary as they do for real pictures, not as flat colour or pure
// noise; alpha a soft round gradient. A8R8G8B8 words (bytes blue, green, red, alpha).
inline std::vector<uint32_t> MakePhoto(uint32_t size) {
    std::vector<float> across(size_t(size) * 3), down(size_t(size) * 3), diagonal(size_t(size) * 2 * 3);
    for (uint32_t i = 0; i < size; ++i) {
        const float t = float(i) / float(size);
        for (int c = 0; c < 3; ++c) {
            across[i * 3 + c] = std::sin(6.0f * t + 1.7f * float(c));
            down[i * 3 + c] = std::cos(4.0f * t + 0.9f * float(c));
        }
    }
    for (uint32_t i = 0; i < 2 * size; ++i) {
        const float t = float(i) / float(size);
        for (int c = 0; c < 3; ++c) diagonal[i * 3 + c] = std::sin(23.0f * t + 2.3f * float(c));
    }
    std::vector<uint32_t> pixels(size_t(size) * size);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            uint32_t word = 0;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = float(int(seed >> 29) - 4);  // -4 .. 3
                const float v = 128.0f + 75.0f * across[x * 3 + c] * down[y * 3 + c] +
                                35.0f * diagonal[(x + y) * 3 + c] + noise;
                const int level = std::clamp(int(std::lround(v)), 0, 255);
                word |= uint32_t(level) << (16 - 8 * c);  // red, green, blue
            }
            const float dx = float(x) / float(size) - 0.5f, dy = float(y) / float(size) - 0.4f;
            const int alpha = std::clamp(int(255.0f * std::exp(-3.0f * (dx * dx + dy * dy))), 0, 255);
            pixels[size_t(y) * size + x] = word | (uint32_t(alpha) << 24);
        }
    }
    return pixels;
}

// The same kind of colour fields as MakePhoto with stronger, seeded noise and a finer ripple,
// alpha a soft gradient with noise of its own. A8R8G8B8 words.
inline std::vector<uint32_t> MakeNoisy(uint32_t size) {
    std::vector<uint32_t> px(size_t(size) * size);
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            float fx = float(x) / size, fy = float(y) / size;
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
            for (int c = 0; c < 4; ++c) word |= uint32_t(std::lround(std::clamp(v[c], 0.0f, 255.0f))) << shift[c];
            px[size_t(y) * size + x] = word;
        }
    }
    return px;
}

// size x size words of uniform noise from seed.
inline std::vector<uint32_t> RandomWords(uint32_t size, uint32_t seed) {
    std::vector<uint32_t> pixels(size_t(size) * size);
    std::mt19937 rng(seed);
    for (uint32_t& p : pixels) p = rng();
    return pixels;
}

// A8R8G8B8 words as RGBA bytes, the layout the peers take.
inline std::vector<uint8_t> RgbaBytesOf(const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> rgba(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgba[4 * i + 0] = uint8_t(argb[i] >> 16);
        rgba[4 * i + 1] = uint8_t(argb[i] >> 8);
        rgba[4 * i + 2] = uint8_t(argb[i]);
        rgba[4 * i + 3] = uint8_t(argb[i] >> 24);
    }
    return rgba;
}

// A size x size A8R8G8B8 image in pixels, whole, as Blit takes it.
inline texload::BlitDesc ArgbDesc(std::vector<uint32_t>& pixels, uint32_t size) {
    texload::BlitDesc d{};
    d.bits = reinterpret_cast<uint8_t*>(pixels.data());
    d.format = D3DFMT_A8R8G8B8;
    d.rowPitch = size * 4;
    d.width = size;
    d.height = size;
    d.depth = 1;
    d.box = texload::BlitBox{0, 0, LONG(size), LONG(size), 0, 1};
    return d;
}

// Starts compressing width x height RGB rows at quality, libjpeg's defaults otherwise (2 x 2
// chroma, 4:2:0); the destination is set already.
inline void StartRgbJpeg(jpeg_compress_struct* cinfo, uint32_t width, uint32_t height, int quality) {
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
}

}  // namespace bench
