// DDS files: a 128-byte header (and, when its four-character code is "DX10", a 20-byte extended
// header), then for each face (one, or six for a cube map) its levels from the largest down,
// packed with no padding. Formats the pixel format table holds are not copied: those levels'
// bits point into the caller's file image (ownsBits clear), which must outlive the record. The
// extended header's formats that the table lacks (BC4, BC5, BC7, RGBA byte order, 10-bit
// channels) are rewritten into a table format, one owned buffer per level.
#include <cstddef>
#include <iterator>

#include "core/bytes.h"
#include "core/checked_math.h"
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode/dds.h"
#include "decode/decoded_image.h"
#include "dxt/bc_blocks.h"
#include "pixel/dds_pixel_formats.h"

namespace texload {
namespace {

constexpr uint32_t DDS_MAGIC = 0x20534444;  // "DDS "
constexpr uint32_t HEADER_BYTES = 124;
constexpr uint32_t DATA_OFFSET = 4 + HEADER_BYTES;
constexpr uint32_t DX10_HEADER_BYTES = 20;
constexpr uint32_t FOURCC_DX10 = MAKEFOURCC('D', 'X', '1', '0');

// Header fields read, as offsets from the start of the file.
constexpr size_t OFFSET_HEIGHT = 12;
constexpr size_t OFFSET_WIDTH = 16;
constexpr size_t OFFSET_DEPTH = 24;
constexpr size_t OFFSET_MIP_COUNT = 28;
constexpr size_t OFFSET_PF_FLAGS = 80;
constexpr size_t OFFSET_FOURCC = 84;
constexpr size_t OFFSET_RGB_BITS = 88;
constexpr size_t OFFSET_MASKS = 92;  // red, green, blue, alpha
constexpr size_t OFFSET_CAPS2 = 112;
// The extended header, after the classic one.
constexpr size_t OFFSET_DXGI_FORMAT = 128;
constexpr size_t OFFSET_DIMENSION = 132;
constexpr size_t OFFSET_MISC_FLAG = 136;
constexpr size_t OFFSET_ARRAY_SIZE = 140;
constexpr size_t OFFSET_MISC_FLAGS2 = 144;

constexpr uint32_t CUBE_FACE_BITS = 0xFC00;  // all six faces
constexpr uint32_t CAPS2_VOLUME = 0x200000;
constexpr uint32_t DIMENSION_TEXTURE2D = 3;
constexpr uint32_t DIMENSION_TEXTURE3D = 4;
constexpr uint32_t MISC_TEXTURECUBE = 0x4;
constexpr uint32_t ALPHA_MODE_MASK = 0x7;

// How a level's stored bytes become the record's pixels.
enum class Transcode : uint8_t {
    NONE,             // the stored bytes are the pixels
    RGBA8_TO_ARGB,    // R8G8B8A8: red and blue trade places
    RGB10A2_TO_ARGB,  // R10G10B10A2 into A8R8G8B8, each channel rounded to 8 bits
    BC4_TO_L8,
    BC4S_TO_V8U8,     // the one signed channel as U, V 0
    BC5_TO_ARGB,      // red and green, blue 0, alpha 255
    BC5S_TO_V8U8,     // red as U, green as V
    BC7_TO_ARGB,
};

struct Layout {
    uint32_t format;      // of the record
    uint32_t unitBytes;   // stored bytes per unit: a 4x4 block, a pair of pixels or a pixel
    uint32_t unitWidth;   // pixels per unit across: 4, 2 or 1
    uint32_t unitHeight;  // rows per unit: 4 or 1
    Transcode transcode;
    uint32_t outBytes;    // bytes per pixel of the record when transcoded
};

Layout LayoutOf(const DdsPixelFormat& row) noexcept {
    if (IsDxtFormat(row.format)) return {row.format, row.format == D3DFMT_DXT1 ? 8u : 16u, 4, 4, Transcode::NONE, 0};
    if (IsYuvFormat(row.format)) return {row.format, 4, 2, 1, Transcode::NONE, 0};
    return {row.format, row.rgbBits / 8, 1, 1, Transcode::NONE, 0};
}

bool MasksMatch(const DdsPixelFormat& row, const uint8_t* file) noexcept {
    for (uint32_t c = 0; c < 4; ++c) {
        if ((row.match >> c) & 1) {
            if (LoadLE32(file + OFFSET_MASKS + 4 * c) != row.masks[c]) return false;
        }
    }
    return true;
}

enum class Header { CLASSIC, DX10, UNKNOWN };

// The classic header's format, tried in this order: the DXT codes whatever the flags say, then
// the flag-and-mask formats, then the extended header's code and the other codes. Older files
// were read in that order, so each still reads as it did.
Header FindClassicFormat(const uint8_t* file, const DdsPixelFormat** found) noexcept {
    const uint32_t fourCC = LoadLE32(file + OFFSET_FOURCC);
    const uint32_t flags = LoadLE32(file + OFFSET_PF_FLAGS);
    const uint32_t bits = LoadLE32(file + OFFSET_RGB_BITS);
    const DdsPixelFormat* rows = DdsPixelFormats();
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        if (rows[i].fourCC != 0 && IsDxtFormat(rows[i].format) && fourCC == rows[i].fourCC) {
            *found = &rows[i];
            return Header::CLASSIC;
        }
    }
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        const DdsPixelFormat& row = rows[i];
        if (row.flags == 0 || row.fourCC != 0) continue;
        if (flags == row.flags && bits == row.rgbBits && MasksMatch(row, file)) {
            *found = &row;
            return Header::CLASSIC;
        }
    }
    if (fourCC == FOURCC_DX10) return Header::DX10;
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        if (rows[i].fourCC != 0 && fourCC == rows[i].fourCC) {
            *found = &rows[i];
            return Header::CLASSIC;
        }
    }
    return Header::UNKNOWN;
}

