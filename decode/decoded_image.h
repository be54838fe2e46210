// The decoded image file: pixel format, where the rows are, the palette, and for DDS files
// further mip levels and cube faces. Decoders fill it; DecodeImageFile picks the decoder.
#pragma once

#include <cstdint>

#include "windows.h"

namespace texload {

struct DecodedImage {
    DecodedImage() = default;
    ~DecodedImage();
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    // Frees what the record owns and its chains, and clears the pointers, flags and warnings.
    // format, rowPitch and rect are left as they are.
    void Empty() noexcept;

    uint32_t format = 0;     // D3DFORMAT code of bits
    uint8_t* bits = nullptr;  // the top row; rows always run top to bottom
    uint32_t rowPitch = 0;   // bytes between rows; for DXT between rows of 4x4 blocks
    RECT rect = {0, 0, 0, 0};  // (0, 0, width, height)
    PALETTEENTRY* palette = nullptr;  // 256 entries, D3DFMT_P8 only
    // When a flag is clear its pointer refers into the caller's file image, which must outlive
    // the record; when set, the record frees it with texload::Free.
    uint32_t ownsBits = 0;
    uint32_t ownsPalette = 0;
    DecodedImage* nextMip = nullptr;   // next smaller level of the same face; owned
    DecodedImage* nextFace = nullptr;  // next cube face (face records only); owned
    // Recoverable damage the decoder met and decoded through (JPEG only): how many warnings
    // its library gave, and the text of the first, cut to fit and always terminated.
    uint32_t warningCount = 0;
    char firstWarning[128] = {};
};

// What one decode may produce. The limit counts every pixel of every record the decode makes
// (all mip levels and cube faces together) and is checked before the memory for them is
// allocated; a decode over it fails with E_OUTOFMEMORY. strict: a decoder that would decode
// through damaged data (a JPEG warning) fails with ERR_INVALID_DATA instead.
constexpr uint64_t DEFAULT_MAX_PIXELS = uint64_t(1) << 28;  // 16384 x 16384
struct DecodeLimits {
    uint64_t maxPixels = DEFAULT_MAX_PIXELS;
    bool strict = false;
};

struct ImageInfo {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t mipLevels;
    uint32_t format;
};

// Allocates a chain record with texload::Allocate (null when memory runs out).
DecodedImage* NewDecodedImage() noexcept;

// Each decoder: S_OK, E_FAIL (not its format, or malformed), E_OUTOFMEMORY (also: over the
// limits' pixel budget), E_NOTIMPL (DIB only) for an unsupported compression, and
// ERR_INVALID_DATA for damaged data under strict limits. Reads nothing outside
// [data, data + size). On failure it may leave owned buffers and chain records in the record
// for Empty to free. The forms without limits use DecodeLimits().
HRESULT DecodeBmp(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeBmp(DecodedImage& image, const void* data, uint32_t size, const DecodeLimits& limits) noexcept;
HRESULT DecodePpm(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodePpm(DecodedImage& image, const void* data, uint32_t size, const DecodeLimits& limits) noexcept;
HRESULT DecodeDds(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeDds(DecodedImage& image, const void* data, uint32_t size, const DecodeLimits& limits) noexcept;
HRESULT DecodeJpeg(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeJpeg(DecodedImage& image, const void* data, uint32_t size, const DecodeLimits& limits) noexcept;
HRESULT DecodePng(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodePng(DecodedImage& image, const void* data, uint32_t size, const DecodeLimits& limits) noexcept;
HRESULT DecodeTga(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeTga(DecodedImage& image, const void* data, uint32_t size, const DecodeLimits& limits) noexcept;
HRESULT DecodeDib(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeDib(DecodedImage& image, const void* data, uint32_t size, const DecodeLimits& limits) noexcept;

// Runs the decoders in order on a freshly constructed record; S_OK, ERR_INVALID_DATA (no
// decoder accepts the data) or E_OUTOFMEMORY (a decoder that recognised the data ran out of
// memory or over the pixel budget; the remaining decoders are not tried). info (may be null) is
// filled only on success.
HRESULT DecodeImageFile(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info) noexcept;
HRESULT DecodeImageFile(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info,
                        const DecodeLimits& limits) noexcept;

}  // namespace texload
