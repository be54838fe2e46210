/*
 * EncodePng packs every row first, because png_write_image takes pointers to the whole image at
 * once. Write then hands those rows to libpng, whose output goes through the Append callback into
 * the result string. A libpng error jumps back into Write, which frees the libpng structs and
 * returns false.
 */
#include "support/png_writer.h"

#include <png.h>

#include <csetjmp>

namespace texload::test {

int ChannelsOf(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        // Grey and palette images both have one sample per pixel.
        default: return 1;
    }
}

namespace {

void Append(png_structp png, png_bytep data, size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), size);
}
// Passed because libpng's default flush would treat the I/O pointer as a FILE*, and here it is a
// string.
void Flush(png_structp) {}

// Packs one row of samples into PNG's bit layout (big-endian, most significant bits first).
std::vector<uint8_t> PackRow(const PngImage& image, uint32_t y) {
    // image.samples must hold height times this many values; the length is not checked.
    const size_t perRow = size_t(image.width) * ChannelsOf(image.colorType);
    const uint16_t* s = image.samples.data() + y * perRow;
    std::vector<uint8_t> row;
    if (image.bitDepth == 16) {
        for (size_t i = 0; i < perRow; ++i) {
            row.push_back(uint8_t(s[i] >> 8));
            row.push_back(uint8_t(s[i]));
        }
    } else if (image.bitDepth == 8) {
        for (size_t i = 0; i < perRow; ++i) row.push_back(uint8_t(s[i]));
    } else {
        const int perByte = 8 / image.bitDepth;
        // Rounds up to whole bytes: 11 samples of 1 bit need 2.
        row.assign((perRow + perByte - 1) / perByte, 0);
        for (size_t i = 0; i < perRow; ++i) {
            // At 4 bits the shifts are 4, then 0; at 2 bits they are 6, 4, 2, 0. A sample wider
            // than bitDepth would spill into its neighbour's bits.
            int shift = 8 - image.bitDepth * int(i % perByte + 1);
            row[i / perByte] |= uint8_t(s[i] << shift);
        }
    }
    return row;
}

bool Write(const PngImage& image, std::vector<std::vector<uint8_t>>& rows, std::string* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is also null when png could not be created, so this test covers both failures.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, Append, Flush);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // An incomplete triple at the end of the palette is ignored.
    for (size_t i = 0; i + 2 < image.palette.size(); i += 3) {
        palette.push_back(png_color{image.palette[i], image.palette[i + 1], image.palette[i + 2]});
    }
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (image.hasTrns) {
        png_color_16 color{};
        color.gray = image.trnsGray;
        color.red = image.trnsRgb[0];
        color.green = image.trnsRgb[1];
        color.blue = image.trnsRgb[2];
        // Both forms are passed and the image's colour type decides which is written: the alpha
        // list for palettes, gray for grey images, the three components for RGB.
        png_set_tRNS(png, info, image.trnsAlpha.empty() ? nullptr : image.trnsAlpha.data(),
                     int(image.trnsAlpha.size()), &color);
    }
    if (image.gamma > 0) png_set_gAMA(png, info, image.gamma);
    if (image.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Writes the chunks set above, so the palette, tRNS, gAMA and sRGB calls have to come before
    // it.
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string EncodePng(const PngImage& image) {
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < image.height; ++y) rows.push_back(PackRow(image, y));
    std::string out;
    // On failure out may hold the start of a file, so it is dropped for an empty string.
    if (!Write(image, rows, &out)) return {};
    return out;
}

}  // namespace texload::test
