// PNG through libpng, read from the file image in memory. libpng reports errors by a long
// jump; the setjmp and the calls it guards sit in ReadPng, whose frame holds only plain data,
// so the jump never skips a destructor. PngOwner, in the caller's frame, releases the libpng
// structures and the row pointers on every way out.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

#include "core/checked_math.h"
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode/decoded_image.h"

namespace texload {
namespace {

struct PngMemoryReader {
    const uint8_t* next;
    uint32_t left;
    uint32_t size;  // of the whole file image
};

void PngRead(png_structp png, png_bytep out, size_t count) {
    auto* reader = static_cast<PngMemoryReader*>(png_get_io_ptr(png));
    if (count > reader->left) png_error(png, "read error");  // does not return
    std::memcpy(out, reader->next, count);
    reader->next += count;
    reader->left -= uint32_t(count);
}

// Errors jump back to ReadPng's recovery point; the message is kept as the reason (never
// shown by the library itself). libpng's "XXXX: CRC error" reads better the other way round.
void PngError(png_structp png, png_const_charp message) {
    if (auto* image = static_cast<DecodedImage*>(png_get_error_ptr(png))) {
        const char* crc = std::strstr(message, ": CRC error");
        if (crc && crc - message == 4) {
            Refuse(*image, E_FAIL, "CRC mismatch in %.4s", message);
        } else if (std::strcmp(message, "read error") == 0) {
            Refuse(*image, E_FAIL, "the file ends before the image does");
        } else {
            Refuse(*image, E_FAIL, "%s", message);
        }
    }
    png_longjmp(png, 1);
}
void PngWarning(png_structp png, png_const_charp message) {
    if (auto* image = static_cast<DecodedImage*>(png_get_error_ptr(png))) NoteWarning(*image, "%s", message);
}

// libpng's allocations go through the library's allocator too, so allocation failures can be
// injected everywhere a decode allocates. A failure is noted in the flag that libpng keeps as
// its memory pointer, so that the error it then raises is reported as lack of memory.
png_voidp PngAlloc(png_structp png, png_alloc_size_t bytes) {
    void* p = Allocate(bytes);
    if (!p) *static_cast<bool*>(png_get_mem_ptr(png)) = true;
    return p;
}
void PngFree(png_structp, png_voidp p) { Free(p); }


constexpr double SCREEN_GAMMA = 2.2;

// Text, suggested palettes, calibration, scale and Exif data never affect the decoded pixels.
// libpng allocates whatever length such a chunk's header declares before it reads the chunk
// (a header a few bytes long can ask for 2 GB), so they are handled as unknown chunks and
// skipped unread, a small buffer at a time.
constexpr png_byte IGNORED_CHUNKS[] = {
    't', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0, 's', 'P', 'L', 'T', 0,
    'p', 'C', 'A', 'L', 0, 's', 'C', 'A', 'L', 0, 'e', 'X', 'I', 'f', 0,
};
static_assert(sizeof(IGNORED_CHUNKS) == 7 * 5, "seven chunk names, each with its terminator");

// Deflate expands at most 1032 to 1 (a 258-byte match coded in two bits), and the image data
// is a zlib stream inside the file.
constexpr uint64_t DEFLATE_MAX_EXPANSION = 1032;

uint32_t ExpectedChannels(uint32_t format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 4;
        case D3DFMT_A8L8: return 2;
        default: return 1;  // P8, L8
    }
}

// Gamma correction of the palette colours: g[i] = floor(255 x (i/255)^(1/(file x screen)) + 0.5),
// or the identity when no correction was requested.
void BuildGammaTable(float fileGamma, float screenGamma, uint8_t table[256]) {
    const bool corrected = fileGamma > 0.000001f && screenGamma > 0.000001f;
    const double exponent = corrected ? 1.0 / (double(fileGamma) * double(screenGamma)) : 1.0;
    for (int i = 0; i < 256; ++i) {
        table[i] = corrected ? uint8_t(255.0 * std::pow(i / 255.0, exponent) + 0.5) : uint8_t(i);
    }
}

// The file's colours and transparency, copied before the transformations start: libpng
// may gamma-correct its own palette in place while it reads, and the table below must be
// applied to the colours as stored, exactly once.
struct PngPalette {
    png_color colors[256];
    uint8_t alphas[256];
    int colorCount = 0;
    int alphaCount = 0;
};

void CopyPalette(png_structp png, png_infop info, PngPalette* out) {
    png_colorp colors = nullptr;
    int colorCount = 0;
    if (png_get_valid(png, info, PNG_INFO_PLTE)) png_get_PLTE(png, info, &colors, &colorCount);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
    out->colorCount = colorCount < 0 ? 0 : colorCount > 256 ? 256 : colorCount;
    out->alphaCount = alphaCount < 0 ? 0 : alphaCount > 256 ? 256 : alphaCount;
    if (out->colorCount) std::memcpy(out->colors, colors, sizeof(png_color) * out->colorCount);
    if (out->alphaCount) std::memcpy(out->alphas, alphas, out->alphaCount);
}

struct PngOwner {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Buffer<png_bytep> rows;
    PngPalette palette;
    bool outOfMemory = false;  // an allocation for libpng failed

