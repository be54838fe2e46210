// TGA files: colour-mapped, true-colour and grey, uncompressed or run-length coded, from any of
// the four origin corners. TGA has no signature, so a file is accepted only when its header is
// plausible. Uncompressed top-left images are used where they lie in the file.
#include <cstring>

#include "core/bytes.h"
#include "core/checked_math.h"
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode/decoded_image.h"

namespace texload {
namespace {

constexpr size_t HEADER_SIZE = 18;
constexpr uint8_t TYPE_COLOR_MAPPED = 1;
constexpr uint8_t TYPE_TRUE_COLOR = 2;
constexpr uint8_t TYPE_GREY = 3;
constexpr uint8_t TYPE_RLE = 8;
constexpr uint8_t DESC_RIGHT_TO_LEFT = 0x10;
constexpr uint8_t DESC_TOP_DOWN = 0x20;

// image type (low two bits), pixel depth -> format.
struct TgaFormat {
    uint8_t type;
    uint8_t depth;
    D3DFORMAT format;
};
constexpr TgaFormat TGA_FORMATS[] = {
    {TYPE_COLOR_MAPPED, 8, D3DFMT_P8},  {TYPE_TRUE_COLOR, 15, D3DFMT_X1R5G5B5},
    {TYPE_TRUE_COLOR, 16, D3DFMT_A1R5G5B5}, {TYPE_TRUE_COLOR, 24, D3DFMT_R8G8B8},
    {TYPE_TRUE_COLOR, 32, D3DFMT_A8R8G8B8}, {TYPE_GREY, 8, D3DFMT_L8},
};
static_assert(sizeof(TGA_FORMATS) / sizeof(TGA_FORMATS[0]) == 6);

D3DFORMAT FindTgaFormat(uint8_t type, uint8_t depth) noexcept {
    for (const TgaFormat& row : TGA_FORMATS)
        if (row.type == type && row.depth == depth) return row.format;
    return D3DFMT_UNKNOWN;
}

// A 5-bit channel widened to 8 bits with its top bits repeated below.
constexpr uint8_t Widen5(uint32_t c) noexcept { return uint8_t((c << 3) | (c >> 2)); }

PALETTEENTRY ColorMapEntry(const uint8_t* p, uint8_t entrySize) noexcept {
    switch (entrySize) {
        case 24: return PALETTEENTRY{p[2], p[1], p[0], 255};
        case 32: return PALETTEENTRY{p[2], p[1], p[0], p[3]};
        default: {  // 15 or 16: red in bits 10 to 14, green 5 to 9, blue 0 to 4, bit 15 alpha
            const uint32_t v = LoadLE16(p);
            const uint8_t alpha = (entrySize == 15 || (v & 0x8000)) ? 255 : 0;
            return PALETTEENTRY{Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31), alpha};
        }
    }
}

// Places pixel n of the file's pixel order (file rows one after another) in the output.
class TgaCanvas {
public:
    TgaCanvas(uint8_t* bits, uint32_t width, uint32_t height, uint32_t pixelBytes, uint8_t descriptor) noexcept
        : bits_(bits), width_(width), height_(height), pixelBytes_(pixelBytes),
          topDown_(descriptor & DESC_TOP_DOWN), rightToLeft_(descriptor & DESC_RIGHT_TO_LEFT) {}

    bool Full() const noexcept { return row_ == height_; }
    void Put(const uint8_t* pixel) noexcept {
        const size_t outRow = topDown_ ? row_ : height_ - 1 - row_;
        const size_t outCol = rightToLeft_ ? width_ - 1 - col_ : col_;
        std::memcpy(bits_ + (outRow * width_ + outCol) * pixelBytes_, pixel, pixelBytes_);
        if (++col_ == width_) {
            col_ = 0;
            ++row_;
        }
    }

private:
    uint8_t* bits_;
    uint32_t width_, height_, pixelBytes_;
    bool topDown_, rightToLeft_;
    uint32_t col_ = 0, row_ = 0;
};

// Run-length packets: a packet that runs past the end of its row continues on the next one;
// pixels beyond the last row are dropped.
bool DecodePackets(ByteReader& in, TgaCanvas& canvas, uint32_t pixelBytes) noexcept {
    while (!canvas.Full()) {
        uint8_t header = 0;
        if (!in.U8(&header)) return false;
        const uint32_t count = (header & 0x7F) + 1u;
        const uint8_t* pixel = nullptr;
        if (header & 0x80) {
            if (!in.Bytes(pixelBytes, &pixel)) return false;
            for (uint32_t i = 0; i < count && !canvas.Full(); ++i) canvas.Put(pixel);
        } else {
            for (uint32_t i = 0; i < count && !canvas.Full(); ++i) {
                if (!in.Bytes(pixelBytes, &pixel)) return false;
                canvas.Put(pixel);
            }
        }
    }
    return true;
}

}  // namespace

HRESULT DecodeTga(DecodedImage& image, const void* data, uint32_t size) noexcept {
    return DecodeTga(image, data, size, DecodeOptions());
}