// sRGB formats load as their linear twins: the pixels are the same bytes.
constexpr uint32_t SRGB_TWINS[][2] = {
    {DXGI_FORMAT_BC1_UNORM_SRGB, DXGI_FORMAT_BC1_UNORM},
    {DXGI_FORMAT_BC2_UNORM_SRGB, DXGI_FORMAT_BC2_UNORM},
    {DXGI_FORMAT_BC3_UNORM_SRGB, DXGI_FORMAT_BC3_UNORM},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM},
    {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, DXGI_FORMAT_B8G8R8X8_UNORM},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM},
    {DXGI_FORMAT_BC7_UNORM_SRGB, DXGI_FORMAT_BC7_UNORM},
};

// DXGI formats without a table row and the table format each is rewritten into. 10-bit
// channels go into A8R8G8B8, the nearest table format with all four channels.
struct TranscodedDxgi {
    uint32_t dxgi;
    Layout layout;
};
constexpr TranscodedDxgi TRANSCODED[] = {
    // dxgi                           format           unit w  h  transcode                   out bytes
    {DXGI_FORMAT_R8G8B8A8_UNORM,    {D3DFMT_A8R8G8B8, 4,  1, 1, Transcode::RGBA8_TO_ARGB,   4}},
    {DXGI_FORMAT_R10G10B10A2_UNORM, {D3DFMT_A8R8G8B8, 4,  1, 1, Transcode::RGB10A2_TO_ARGB, 4}},
    {DXGI_FORMAT_BC4_UNORM,         {D3DFMT_L8,       8,  4, 4, Transcode::BC4_TO_L8,       1}},
    {DXGI_FORMAT_BC4_SNORM,         {D3DFMT_V8U8,     8,  4, 4, Transcode::BC4S_TO_V8U8,    2}},
    {DXGI_FORMAT_BC5_UNORM,         {D3DFMT_A8R8G8B8, 16, 4, 4, Transcode::BC5_TO_ARGB,     4}},
    {DXGI_FORMAT_BC5_SNORM,         {D3DFMT_V8U8,     16, 4, 4, Transcode::BC5S_TO_V8U8,    2}},
    {DXGI_FORMAT_BC7_UNORM,         {D3DFMT_A8R8G8B8, 16, 4, 4, Transcode::BC7_TO_ARGB,     4}},
};