    ~PngOwner() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

HRESULT BuildPalette(const PngPalette& source, float fileGamma, float screenGamma, DecodedImage* image) {
    uint8_t gamma[256];
    BuildGammaTable(fileGamma, screenGamma, gamma);

    auto* palette = static_cast<PALETTEENTRY*>(Allocate(256 * sizeof(PALETTEENTRY)));
    if (!palette) return E_OUTOFMEMORY;
    image->palette = palette;
    image->ownsPalette = 1;
    for (int i = 0; i < 256; ++i) {
        if (i < source.colorCount) {
            palette[i].peRed = gamma[source.colors[i].red];
            palette[i].peGreen = gamma[source.colors[i].green];
            palette[i].peBlue = gamma[source.colors[i].blue];
            palette[i].peFlags = i < source.alphaCount ? source.alphas[i] : 255;
        } else {
            palette[i] = PALETTEENTRY{255, 255, 255, 255};
        }
    }
    return S_OK;
}

// The guarded part of the decode. Only plain data lives in this frame; everything that
// needs releasing is reachable from owner or image, which live in the caller's frame.
HRESULT ReadPng(PngOwner* owner, PngMemoryReader* reader, const DecodeOptions& options, DecodedImage* image) {
    png_structp png = owner->png;
    png_infop info = owner->info;
    if (setjmp(png_jmpbuf(png))) return owner->outOfMemory ? E_OUTOFMEMORY : E_FAIL;

    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, IGNORED_CHUNKS, int(sizeof(IGNORED_CHUNKS) / 5));
    png_set_read_fn(png, reader, PngRead);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);

    // Memory the file cannot fill is never allocated: the filtered rows hold at least
    // width x height x bits per pixel / 8 bytes of samples and one filter byte per image row
    // (interlaced too: passes 1, 3, 5 and 7 start at column 0 and between them hold every
    // row), all of it inflated from less than the whole file.
    uint64_t pixelBits = 0;
    if (!CheckedMul3(width, height, uint64_t(png_get_channels(png, info)) * uint64_t(bitDepth), &pixelBits) ||
        pixelBits / 8 + height > DEFLATE_MAX_EXPANSION * reader->size) {
        return Refuse(*image, E_FAIL, "a %ux%u image cannot fit in a file of %u bytes", unsigned(width),
                      unsigned(height), reader->size);
    }
    if (uint64_t(width) * height > options.maxPixels) return E_OUTOFMEMORY;

