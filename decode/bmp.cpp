// BMP files and bare device-independent bitmaps (a BITMAPINFOHEADER, its colour table and its
// pixels). Output rows always run top to bottom; top-down uncompressed rows of 8 bits or more
// are already in output form and are used where they lie in the file.
#include <climits>
#include <cstring>

#include "core/bytes.h"
#include "core/checked_math.h"
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode/decoded_image.h"

namespace texload {
namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

constexpr uint32_t INFO_HEADER_SIZE = 40;
// Bit-field masks are read from the header itself, so it must be a V4 header or larger.
constexpr uint32_t V4_HEADER_SIZE = 108;
constexpr uint32_t MASKS_OFFSET = 40;

// bit count, red, green, blue and alpha masks -> format. Tried in order; first match wins.
struct MaskFormat {
    uint16_t bitCount;
    uint32_t red, green, blue, alpha;
    D3DFORMAT format;
};
constexpr MaskFormat MASK_FORMATS[] = {
    {16, 0xFF, 0xFF, 0xFF, 0xFF00, D3DFMT_A8L8},
    {16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},
    {16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4},
    {16, 0xE0, 0x1C, 0x3, 0xFF00, D3DFMT_A8R3G3B2},
    {24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8},
    {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, D3DFMT_A8R8G8B8},
};
static_assert(sizeof(MASK_FORMATS) / sizeof(MASK_FORMATS[0]) == 9);

// Format of an uncompressed or run-length coded DIB by its bit count; D3DFMT_UNKNOWN: refused.
D3DFORMAT FormatForBitCount(uint16_t bitCount) noexcept {
    switch (bitCount) {
        case 1:
        case 4:
        case 8: return D3DFMT_P8;
        case 16: return D3DFMT_X1R5G5B5;
        case 24: return D3DFMT_R8G8B8;
        case 32: return D3DFMT_X8R8G8B8;
        default: return D3DFMT_UNKNOWN;
    }
}

D3DFORMAT FormatForMasks(uint16_t bitCount, const uint8_t* masks) noexcept {
    const uint32_t red = LoadLE32(masks), green = LoadLE32(masks + 4);
    const uint32_t blue = LoadLE32(masks + 8), alpha = LoadLE32(masks + 12);
    for (const MaskFormat& row : MASK_FORMATS) {
        if (row.bitCount == bitCount && row.red == red && row.green == green && row.blue == blue &&
            row.alpha == alpha)
            return row.format;
    }
    return D3DFMT_UNKNOWN;
}

// Run-length streams: the current position counts rows from the bottom of the image. Writes
// outside the image are dropped (clipped), and the column saturates at the width so that any
// number of items cannot make it wrap.
class RleCanvas {
public:
    RleCanvas(uint8_t* bits, uint32_t rowPitch, uint32_t width, uint32_t height) noexcept
        : bits_(bits), rowPitch_(rowPitch), width_(width), height_(height) {}

    bool Done() const noexcept { return row_ >= height_; }
    void Put(uint8_t index) noexcept {
        if (col_ < width_ && row_ < height_) {
            bits_[size_t(height_ - 1 - row_) * rowPitch_ + col_] = index;
        } else if (col_ >= width_ && row_ < height_ && clippedRow_ == 0) {
            clippedRow_ = height_ - row_;  // counted from the top, 1-based; 0: nothing clipped
        }
        if (col_ < width_) ++col_;
    }
    void EndOfLine() noexcept {
        col_ = 0;
        ++row_;
    }
    void Delta(uint8_t dx, uint8_t dy) noexcept {
        col_ = (width_ - col_ < dx) ? width_ : col_ + dx;
        row_ = (height_ - row_ < dy) ? height_ : row_ + dy;
    }

private:
    uint8_t* bits_;
    uint32_t rowPitch_, width_, height_;
    uint32_t col_ = 0, row_ = 0;

public:
    uint32_t clippedRow_ = 0;  // the first row (from the top, 1-based) a run ran past the end of
};

// Decodes a BI_RLE8 (fourBit false) or BI_RLE4 stream onto a zeroed canvas. Pixels the stream
// never writes stay index 0, and a stream that ends early leaves the rest so.
void DecodeRle(ByteReader in, RleCanvas& canvas, bool fourBit) noexcept {
    uint8_t first = 0, second = 0;
    while (!canvas.Done() && in.U8(&first) && in.U8(&second)) {
        if (first > 0) {
            for (uint32_t i = 0; i < first; ++i)
                canvas.Put(fourBit ? uint8_t((i & 1) ? second & 0x0F : second >> 4) : second);
            continue;
        }
        if (second == 0) {
            canvas.EndOfLine();
        } else if (second == 1) {
            return;
        } else if (second == 2) {
            uint8_t dx = 0, dy = 0;
            if (!in.U8(&dx) || !in.U8(&dy)) return;
            canvas.Delta(dx, dy);
        } else {
            // Absolute run of `second` pixels, padded so the next item starts on a 16-bit
            // boundary: n bytes (8 bits) or (n + 1) / 2 bytes (4 bits), rounded up to even.
            const uint32_t count = second;
            const size_t dataBytes = fourBit ? (count + 1) / 2 : count;
            const uint8_t* run = nullptr;
            if (!in.Bytes(dataBytes, &run)) return;
            for (uint32_t i = 0; i < count; ++i)
                canvas.Put(fourBit ? uint8_t((i & 1) ? run[i / 2] & 0x0F : run[i / 2] >> 4) : run[i]);
            if ((dataBytes & 1) && !in.Skip(1)) return;
        }
    }
}

// Expands one uncompressed source row into output bytes.
void CopyRow(uint8_t* out, const uint8_t* src, uint32_t width, uint16_t bitCount, size_t rowBytes) noexcept {
    if (bitCount == 1) {
        for (uint32_t i = 0; i < width; ++i) out[i] = (src[i / 8] >> (7 - i % 8)) & 1;
    } else if (bitCount == 4) {
        for (uint32_t i = 0; i < width; ++i) out[i] = (i & 1) ? src[i / 2] & 0x0F : src[i / 2] >> 4;
    } else {
        std::memcpy(out, src, rowBytes);
    }
}

}  // namespace

