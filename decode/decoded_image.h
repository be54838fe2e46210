// The decoded image file: pixel format, where the rows are, the palette, and for DDS files
// further mip levels and cube faces. Decoders fill it; DecodeImageFile picks the decoder.
#pragma once

#include <cstdint>

#include <texload/types.h>

namespace texload {

// Facts a decoder records about how it read the file, for a report to mention (DecodedImage::notes).
enum DecodeNote : uint32_t {
    DECODE_NOTE_SRGB_AS_UNORM = 0x1,        // sRGB pixels loaded as their linear twin, unchanged
    DECODE_NOTE_FIRST_ARRAY_ELEMENT = 0x2,  // an array of textures: only the first was read
    DECODE_NOTE_CONVERTED = 0x4,            // pixels rewritten into a table format (owned bits)
};

struct DecodedImage {
    DecodedImage() = default;
    ~DecodedImage();
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    // Frees what the record owns and its chains, and clears the pointers and flags. format,
    // rowPitch and rect are left as they are.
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
    uint32_t notes = 0;  // DecodeNote bits, head record only; cleared by Empty
};

// Allocates a chain record with texload::Allocate (null when memory runs out).
DecodedImage* NewDecodedImage() noexcept;

// Each decoder: S_OK, E_FAIL (not its format, or malformed), E_OUTOFMEMORY, and E_NOTIMPL
// (DIB only) for an unsupported compression. Reads nothing outside [data, data + size). On
// failure it may leave owned buffers and chain records in the record for Empty to free.
HRESULT DecodeBmp(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodePpm(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeDds(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeJpeg(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodePng(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeTga(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeDib(DecodedImage& image, const void* data, uint32_t size) noexcept;

// Runs the decoders in order on a freshly constructed record; S_OK or ERR_INVALID_DATA.
// info (may be null) is filled only on success.
HRESULT DecodeImageFile(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info) noexcept;

}  // namespace texload