    uint32_t format;
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY: format = D3DFMT_L8; break;
        case PNG_COLOR_TYPE_RGB: format = D3DFMT_R8G8B8; break;
        case PNG_COLOR_TYPE_PALETTE: format = D3DFMT_P8; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: format = D3DFMT_A8L8; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: format = D3DFMT_A8R8G8B8; break;
        default: return E_FAIL;
    }
    if (format == D3DFMT_P8) CopyPalette(png, info, &owner->palette);

    if (bitDepth == 16) png_set_strip_16(png);
    if (bitDepth < 8) {
        png_set_packing(png);  // one sample a byte
        if (colorType == PNG_COLOR_TYPE_GRAY) png_set_expand(png);
    }

    // An sRGB chunk means no correction; otherwise a file gamma is corrected for a 2.2 screen,
    // unless the caller asked for the samples as stored.
    float fileGamma = 0.0f, screenGamma = 0.0f;
    int intent = 0;
    double gamma = 0.0;
    if (png_get_sRGB(png, info, &intent)) {
        // Restating the file's own sRGB chunk makes libpng warn of duplicate sRGB information:
        // no damage in the file, so no warning of the decode.
        DecodeNotes* notes = image->notes;
        image->notes = nullptr;
        png_set_sRGB(png, info, intent);
        image->notes = notes;
    } else if (!options.ignoreFileGamma && png_get_gAMA(png, info, &gamma)) {
        png_set_gamma(png, SCREEN_GAMMA, gamma);
        fileGamma = float(gamma);
        screenGamma = float(SCREEN_GAMMA);
    }

    if (format != D3DFMT_P8 && png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_expand(png);
        if (format == D3DFMT_R8G8B8) format = D3DFMT_A8R8G8B8;
        if (format == D3DFMT_L8) format = D3DFMT_A8L8;
    }
    if (format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8) png_set_bgr(png);
    if (format == D3DFMT_R8G8B8) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        format = D3DFMT_X8R8G8B8;
    }
    png_set_interlace_handling(png);  // png_read_image then de-interlaces

    png_read_update_info(png, info);
    if (png_get_channels(png, info) != ExpectedChannels(format)) return E_FAIL;

    // rowPitch x height in 64 bits: a size that does not fit fails instead of wrapping.
    const size_t rowBytes = png_get_rowbytes(png, info);
    uint64_t total = 0;
    if (!FitsU32(rowBytes) || !CheckedMul<uint64_t>(rowBytes, height, &total) || total > SIZE_MAX) {
        return E_OUTOFMEMORY;
    }
    image->format = format;
    image->rect = RECT{0, 0, LONG(width), LONG(height)};
    image->rowPitch = uint32_t(rowBytes);
    image->bits = static_cast<uint8_t*>(Allocate(size_t(total)));
    if (!image->bits) return E_OUTOFMEMORY;
    image->ownsBits = 1;
    if (!owner->rows.Allocate(height)) return E_OUTOFMEMORY;
    for (png_uint_32 y = 0; y < height; ++y) owner->rows[y] = image->bits + size_t(y) * rowBytes;

    png_read_image(png, owner->rows.get());
    if (format != D3DFMT_P8) return S_OK;
    return BuildPalette(owner->palette, fileGamma, screenGamma, image);
}

}  // namespace

HRESULT DecodePng(DecodedImage& image, const void* data, uint32_t size) noexcept {
    return DecodePng(image, data, size, DecodeOptions());
}

HRESULT DecodePng(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size == 0 || png_sig_cmp(bytes, 0, size < 8 ? size : 8) != 0) return E_FAIL;

    PngOwner owner;
    owner.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &image, PngError, PngWarning,
                                         &owner.outOfMemory, PngAlloc, PngFree);
    if (!owner.png) return E_OUTOFMEMORY;
    owner.info = png_create_info_struct(owner.png);
    if (!owner.info) return E_OUTOFMEMORY;

    PngMemoryReader reader{bytes, size, size};
    return ReadPng(&owner, &reader, limits, &image);
}

}  // namespace texload
