// Pixel codecs: one side of a conversion bound to a BlitDesc, turning rows of its memory into
// rows of FloatColor (UnpackRow) and back (PackRow). The conversion routines read the public
// members directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/blit_desc.h"
#include <texload/windows.h>

namespace texload {

// The working pixel: unsigned channels in [0, 1], signed channels in [-1, 1).
struct FloatColor {
    float r, g, b, a;

    FloatColor() = default;
    constexpr FloatColor(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    // From an A8R8G8B8 value, each byte times the single-precision 1/255.
    explicit FloatColor(uint32_t argb) noexcept;

    FloatColor operator-(const FloatColor& o) const noexcept {
        return FloatColor(r - o.r, g - o.g, b - o.b, a - o.a);
    }
};

constexpr int CHANNELS_UNSIGNED = 1;
constexpr int CHANNELS_PALETTE = 2;  // constructor argument only; the codec then holds 1
constexpr int CHANNELS_SIGNED = 3;

// 4 rows of 8: each row holds its four offsets twice so that (z mod 4) + (x mod 4) needs no
// wrap. Index: (y mod 4) x 8 + (z mod 4) + (x mod 4).
extern const float RoundingOffsets[32];
extern const float OrderedDitherOffsets[32];

struct CodecBox {
    uint32_t left, top, right, bottom, front, back;
};

class PixelCodec {
public:
    PixelCodec(const BlitDesc& desc, unsigned bitsPerPixel, int channelKind) noexcept;
    virtual ~PixelCodec();
    PixelCodec(const PixelCodec&) = delete;
    PixelCodec& operator=(const PixelCodec&) = delete;

    // Row y of slice z of the box (both relative to the box) into out[0 .. boxWidth-1].
    virtual void UnpackRow(unsigned y, unsigned z, FloatColor* out);
    // in[0 .. boxWidth-1] into row y of slice z; in is not modified.
    virtual void PackRow(unsigned y, unsigned z, const FloatColor* in);

    // Replaces every entry of the row equal to keyColor (all four channels) by (0, 0, 0, 0).
    void ApplyColorKey(FloatColor* row) const noexcept;

    uint32_t format;
    int channelKind;  // CHANNELS_UNSIGNED or CHANNELS_SIGNED; palettised codecs hold 1
    uint32_t directAccess;
    uint32_t colorKeyEnabled;
    uint32_t palettized;
    // With directAccess, the first byte of the box (which is then rebased to the origin);
    // otherwise the descriptor's bits with the box kept absolute.
    uint8_t* bits;
    FloatColor keyColor;
    const float* ditherTable;  // OrderedDitherOffsets or RoundingOffsets
    FloatColor paletteColors[256];  // filled for palettised codecs only
    CodecBox box;
    uint32_t rowPitch;
    uint32_t slicePitch;
    uint32_t boxWidth;
    uint32_t boxHeight;
    uint32_t boxDepth;
    uint32_t rowBytes;
    uint32_t bytesPerPixel;  // 0 for the YUV and DXT codecs
};

// A codec that a layer above the conversion engine provides (the DXT codecs): the engine
// reaches such codecs only through a table of these rows that the caller hands it, so that it
// references nothing of the layers above it.
struct CodecExtension {
    uint32_t format;  // the D3DFORMAT code the row serves
    // A new codec for desc, or null when memory ran out; destroyed with Delete.
    PixelCodec* (*create)(const BlitDesc& desc) noexcept;
    // A same-size conversion into a codec made by create straight from the pixel words of a
    // per-format source codec, with the results that packing its unpacked rows gives; E_FAIL,
    // with nothing written, for a pair it does not take. Null: the rows are always used.
    HRESULT (*convertFromWords)(const PixelCodec& source, PixelCodec& dest) noexcept;
};

// A constant table of extension codecs, owned by whoever defines it (a view, never copied).
struct CodecTable {
    const CodecExtension* rows = nullptr;
    size_t count = 0;

    // The row serving format, or null.
    const CodecExtension* Find(uint32_t format) const noexcept {
        for (size_t i = 0; i < count; ++i) {
            if (rows[i].format == format) return &rows[i];
        }
        return nullptr;
    }
};

// A new codec for desc.format: the engine's own codecs, then those of extensions. Null when no
// codec serves the format or memory ran out. The caller owns the result and destroys it with
// Delete.
PixelCodec* CreatePixelCodec(const BlitDesc& desc, const CodecTable& extensions = CodecTable()) noexcept;

// The YUV codecs, which address memory themselves (made by CreatePixelCodec for their codes).
PixelCodec* CreateYuvCodec(const BlitDesc& desc) noexcept;

}  // namespace texload