HRESULT DecodeBmp(DecodedImage& image, const void* data, uint32_t size) noexcept {
    return DecodeBmp(image, data, size, DecodeOptions());
}

HRESULT DecodeBmp(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < 14 || LoadLE16(bytes) != 0x4D42 || LoadLE32(bytes + 2) > size) return E_FAIL;
    return DecodeDib(image, bytes + 14, size - 14, limits);
}

HRESULT DecodeDib(DecodedImage& image, const void* data, uint32_t size) noexcept {
    return DecodeDib(image, data, size, DecodeOptions());
}

HRESULT ReadDibHeader(DecodedImage& notes, const uint8_t* bytes, uint32_t size, uint64_t fileSize,
                      DibHeader* header) noexcept {
    if (size < INFO_HEADER_SIZE) return E_FAIL;
    DibHeader h{};
    h.headerSize = LoadLE32(bytes);
    const int32_t width = int32_t(LoadLE32(bytes + 4));
    const int32_t height = int32_t(LoadLE32(bytes + 8));
    const uint16_t planes = LoadLE16(bytes + 12);
    h.bitCount = LoadLE16(bytes + 14);
    h.compression = LoadLE32(bytes + 16);
    const uint32_t colorsUsed = LoadLE32(bytes + 32);
    if (h.headerSize < INFO_HEADER_SIZE) return Refuse(notes, E_FAIL, "a header of %u bytes", h.headerSize);

    h.colors = colorsUsed;
    if (h.colors == 0 && h.bitCount <= 8) h.colors = uint64_t(1) << h.bitCount;
    // The pixels follow the whole colour table, even where only its first 256 entries are used.
    h.pixelOffset = uint64_t(h.headerSize) + h.colors * 4;
    if (h.pixelOffset > fileSize) return Refuse(notes, E_FAIL, "the colour table runs past the end of the file");
    if (planes != 1) return Refuse(notes, E_FAIL, "%u planes", unsigned(planes));
    h.topDown = height < 0;
    if (h.topDown && h.compression != BI_RGB && h.compression != BI_BITFIELDS)
        return Refuse(notes, E_FAIL, "a top-down image cannot be compressed");

    if (h.compression == BI_RGB || h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        h.format = FormatForBitCount(h.bitCount);
    } else if (h.compression == BI_BITFIELDS) {
        if (h.headerSize < V4_HEADER_SIZE || size < V4_HEADER_SIZE)
            return Refuse(notes, E_FAIL, "bit-field masks without room in the header");
        h.format = FormatForMasks(h.bitCount, bytes + MASKS_OFFSET);
    } else {
        return Refuse(notes, E_NOTIMPL, "compression %u is not supported", h.compression);
    }
    if (h.format == D3DFMT_UNKNOWN)
        return Refuse(notes, E_FAIL, "%u-bit pixels with these masks are not supported", unsigned(h.bitCount));
    // Run-length coding exists only for its own pixel size.
    if ((h.compression == BI_RLE8 && h.bitCount != 8) || (h.compression == BI_RLE4 && h.bitCount != 4))
        return Refuse(notes, E_FAIL, "run-length coding of %u-bit pixels", unsigned(h.bitCount));
    if (width <= 0 || height == 0 || height == INT32_MIN) return Refuse(notes, E_FAIL, "a size of %dx%d", width, height);

    h.width = uint32_t(width);
    h.height = h.topDown ? uint32_t(-height) : uint32_t(height);
    h.palettized = h.bitCount <= 8;
    // Output: one byte per palette index, otherwise the file's own pixel size.
    h.rowBytes = h.palettized ? uint64_t(h.width) : uint64_t(h.width) * h.bitCount / 8;
    h.rowPitch = (h.rowBytes + 3) & ~uint64_t(3);
    *header = h;
    return S_OK;
}

