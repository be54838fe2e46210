// The decoded image file: pixel format, where the rows are, the palette, and for DDS files
// further mip levels and cube faces. Decoders fill it; DecodeImageFile picks the decoder.
#pragma once

#include <cstdint>

#include <texload/report.h>
#include <texload/types.h>

namespace texload {

// Facts a decoder records about how it read the file, for a report to mention (DecodedImage::decodeFlags).
enum DecodeNote : uint32_t {
    DECODE_NOTE_SRGB_AS_UNORM = 0x1,        // sRGB pixels loaded as their linear twin, unchanged
    DECODE_NOTE_FIRST_ARRAY_ELEMENT = 0x2,  // an array of textures: only the first was read
    DECODE_NOTE_CONVERTED = 0x4,            // pixels rewritten into a table format (owned bits)
    DECODE_NOTE_VOLUME = 0x8,               // a volume texture: each level holds depth slices
};

// Where a decoder says, in words, why it refused data it had recognised, and what damage it
// stepped over. It belongs to the caller of the decode (it travels with the record, which only
// points to it); only the first reason and the first warning are kept.
struct DecodeNotes {
    char reason[160] = {};
    uint32_t warningCount = 0;
    char firstWarning[140] = {};
    bool outOfMemory = false;  // some decoder ran out of memory
};

struct DecodedImage {
    DecodedImage() = default;
    ~DecodedImage();
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    // Frees what the record owns and its chains, and clears the pointers, flags and warnings,
    // and makes the record one slice deep again. format, rowPitch and rect are left as they are.
    void Empty() noexcept;

