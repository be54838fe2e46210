// Checks one record of a successful decode against the decoders' contract, reading every byte
// of its rows and palette so that a sanitizer or valgrind sees any row outside its memory. Shared
// by the reliability sweeps and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <texload/d3d8types.h>
#include "decode/decoded_image.h"
#include "pixel/format_table.h"

namespace texload::test {

inline volatile uint32_t recordReadSink;  // keeps the reads from being optimised away

// Bytes per pixel of the formats the decoders produce (per 4x4 block for DXT, per pair of
// pixels for YUV); 0 for any other.
inline uint32_t DecodedUnitBytes(uint32_t format) {
    switch (format) {
        case D3DFMT_P8:
        case D3DFMT_L8:
        case D3DFMT_A8:
        case D3DFMT_A4L4:
        case D3DFMT_R3G3B2: return 1;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A8L8:
        case D3DFMT_V8U8:
        case D3DFMT_L6V5U5: return 2;
        case D3DFMT_R8G8B8: return 3;
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8L8V8U8:
        case D3DFMT_Q8W8V8U8:
        case D3DFMT_V16U16:
        case D3DFMT_W11V11U10:
        case D3DFMT_UYVY:
        case D3DFMT_YUY2: return 4;
        case D3DFMT_DXT1: return 8;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return 16;
        default: return 0;
    }
}

// "" when the record keeps the contract, else what it breaks. file and size are the decoder's
// input: rows the record does not own must lie inside it.
inline std::string CheckDecodedRecord(const DecodedImage& image, const uint8_t* file, size_t size) {
    const uint32_t unit = DecodedUnitBytes(image.format);
    if (unit == 0) return "format " + std::to_string(image.format) + " is not one a decoder produces";
    if (image.rect.left != 0 || image.rect.top != 0 || image.rect.right < 0 || image.rect.bottom < 0)
        return "rectangle is not (0, 0, width, height)";
    // A level of no pixels (a DDS header may declare one; the front end refuses it later) has
    // no rows to check.
    if (image.rect.right == 0 || image.rect.bottom == 0) return "";
    if (!image.bits) return "no pixels";
    const bool blocks = IsDxtFormat(image.format);
    const uint64_t columns = blocks                        ? (uint64_t(image.rect.right) + 3) / 4
                             : IsYuvFormat(image.format) ? (uint64_t(image.rect.right) + 1) / 2
                                                         : uint64_t(image.rect.right);
    const uint64_t rows = blocks ? (uint64_t(image.rect.bottom) + 3) / 4 : uint64_t(image.rect.bottom);
    const uint64_t rowBytes = columns * unit;
    if (image.rowPitch < rowBytes) return "row pitch shorter than a row";
    // A volume level's slices follow one another slicePitch bytes apart.
    const uint64_t slices = image.depth;
    if (slices == 0) return "no slices";
    if (slices > 1 && image.slicePitch < (rows - 1) * image.rowPitch + rowBytes) return "slices overlap";
    const uint64_t span = (slices - 1) * image.slicePitch + (rows - 1) * image.rowPitch + rowBytes;
    if (!image.ownsBits) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(file);
        const uintptr_t at = reinterpret_cast<uintptr_t>(image.bits);
        if (at < start || at - start > size) return "rows in neither the record nor the file image";
        if (span > size - (at - start)) return "rows run past the file image";
    }
    if ((image.format == D3DFMT_P8) != (image.palette != nullptr)) return "palette not exactly for P8";
    uint32_t sum = 0;
    for (uint64_t z = 0; z < slices; ++z)
        for (uint64_t y = 0; y < rows; ++y)
            for (uint64_t x = 0; x < rowBytes; ++x) sum += image.bits[z * image.slicePitch + y * image.rowPitch + x];
    if (image.palette)
        for (int i = 0; i < 256; ++i) sum += image.palette[i].peRed + image.palette[i].peFlags;
    recordReadSink = sum;
    return "";
}

}  // namespace texload::test