// The layout of an extended header's format; false when it has none here.
bool FindDxgiFormat(uint32_t dxgi, uint32_t alphaMode, Layout* layout, uint32_t* notes) noexcept {
    for (const auto& twin : SRGB_TWINS) {
        if (dxgi == twin[0]) {
            dxgi = twin[1];
            *notes |= DECODE_NOTE_SRGB_AS_UNORM;
        }
    }
    // BC2 and BC3 are DXT2 and DXT4 when the alpha mode says premultiplied, else DXT3 and DXT5.
    const uint32_t premultiplied = alphaMode == DDS_ALPHA_MODE_PREMULTIPLIED ? 1 : 0;
    const DdsPixelFormat* rows = DdsPixelFormats();
    const DdsPixelFormat* plain = nullptr;
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        if (rows[i].flags == 0 || rows[i].dxgiFormat != dxgi || dxgi == DXGI_FORMAT_UNKNOWN) continue;
        if (rows[i].premultiplied == premultiplied) {
            *layout = LayoutOf(rows[i]);
            return true;
        }
        if (rows[i].premultiplied == 0) plain = &rows[i];
    }
    if (plain) {
        *layout = LayoutOf(*plain);
        return true;
    }
    for (const TranscodedDxgi& t : TRANSCODED) {
        if (t.dxgi == dxgi) {
            *layout = t.layout;
            *notes |= DECODE_NOTE_CONVERTED;
            return true;
        }
    }
    return false;
}

// Stored bytes of a w x h level (and the row pitch of the stored form), in 64 bits; false
// when the pitch does not fit the 32-bit field (such a level cannot fit in the file either).
bool StoredSize(const Layout& f, uint32_t w, uint32_t h, uint32_t* rowPitch, uint64_t* bytes) noexcept {
    const uint64_t units = (uint64_t(w) + f.unitWidth - 1) / f.unitWidth;
    const uint64_t rows = (uint64_t(h) + f.unitHeight - 1) / f.unitHeight;
    uint64_t pitch = 0;
    if (!CheckedMul<uint64_t>(units, f.unitBytes, &pitch) || !FitsU32(pitch)) return false;
    if (!CheckedMul<uint64_t>(pitch, rows, bytes)) return false;
    *rowPitch = uint32_t(pitch);
    return true;
}

inline uint32_t HalveLevel(uint32_t v) noexcept { return v > 1 ? v / 2 : 1; }

inline uint8_t Narrow10(uint32_t v) noexcept { return uint8_t((v * 255 + 511) / 1023); }

// Writes the decoded pixels of one 4x4 block at column bx, row by of a level, clipped to w x h.
template <class PutPixel>
void PlaceBlock(uint32_t bx, uint32_t by, uint32_t w, uint32_t h, PutPixel put) noexcept {
    for (uint32_t y = 0; y < 4 && by * 4 + y < h; ++y) {
        for (uint32_t x = 0; x < 4 && bx * 4 + x < w; ++x) put(bx * 4 + x, by * 4 + y, y * 4 + x);
    }
}

