// DDS files: a 128-byte header, then for each face (one, or six for a cube map) its levels from
// the largest down, packed with no padding. Nothing is copied: every level's bits point into the
// caller's file image (ownsBits clear), which must outlive the record.
#include <cstddef>
#include <iterator>

#include "core/bytes.h"
#include "core/checked_math.h"
#include "d3d8types.h"
#include "decode/decoded_image.h"

namespace texload {
namespace {

constexpr uint32_t DDS_MAGIC = 0x20534444;  // "DDS "
constexpr uint32_t HEADER_BYTES = 124;
constexpr uint32_t DATA_OFFSET = 4 + HEADER_BYTES;

// Header fields read, as offsets from the start of the file.
constexpr size_t OFFSET_HEIGHT = 12;
constexpr size_t OFFSET_WIDTH = 16;
constexpr size_t OFFSET_MIP_COUNT = 28;
constexpr size_t OFFSET_PF_FLAGS = 80;
constexpr size_t OFFSET_FOURCC = 84;
constexpr size_t OFFSET_RGB_BITS = 88;
constexpr size_t OFFSET_GREEN_MASK = 96;
constexpr size_t OFFSET_ALPHA_MASK = 104;
constexpr size_t OFFSET_CAPS2 = 112;

constexpr uint32_t CUBE_FACE_BITS = 0xFC00;  // all six faces

constexpr uint32_t PF_RGB = 0x40;
constexpr uint32_t PF_RGB_ALPHA = 0x41;
constexpr uint32_t ANY_MASK = 0xFFFFFFFFu;  // this row does not look at the mask

struct DdsFormat {
    uint32_t fourCC;       // 0: matched by the pixel format fields instead
    uint32_t flags;        // compared as a whole value
    uint32_t rgbBits;
    uint32_t greenMask;    // ANY_MASK: not compared
    uint32_t alphaMask;    // ANY_MASK: not compared
    uint32_t format;
    uint32_t unitBytes;    // bytes per 4x4 block, or per pixel
    bool blocks;
};

// Tried in order; the four-character codes come first, whatever the flags say.
constexpr DdsFormat DDS_FORMATS[] = {
    // fourCC           flags         bits green   alpha       format           unit  blocks
    {D3DFMT_DXT1,       0,            0,  0,       0,          D3DFMT_DXT1,     8,    true},
    {D3DFMT_DXT2,       0,            0,  0,       0,          D3DFMT_DXT2,     16,   true},
    {D3DFMT_DXT3,       0,            0,  0,       0,          D3DFMT_DXT3,     16,   true},
    {D3DFMT_DXT4,       0,            0,  0,       0,          D3DFMT_DXT4,     16,   true},
    {D3DFMT_DXT5,       0,            0,  0,       0,          D3DFMT_DXT5,     16,   true},
    {0,                 PF_RGB_ALPHA, 32, ANY_MASK, 0xFF000000, D3DFMT_A8R8G8B8, 4,    false},
    {0,                 PF_RGB,       32, ANY_MASK, ANY_MASK,   D3DFMT_X8R8G8B8, 4,    false},
    {0,                 PF_RGB,       16, 0x7E0,    ANY_MASK,   D3DFMT_R5G6B5,   2,    false},
    {0,                 PF_RGB,       16, 0x3E0,    ANY_MASK,   D3DFMT_X1R5G5B5, 2,    false},
    {0,                 PF_RGB_ALPHA, 16, ANY_MASK, 0x8000,     D3DFMT_A1R5G5B5, 2,    false},
    {0,                 PF_RGB_ALPHA, 16, ANY_MASK, 0xF000,     D3DFMT_A4R4G4B4, 2,    false},
};
static_assert(std::size(DDS_FORMATS) == 11, "five block formats and six pixel formats");

const DdsFormat* FindDdsFormat(const uint8_t* header) noexcept {
    const uint32_t fourCC = LoadLE32(header + OFFSET_FOURCC);
    const uint32_t flags = LoadLE32(header + OFFSET_PF_FLAGS);
    const uint32_t bits = LoadLE32(header + OFFSET_RGB_BITS);
    const uint32_t green = LoadLE32(header + OFFSET_GREEN_MASK);
    const uint32_t alpha = LoadLE32(header + OFFSET_ALPHA_MASK);
    for (const DdsFormat& f : DDS_FORMATS) {
        if (f.fourCC != 0) {
            if (fourCC == f.fourCC) return &f;
            continue;
        }
        if (flags == f.flags && bits == f.rgbBits && (f.greenMask == ANY_MASK || green == f.greenMask) &&
            (f.alphaMask == ANY_MASK || alpha == f.alphaMask)) {
            return &f;
        }
    }
    return nullptr;
}

// Row pitch and byte size of a w x h level, in 64 bits; false when either does not fit the
// 32-bit fields (such a level cannot fit in a file whose size is a 32-bit count either).
bool LevelSize(const DdsFormat& f, uint32_t w, uint32_t h, uint32_t* rowPitch, uint64_t* bytes) noexcept {
    uint64_t units = f.blocks ? (uint64_t(w) + 3) / 4 : w;
    uint64_t rows = f.blocks ? (uint64_t(h) + 3) / 4 : h;
    uint64_t pitch = 0;
    if (!CheckedMul<uint64_t>(units, f.unitBytes, &pitch) || !FitsU32(pitch)) return false;
    if (!CheckedMul<uint64_t>(pitch, rows, bytes)) return false;
    *rowPitch = uint32_t(pitch);
    return true;
}

inline uint32_t HalveLevel(uint32_t v) noexcept { return v > 1 ? v / 2 : 1; }

}  // namespace

HRESULT DecodeDds(DecodedImage& image, const void* data, uint32_t size) noexcept {
    return DecodeDds(image, data, size, DecodeLimits());
}

HRESULT DecodeDds(DecodedImage& image, const void* data, uint32_t size, const DecodeLimits& limits) noexcept {
    const uint8_t* file = static_cast<const uint8_t*>(data);
    if (size < 4 || LoadLE32(file) != DDS_MAGIC) return E_FAIL;
    if (size - 4 < HEADER_BYTES) return E_FAIL;

    const uint32_t height = LoadLE32(file + OFFSET_HEIGHT);
    const uint32_t width = LoadLE32(file + OFFSET_WIDTH);
    // A level of no pixels has nothing to load and would make every later size meaningless.
    if (width == 0 || height == 0) return E_FAIL;
    image.rect = RECT{0, 0, LONG(width), LONG(height)};

    const uint32_t caps2 = LoadLE32(file + OFFSET_CAPS2);
    uint32_t faces;
    if ((caps2 & CUBE_FACE_BITS) == CUBE_FACE_BITS) {
        faces = 6;
    } else if ((caps2 & CUBE_FACE_BITS) == 0) {
        faces = 1;
    } else {
        return E_FAIL;  // a cube map missing some faces
    }
    const uint32_t mipCount = LoadLE32(file + OFFSET_MIP_COUNT);
    const uint32_t levels = mipCount != 0 ? mipCount : 1;

    const DdsFormat* format = FindDdsFormat(file);
    if (!format) return E_FAIL;

    // Levels are linked as they are made, so on any failure the records made so far hang off the
    // head record and its emptying frees them. The mip count is bounded only by the data, so the
    // walk (and the freeing) is iterative.
    const uint8_t* position = file + DATA_OFFSET;
    uint64_t remaining = size - DATA_OFFSET;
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
        uint32_t w = width, h = height;
        for (uint32_t k = 0; k < levels; ++k) {
            if (k > 0) {
                DecodedImage* next = NewDecodedImage();
                if (!next) return E_OUTOFMEMORY;
                level->nextMip = next;
                level = next;
            }
            uint32_t rowPitch = 0;
            uint64_t bytes = 0;
            if (!LevelSize(*format, w, h, &rowPitch, &bytes)) return E_FAIL;
            level->format = format->format;
            level->bits = const_cast<uint8_t*>(position);  // into the file image, not owned
            level->rowPitch = rowPitch;
            level->rect = RECT{0, 0, LONG(w), LONG(h)};
            level->palette = nullptr;
            level->ownsBits = 0;
            level->ownsPalette = 0;
            if (remaining < bytes) return E_FAIL;
            if (uint64_t(w) * h > limits.maxPixels - pixels) return E_OUTOFMEMORY;
            pixels += uint64_t(w) * h;
            position += bytes;
            remaining -= bytes;
            w = HalveLevel(w);
            h = HalveLevel(h);
        }
    }
    return S_OK;  // bytes after the last level are ignored
}

}  // namespace texload