HRESULT ReadTgaHeader(DecodedImage& notes, const uint8_t* h, uint32_t size, uint64_t fileSize,
                      TgaHeader* header) noexcept {
    if (size < HEADER_SIZE || fileSize < HEADER_SIZE) return E_FAIL;
    TgaHeader t{};
    const uint8_t idLength = h[0];
    const uint8_t mapType = h[1];
    const uint8_t imageType = h[2];
    t.firstEntry = LoadLE16(h + 3);
    t.mapLength = LoadLE16(h + 5);
    t.entrySize = h[7];
    t.width = LoadLE16(h + 12);
    t.height = LoadLE16(h + 14);
    const uint8_t depth = h[16];
    t.descriptor = h[17];

    if (mapType > 1) return E_FAIL;
    if (imageType & ~0x0B) return E_FAIL;
    if (t.width == 0 || t.height == 0) return E_FAIL;
    if (mapType == 1 && t.entrySize != 15 && t.entrySize != 16 && t.entrySize != 24 && t.entrySize != 32)
        return E_FAIL;
    t.format = FindTgaFormat(imageType & 3, depth);
    if (t.format == D3DFMT_UNKNOWN) return E_FAIL;
    if (t.format == D3DFMT_P8 && mapType != 1) return E_FAIL;

    // The colour map's bytes are counted by the header even when no map is declared.
    t.entryBytes = (t.entrySize + 7u) / 8u;
    t.mapOffset = HEADER_SIZE + uint64_t(idLength);
    t.pixelOffset = t.mapOffset + uint64_t(t.mapLength) * t.entryBytes;
    if (t.pixelOffset > fileSize) return E_FAIL;
    if (t.format == D3DFMT_P8 && uint32_t(t.firstEntry) + t.mapLength > 256) return E_FAIL;

    t.pixelBytes = (depth + 7u) / 8u;
    t.rle = (imageType & TYPE_RLE) != 0;
    // In 64 bits: 65535 x 65535 x 4 does not fit in 32.
    t.pixelCount = uint64_t(t.width) * t.height;
    t.imageBytes = t.pixelCount * t.pixelBytes;
    // Memory the file cannot fill is never allocated: uncompressed pixels must all be present,
    // and a run packet of 1 + bytes-per-pixel bytes gives at most 128 pixels.
    const uint64_t left = fileSize - t.pixelOffset;
    if (t.rle ? t.pixelCount > left / (1 + t.pixelBytes) * 128 : t.imageBytes > left)
        return Refuse(notes, E_FAIL, "the file ends before the %ux%u pixels do", unsigned(t.width), unsigned(t.height));
    *header = t;
    return S_OK;
}

HRESULT DecodeTga(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept {
    const uint8_t* file = static_cast<const uint8_t*>(data);
    TgaHeader t;
    const HRESULT read = ReadTgaHeader(image, file, size, size, &t);
    if (FAILED(read)) return read;
    const uint16_t width = t.width, height = t.height, firstEntry = t.firstEntry, mapLength = t.mapLength;
    const uint8_t entrySize = t.entrySize, descriptor = t.descriptor;
    const uint32_t pixelBytes = t.pixelBytes;
    const size_t entryBytes = t.entryBytes;
    const bool rle = t.rle;
    const uint64_t pixelCount = t.pixelCount, imageBytes = t.imageBytes;
    const D3DFORMAT format = D3DFORMAT(t.format);
    const uint8_t* colorMap = file + t.mapOffset;
    ByteReader in(file + t.pixelOffset, size - size_t(t.pixelOffset));
    if (pixelCount > limits.maxPixels) return E_OUTOFMEMORY;

    image.format = format;
    image.rowPitch = uint32_t(width) * pixelBytes;
    image.rect = RECT{0, 0, LONG(width), LONG(height)};

    if (format == D3DFMT_P8) {
        Buffer<PALETTEENTRY> palette;
        if (!palette.Allocate(256)) return E_OUTOFMEMORY;
        std::memset(palette.get(), 255, 256 * sizeof(PALETTEENTRY));
        for (uint32_t k = 0; k < mapLength; ++k)
            palette[firstEntry + k] = ColorMapEntry(colorMap + k * entryBytes, entrySize);
        image.palette = palette.Release();
        image.ownsPalette = 1;
    }

    if (!rle && (descriptor & DESC_TOP_DOWN) && !(descriptor & DESC_RIGHT_TO_LEFT)) {
        // Already top to bottom, left to right: the rows stay in the caller's file image.
        image.bits = const_cast<uint8_t*>(in.Current());
        image.ownsBits = 0;
        return S_OK;
    }

    Buffer<uint8_t> out;
    if (imageBytes > SIZE_MAX || !out.Allocate(size_t(imageBytes))) return E_OUTOFMEMORY;
    image.bits = out.Release();
    image.ownsBits = 1;

    TgaCanvas canvas(image.bits, width, height, pixelBytes, descriptor);
    if (rle) return DecodePackets(in, canvas, pixelBytes) ? S_OK : E_FAIL;
    // Uncompressed: every pixel is present (checked above).
    const size_t rowBytes = image.rowPitch;
    const uint8_t* src = in.Current();
    if (!(descriptor & DESC_RIGHT_TO_LEFT)) {
        // Left to right but not in place: bottom-up, so whole rows are copied in reverse order.
        for (uint32_t row = 0; row < height; ++row, src += rowBytes)
            std::memcpy(image.bits + size_t(height - 1 - row) * rowBytes, src, rowBytes);
        return S_OK;
    }
    for (uint64_t n = 0; n < pixelCount; ++n, src += pixelBytes) canvas.Put(src);
    return S_OK;
}

}  // namespace texload
