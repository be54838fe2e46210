/*
 * Writes one RGBA image through libpng and reports failure as a message. libpng errors leave by a
 * long jump into Write, while the file, the row pointers and the libpng structures belong to
 * WritePngFile, which cleans up on both paths.
 */
#include "png_output.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace texload::tool {
namespace {

// libpng requires that an error handler does not return; the jump lands at the setjmp in Write.
void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Warning(png_structp, png_const_charp) {}

// The guarded part: plain data only in this frame.
bool Write(png_structp png, png_infop info, FILE* file, png_bytepp rows, uint32_t width, uint32_t height) {
    // Zero on the direct call, 1 when Error jumps back here.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

std::string WritePngFile(const std::string& path, const uint8_t* rgba, uint32_t pitch, uint32_t width,
                         uint32_t height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return "cannot create " + path;
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba + size_t(y) * pitch);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Error, Warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = info && Write(png, info, file, rows.data(), width, height);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // Closing flushes buffered data, so a full disk may show up only here; the result counts as
    // part of the write.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // Removes the partial file so that a failed write leaves no broken PNG behind.
        std::remove(path.c_str());
        return "cannot write " + path;
    }
    return {};
}

}  // namespace texload::tool
