// Resampling in linear light. Colour channels of unsigned formats are stored sRGB-encoded;
// averaging the encoded values darkens every edge between light and dark (a 0/255
// checkerboard halves to 128, where the light it emits halves to 188). The conversions here
// decode rows to linear light after unpacking and encode them again before packing, so that
// the filters in between average light. Alpha is stored linearly and is left alone.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "pixel/pixel_codec.h"

namespace texload {

// The sRGB transfer curve, exact (the piecewise curve with its linear toe, not a 2.2 power),
// on values in [0, 1]; values below 0 give 0 and values above 1 give 1. The 256 levels of
// an 8-bit channel decode through a table; LinearToSrgb is their exact inverse (a level's
// linear value encodes back to the very float that unpacking gives for the level).
float SrgbToLinear(float encoded) noexcept;
float LinearToSrgb(float linear) noexcept;

// Red, green and blue of count pixels, in place; alpha unchanged.
void RowToLinear(FloatColor* row, uint32_t count) noexcept;
// Red, green and blue of count pixels from in into out; alpha copied.
void RowFromLinear(const FloatColor* in, FloatColor* out, uint32_t count) noexcept;

// A codec presenting another one in linear light: its rows unpack decoded to linear light and
// pack encoded from it, through the wrapped codec. It mirrors the wrapped codec's members so
// that the filters' tests read the same sizes, formats and key, but reports no direct access,
// so a routine that would average raw pixel words (and skip the decoding) declines.
class LinearLightCodec final : public PixelCodec {
public:
    explicit LinearLightCodec(PixelCodec& inner) noexcept;

    // The row buffer for packing; false when memory runs out.
    bool Init() noexcept;

    void UnpackRow(unsigned y, unsigned z, FloatColor* out) override;
    void PackRow(unsigned y, unsigned z, const FloatColor* in) override;

private:
    PixelCodec& inner_;
    Buffer<FloatColor> encoded_;
};

}  // namespace texload