// Rewrites a level's stored bytes (already known to be all there) into out, tightly packed.
void TranscodeLevel(const Layout& f, const uint8_t* src, uint32_t srcPitch, uint32_t w, uint32_t h,
                    uint8_t* out) noexcept {
    const uint32_t outPitch = w * f.outBytes;
    if (f.transcode == Transcode::RGBA8_TO_ARGB || f.transcode == Transcode::RGB10A2_TO_ARGB) {
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* s = src + size_t(y) * srcPitch;
            uint8_t* d = out + size_t(y) * outPitch;
            for (uint32_t x = 0; x < w; ++x, s += 4, d += 4) {
                if (f.transcode == Transcode::RGBA8_TO_ARGB) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                    d[3] = s[3];
                } else {
                    const uint32_t v = LoadLE32(s);  // red in bits 0-9, alpha in 30-31
                    d[0] = Narrow10((v >> 20) & 0x3FF);
                    d[1] = Narrow10((v >> 10) & 0x3FF);
                    d[2] = Narrow10(v & 0x3FF);
                    d[3] = uint8_t((v >> 30) * 85);
                }
            }
        }
        return;
    }
    const uint32_t blocksWide = (w + 3) / 4, blocksHigh = (h + 3) / 4;
    for (uint32_t by = 0; by < blocksHigh; ++by) {
        for (uint32_t bx = 0; bx < blocksWide; ++bx) {
            const uint8_t* block = src + size_t(by) * srcPitch + size_t(bx) * f.unitBytes;
            auto at = [&](uint32_t x, uint32_t y) { return out + size_t(y) * outPitch + size_t(x) * f.outBytes; };
            switch (f.transcode) {
                case Transcode::BC4_TO_L8: {
                    uint8_t v[16];
                    DecodeBc4Block(block, v);
                    PlaceBlock(bx, by, w, h, [&](uint32_t x, uint32_t y, uint32_t i) { *at(x, y) = v[i]; });
                    break;
                }
                case Transcode::BC4S_TO_V8U8: {
                    int8_t u[16];
                    DecodeBc4SignedBlock(block, u);
                    PlaceBlock(bx, by, w, h, [&](uint32_t x, uint32_t y, uint32_t i) {
                        at(x, y)[0] = uint8_t(u[i]);
                        at(x, y)[1] = 0;
                    });
                    break;
                }
                case Transcode::BC5_TO_ARGB: {
                    uint8_t r[16], g[16];
                    DecodeBc4Block(block, r);
                    DecodeBc4Block(block + 8, g);
                    PlaceBlock(bx, by, w, h, [&](uint32_t x, uint32_t y, uint32_t i) {
                        uint8_t* d = at(x, y);  // blue, green, red, alpha
                        d[0] = 0;
                        d[1] = g[i];
                        d[2] = r[i];
                        d[3] = 255;
                    });
                    break;
                }
                case Transcode::BC5S_TO_V8U8: {
                    int8_t u[16], v[16];
                    DecodeBc4SignedBlock(block, u);
                    DecodeBc4SignedBlock(block + 8, v);
                    PlaceBlock(bx, by, w, h, [&](uint32_t x, uint32_t y, uint32_t i) {
                        at(x, y)[0] = uint8_t(u[i]);
                        at(x, y)[1] = uint8_t(v[i]);
                    });
                    break;
                }
                case Transcode::BC7_TO_ARGB: {
                    uint8_t rgba[64];
                    DecodeBc7Block(block, rgba);
                    PlaceBlock(bx, by, w, h, [&](uint32_t x, uint32_t y, uint32_t i) {
                        uint8_t* d = at(x, y);
                        d[0] = rgba[4 * i + 2];
                        d[1] = rgba[4 * i + 1];
                        d[2] = rgba[4 * i + 0];
                        d[3] = rgba[4 * i + 3];
                    });
                    break;
                }
                default:
                    break;
            }
        }
    }
}