    uint32_t format = 0;     // D3DFORMAT code of bits
    uint8_t* bits = nullptr;  // the top row; rows always run top to bottom
    uint32_t rowPitch = 0;   // bytes between rows; for DXT between rows of 4x4 blocks
    RECT rect = {0, 0, 0, 0};  // (0, 0, width, height)
    // Slices of a volume level, slicePitch bytes apart (0 for a single slice). Only a decode
    // that asks for volumes (DecodeOptions::volumes) makes records of more than one slice.
    uint32_t depth = 1;
    uint32_t slicePitch = 0;
    PALETTEENTRY* palette = nullptr;  // 256 entries, D3DFMT_P8 only
    // When a flag is clear its pointer refers into the caller's file image, which must outlive
    // the record; when set, the record frees it with texload::Free.
    uint32_t ownsBits = 0;
    uint32_t ownsPalette = 0;
    DecodedImage* nextMip = nullptr;   // next smaller level of the same face; owned
    DecodedImage* nextFace = nullptr;  // next cube face (face records only); owned
    uint32_t decodeFlags = 0;  // DecodeNote bits, head record only; cleared by Empty
    // Where the decoder writes its reasons; null when nobody asked. Not owned; Empty keeps it.
    DecodeNotes* notes = nullptr;
};

// How one decode runs: what it may produce, and choices about the pixels. maxPixels counts
// every pixel of every record the decode makes (all mip levels and cube faces together) and is
// checked before the memory for them is allocated; a decode over it fails with E_OUTOFMEMORY.
// strict: a decoder that would decode through damaged data (a JPEG warning) fails with
// ERR_INVALID_DATA instead. ignoreFileGamma: PNG samples stay as stored (a gAMA chunk is not
// corrected for the screen, in the pixels or in the palette; files with an sRGB chunk are never
// corrected either way). volumes: a DDS volume texture (the classic header's volume caps with
// its depth, or the extended header's 3D dimension) decodes as a chain of levels of depth
// slices each, flagged DECODE_NOTE_VOLUME; without it the classic file reads as a plain
// image (its levels taken as the file's bytes run, as they always were) and the extended one
// is refused. The defaults give the plain decoders' results.
constexpr uint64_t DEFAULT_MAX_PIXELS = uint64_t(1) << 28;  // 16384 x 16384
struct DecodeOptions {
    uint64_t maxPixels = DEFAULT_MAX_PIXELS;
    bool strict = false;
    bool ignoreFileGamma = false;
    bool volumes = false;
};

// Records why the decoder refuses (the first reason only) and returns result, so that a
// refusal reads `return Refuse(image, E_FAIL, "cube map with %u of 6 faces", n);`. Nothing
// happens without notes.
HRESULT Refuse(DecodedImage& image, HRESULT result, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
// Counts a repaired damage and keeps its text when it is the first.
void NoteWarning(DecodedImage& image, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// Allocates a chain record with texload::Allocate (null when memory runs out).
DecodedImage* NewDecodedImage() noexcept;

// Each decoder: S_OK, E_FAIL (not its format, or malformed), E_OUTOFMEMORY (also: over the
// limits' pixel budget), E_NOTIMPL (DIB only) for an unsupported compression, and
// ERR_INVALID_DATA for damaged data under strict limits. Reads nothing outside
// [data, data + size). On failure it may leave owned buffers and chain records in the record
// for Empty to free. The forms without limits use DecodeOptions().
HRESULT DecodeBmp(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeBmp(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept;
HRESULT DecodePpm(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodePpm(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept;
HRESULT DecodeDds(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeDds(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept;
HRESULT DecodeJpeg(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeJpeg(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept;
HRESULT DecodePng(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodePng(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept;
HRESULT DecodeTga(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeTga(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept;
HRESULT DecodeDib(DecodedImage& image, const void* data, uint32_t size) noexcept;
HRESULT DecodeDib(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept;

// Runs the decoders in order on a freshly constructed record; S_OK, ERR_INVALID_DATA (no
// decoder accepts the data) or E_OUTOFMEMORY (a decoder that recognised the data ran out of
// memory or over the pixel budget; the remaining decoders are not tried; also ERR_INVALID_DATA
// for damage refused under strict limits). info (may be null) is filled only on success.
HRESULT DecodeImageFile(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info) noexcept;
HRESULT DecodeImageFile(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info,
                        const DecodeOptions& limits) noexcept;

// What the decoder chain says about one decode.
struct DecodeOutcome {
    const char* decoder = nullptr;  // the decoder that succeeded, or the one that gave the reason
    DecodeNotes notes;
};

// DecodeImageFile that also says which decoder read the data and, on failure, why the one that
// recognised it refused it. Same results.
HRESULT DecodeImageFileNoted(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info,
                             DecodeOutcome* outcome, const DecodeOptions& limits = DecodeOptions()) noexcept;

// A device-independent bitmap's header as DecodeDib reads it, and its refusals: the decoder and
// the header probe both go through ReadDibHeader, so the probe accepts exactly the headers the
// decoder does. size is how many bytes of the header (and what follows) are at bytes, fileSize
// how many the whole bitmap has; the colour table must end within fileSize.
struct DibHeader {
    uint32_t headerSize;
    uint32_t width, height;  // height without its sign
    bool topDown;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t format;         // of the decoded record
    uint64_t colors;         // entries of the colour table
    uint64_t pixelOffset;    // where the pixels start, after the colour table
    bool palettized;         // one byte per pixel, a palette index
    uint64_t rowBytes, rowPitch;  // of the decoded record
};
HRESULT ReadDibHeader(DecodedImage& notes, const uint8_t* bytes, uint32_t size, uint64_t fileSize,
                      DibHeader* header) noexcept;

// A TGA header as DecodeTga reads it, and its refusals, shared with the header probe like
// DibHeader (size: the bytes at h; fileSize: the whole file's).
struct TgaHeader {
    uint16_t width, height;
    uint16_t firstEntry, mapLength;  // the colour map's first index and its entries
    uint8_t entrySize;               // bits of a colour map entry
    uint8_t descriptor;
    uint32_t format;                 // of the decoded record
    uint32_t entryBytes, pixelBytes;
    bool rle;
    uint64_t mapOffset, pixelOffset;  // where the colour map and the pixels start
    uint64_t pixelCount, imageBytes;  // of the decoded record
};
HRESULT ReadTgaHeader(DecodedImage& notes, const uint8_t* h, uint32_t size, uint64_t fileSize,
                      TgaHeader* header) noexcept;

// Reads bytes of an image file for the header probe: from memory, or from an open file on
// demand. read fills out with exactly bytes bytes from offset, or returns false.
struct ProbeReader {
    void* context;
    bool (*read)(void* context, uint64_t offset, void* out, uint32_t bytes) noexcept;
    uint64_t size;  // of the whole file
};

// The facts of the file from its header alone, trying the formats in the decoders' order.
// S_OK, ERR_INVALID_DATA (no header recognised; notes may say why a recognised one was
// refused, and outcome->decoder names its format), or E_OUTOFMEMORY.
HRESULT ProbeImage(const ProbeReader& reader, ImageProbe* probe, DecodeOutcome* outcome) noexcept;

}  // namespace texload
