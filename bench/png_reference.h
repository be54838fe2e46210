// libpng decoding a PNG file held in memory, alone: the yardstick the texture loads are measured
// beside. Shared by the benchmark programs.
#pragma once

#include <png.h>

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

struct PngSource {
    const uint8_t* data;
    size_t size, position;
};

inline void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->position) png_error(png, "truncated");
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

// libpng alone, asked for the layout our texture's top level takes: blue first, and for RGB a
// filler byte after the colour. The pixels go to fresh memory, freed after, as any decoder
// that hands out an image must do. With `keep`, the decoded rows (4 bytes a pixel, no padding)
// are copied there before the memory is freed, for the checks made before timing.
inline bool DecodeWithLibpng(const std::string& file, std::vector<uint8_t>* keep = nullptr) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource source{reinterpret_cast<const uint8_t*>(file.data()), file.size(), 0};
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(pixels);
        std::free(rows);
        return false;
    }
    png_set_read_fn(png, &source, ReadPngBytes);
    png_read_info(png, info);
    png_set_bgr(png);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const size_t pitch = png_get_rowbytes(png, info);
    const uint32_t height = png_get_image_height(png, info);
    pixels = static_cast<uint8_t*>(std::malloc(pitch * height));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!pixels || !rows) png_error(png, "out of memory");
    for (uint32_t y = 0; y < height; ++y) rows[y] = pixels + y * pitch;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels[0]);
    if (keep) keep->assign(pixels, pixels + pitch * height);
    std::free(pixels);
    std::free(rows);
    return true;
}

}  // namespace bench