// The header's facts and the layout of its levels, with the reason for a refusal.
HRESULT ParseHeader(DecodedImage& image, const uint8_t* file, uint32_t size, DdsHeaderFacts* facts,
                    Layout* layout, bool volumes) noexcept {
    if (size < 4 || LoadLE32(file) != DDS_MAGIC) return E_FAIL;
    if (size - 4 < HEADER_BYTES) return Refuse(image, E_FAIL, "the header is cut short");
    DdsHeaderFacts f{};
    f.height = LoadLE32(file + OFFSET_HEIGHT);
    f.width = LoadLE32(file + OFFSET_WIDTH);
    // The record's rectangle holds signed 32-bit sides. A level of no pixels needs no bytes, so
    // the file's size cannot bound the other side: it is bounded here.
    if (f.width > 0x7FFFFFFFu || f.height > 0x7FFFFFFFu) {
        return Refuse(image, E_FAIL, "a size of %ux%u", f.width, f.height);
    }
    const uint32_t mipCount = LoadLE32(file + OFFSET_MIP_COUNT);
    f.levels = mipCount != 0 ? mipCount : 1;
    f.faces = 1;
    f.depth = 1;
    f.volume = false;
    f.dataOffset = DATA_OFFSET;
    // Volume files give their depth in the classic header's depth field, whichever header
    // names the format; 0 counts as one slice.
    const uint32_t depthField = LoadLE32(file + OFFSET_DEPTH);

    const DdsPixelFormat* classic = nullptr;
    const Header header = FindClassicFormat(file, &classic);
    if (header == Header::UNKNOWN) return Refuse(image, E_FAIL, "a pixel format that is not supported");
    if (header == Header::CLASSIC) {
        const uint32_t caps2 = LoadLE32(file + OFFSET_CAPS2);
        if ((caps2 & CUBE_FACE_BITS) == CUBE_FACE_BITS) {
            f.faces = 6;
        } else if ((caps2 & CUBE_FACE_BITS) != 0) {
            return Refuse(image, E_FAIL, "cube map with %d of 6 faces", __builtin_popcount(caps2 & CUBE_FACE_BITS));
        }
        // A header that claims both is read as the cube map it has always been read as.
        if (volumes && (caps2 & CAPS2_VOLUME) && f.faces == 1) {
            f.volume = true;
            f.depth = depthField != 0 ? depthField : 1;
        }
        *layout = LayoutOf(*classic);
    } else {
        if (size - DATA_OFFSET < DX10_HEADER_BYTES) return Refuse(image, E_FAIL, "the DX10 header is cut short");
        f.dataOffset = DATA_OFFSET + DX10_HEADER_BYTES;
        const uint32_t dimension = LoadLE32(file + OFFSET_DIMENSION);
        if (volumes && dimension == DIMENSION_TEXTURE3D) {
            f.volume = true;
            f.depth = depthField != 0 ? depthField : 1;
        } else if (dimension != DIMENSION_TEXTURE2D) {
            return Refuse(image, E_FAIL, "a %s resource (only 2D textures are read)",
                          dimension == 2 ? "1D" : dimension == 4 ? "3D" : "non-texture");
        }
        // A DX10 cube map always has all six faces; its cube flag says so.
        if (!f.volume && (LoadLE32(file + OFFSET_MISC_FLAG) & MISC_TEXTURECUBE)) f.faces = 6;
        const uint32_t arraySize = LoadLE32(file + OFFSET_ARRAY_SIZE);
        if (arraySize == 0) return Refuse(image, E_FAIL, "an array of 0 elements");
        if (arraySize > 1) f.decodeFlags |= DECODE_NOTE_FIRST_ARRAY_ELEMENT;  // later elements follow it unread
        const uint32_t alphaMode = LoadLE32(file + OFFSET_MISC_FLAGS2) & ALPHA_MODE_MASK;
        const uint32_t dxgi = LoadLE32(file + OFFSET_DXGI_FORMAT);
        if (!FindDxgiFormat(dxgi, alphaMode, layout, &f.decodeFlags)) {
            return Refuse(image, E_FAIL, "DXGI format %u is not supported", dxgi);
        }
    }
    f.format = layout->format;
    f.unitBytes = layout->unitBytes;
    f.unitWidth = layout->unitWidth;
    f.unitHeight = layout->unitHeight;
    *facts = f;
    return S_OK;
}

}  // namespace

HRESULT ReadDdsHeader(DecodedImage& image, const uint8_t* head, uint32_t size, DdsHeaderFacts* facts,
                      bool volumes) noexcept {
    Layout layout{};
    return ParseHeader(image, head, size, facts, &layout, volumes);
}

bool DdsStoredLevelBytes(const DdsHeaderFacts& facts, uint32_t w, uint32_t h, uint64_t* bytes) noexcept {
    const Layout layout{facts.format, facts.unitBytes, facts.unitWidth, facts.unitHeight, Transcode::NONE, 0};
    uint32_t rowPitch = 0;
    return StoredSize(layout, w, h, &rowPitch, bytes);
}

HRESULT DecodeDds(DecodedImage& image, const void* data, uint32_t size) noexcept {
    return DecodeDds(image, data, size, DecodeOptions());
}