HRESULT DecodeDib(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    DibHeader header;
    const HRESULT read = ReadDibHeader(image, bytes, size, size, &header);
    if (FAILED(read)) return read;
    const uint32_t w = header.width, h = header.height, bitCount = header.bitCount, compression = header.compression;
    const bool topDown = header.topDown, palettized = header.palettized;
    const uint64_t rowBytes = header.rowBytes, rowPitch = header.rowPitch, pixelOffset = header.pixelOffset;
    const uint64_t stride = ((uint64_t(w) * bitCount + 31) / 32) * 4;
    uint64_t outputSize = 0;
    if (!FitsU32(rowPitch) || !CheckedMul(rowPitch, uint64_t(h), &outputSize) || outputSize > SIZE_MAX)
        return E_FAIL;

    // Uncompressed data must hold every byte the rows use (the last row without its padding).
    // A run-length stream may be as short as one "end of bitmap" for any size (deltas, early
    // ends of line and the end of bitmap leave pixels at index 0), so for it only the pixel
    // budget bounds the memory.
    ByteReader pixels(bytes + pixelOffset, size - size_t(pixelOffset));
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    if (!rle) {
        // stride <= rowPitch, so stride x h cannot wrap once rowPitch x h has fitted.
        const uint64_t lastRow = (uint64_t(w) * bitCount + 7) / 8;
        if (stride * (h - 1) + lastRow > pixels.Size())
            return Refuse(image, E_FAIL, "the file ends before the last of %u rows", h);
    }
    if (uint64_t(w) * h > limits.maxPixels) return E_OUTOFMEMORY;

    image.format = header.format;
    image.rowPitch = uint32_t(rowPitch);
    image.rect = RECT{0, 0, LONG(w), LONG(h)};

    if (palettized) {
        Buffer<PALETTEENTRY> palette;
        if (!palette.Allocate(256)) return E_OUTOFMEMORY;
        std::memset(palette.get(), 255, 256 * sizeof(PALETTEENTRY));
        const uint8_t* table = bytes + header.headerSize;
        const uint32_t defined = header.colors < 256 ? uint32_t(header.colors) : 256;
        for (uint32_t i = 0; i < defined; ++i) {
            palette[i].peRed = table[i * 4 + 2];
            palette[i].peGreen = table[i * 4 + 1];
            palette[i].peBlue = table[i * 4];
        }
        image.palette = palette.Release();
        image.ownsPalette = 1;
    }

    if (topDown && bitCount >= 8) {
        // Already in output form: the rows stay in the caller's file image (not owned).
        image.bits = const_cast<uint8_t*>(pixels.Data());
        image.ownsBits = 0;
        return S_OK;
    }

    Buffer<uint8_t> out;
    if (!out.Allocate(size_t(outputSize))) return E_OUTOFMEMORY;
    image.bits = out.Release();
    image.ownsBits = 1;

    if (rle) {
        std::memset(image.bits, 0, size_t(outputSize));
        RleCanvas canvas(image.bits, uint32_t(rowPitch), w, h);
        DecodeRle(pixels, canvas, compression == BI_RLE4);
        if (canvas.clippedRow_ != 0) {
            NoteWarning(image, "BMP: RLE%u run crosses the end of row %u", compression == BI_RLE4 ? 4u : 8u,
                        canvas.clippedRow_ - 1);
        }
        return S_OK;
    }
    for (uint32_t row = 0; row < h; ++row) {
        // Bottom-up files store the bottom output row first.
        uint8_t* dst = image.bits + size_t(topDown ? row : h - 1 - row) * size_t(rowPitch);
        CopyRow(dst, pixels.Data() + size_t(row) * size_t(stride), w, bitCount, size_t(rowBytes));
        std::memset(dst + rowBytes, 0, size_t(rowPitch - rowBytes));
    }
    return S_OK;
}

}  // namespace texload