HRESULT DecodeDds(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept {
    const uint8_t* file = static_cast<const uint8_t*>(data);
    DdsHeaderFacts facts{};
    Layout format{};
    const HRESULT parsed = ParseHeader(image, file, size, &facts, &format, limits.volumes);
    if (FAILED(parsed)) return parsed;
    const uint32_t width = facts.width, height = facts.height, levels = facts.levels, faces = facts.faces;
    const uint32_t dataOffset = facts.dataOffset;
    image.rect = RECT{0, 0, LONG(width), LONG(height)};
    image.decodeFlags = facts.decodeFlags | (facts.volume ? uint32_t(DECODE_NOTE_VOLUME) : 0u);

    // Levels are linked as they are made, so on any failure the records made so far hang off the
    // head record and its emptying frees them. The mip count is bounded only by the data, so the
    // walk (and the freeing) is iterative.
    const uint8_t* position = file + dataOffset;
    uint64_t remaining = size - dataOffset;
    uint64_t pixels = 0;  // of every level of every face so far, against the budget
    DecodedImage* faceHead = &image;
    for (uint32_t face = 0; face < faces; ++face) {
        if (face > 0) {
            DecodedImage* next = NewDecodedImage();
            if (!next) return E_OUTOFMEMORY;
            faceHead->nextFace = next;
            faceHead = next;
        }
        DecodedImage* level = faceHead;
        uint32_t w = width, h = height, d = facts.depth;
        for (uint32_t k = 0; k < levels; ++k) {
            if (k > 0) {
                DecodedImage* next = NewDecodedImage();
                if (!next) return E_OUTOFMEMORY;
                level->nextMip = next;
                level = next;
            }
            uint32_t rowPitch = 0;
            uint64_t sliceBytes = 0, bytes = 0;
            // A volume level is its slices one after another, each laid out as a plain level.
            if (!StoredSize(format, w, h, &rowPitch, &sliceBytes) || !CheckedMul<uint64_t>(sliceBytes, d, &bytes) ||
                (d > 1 && !FitsU32(sliceBytes)))
                return Refuse(image, E_FAIL, "a level too large");
            level->format = format.format;
            level->bits = const_cast<uint8_t*>(position);  // into the file image, not owned
            level->rowPitch = rowPitch;
            level->rect = RECT{0, 0, LONG(w), LONG(h)};
            level->depth = d;
            level->slicePitch = d > 1 ? uint32_t(sliceBytes) : 0;
            level->palette = nullptr;
            level->ownsBits = 0;
            level->ownsPalette = 0;
            if (remaining < bytes) return Refuse(image, E_FAIL, "the file ends in level %u of face %u", k, face);
            uint64_t levelPixels = 0;
            if (!CheckedMul3(w, h, d, &levelPixels) || levelPixels > limits.maxPixels - pixels) return E_OUTOFMEMORY;
            pixels += levelPixels;
            if (format.transcode != Transcode::NONE) {
                // The stored level is all there, so the rewritten one (at most four bytes per
                // pixel of a level the file holds) is bounded by the file's own size.
                uint64_t outSlice = 0, outBytes = 0;
                if (!CheckedMul3(w, h, format.outBytes, &outSlice) || !FitsU32(uint64_t(w) * format.outBytes) ||
                    !CheckedMul<uint64_t>(outSlice, d, &outBytes) || (d > 1 && !FitsU32(outSlice))) {
                    return E_FAIL;
                }
                level->bits = nullptr;
                uint8_t* out = static_cast<uint8_t*>(Allocate(size_t(outBytes)));
                if (!out) return E_OUTOFMEMORY;
                level->bits = out;
                level->ownsBits = 1;
                level->rowPitch = w * format.outBytes;
                level->slicePitch = d > 1 ? uint32_t(outSlice) : 0;
                // A level of no pixels has nothing to rewrite, however many slices its depth
                // field claims (the file cannot bound the depth of an empty level).
                for (uint32_t z = 0; levelPixels != 0 && z < d; ++z) {
                    TranscodeLevel(format, position + size_t(z) * sliceBytes, rowPitch, w, h,
                                   out + size_t(z) * size_t(outSlice));
                }
            }
            position += bytes;
            remaining -= bytes;
            w = HalveLevel(w);
            h = HalveLevel(h);
            d = HalveLevel(d);
        }
    }
    return S_OK;  // bytes after the last level (and any further array elements) are ignored
}

}  // namespace texload
