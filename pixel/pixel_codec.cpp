#include "pixel/pixel_codec.h"

#include <cstddef>

#include "core/memory.h"
#include "pixel/format_codecs.h"
#include "pixel/format_table.h"

namespace texload {

namespace {

constexpr float INV_255 = 1.0f / 255.0f;

constexpr float Offset(int k) { return float(2 * k + 1) / 32.0f; }

}  // namespace

FloatColor::FloatColor(uint32_t argb) noexcept
    : r(float((argb >> 16) & 0xFF) * INV_255),
      g(float((argb >> 8) & 0xFF) * INV_255),
      b(float(argb & 0xFF) * INV_255),
      a(float(argb >> 24) * INV_255) {}

const float RoundingOffsets[32] = {
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,  //
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,  //
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,  //
    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
};

// The 4 x 4 ordered-dither pattern in sixteenths (15 7 13 5 / 3 11 1 9 / 12 4 14 6 /
// 0 8 2 10), level k giving (2k + 1) / 32; each row is stored twice over so that
// (z mod 4) + (x mod 4), up to 6, indexes it without a wrap.
const float OrderedDitherOffsets[32] = {
    Offset(15), Offset(7),  Offset(13), Offset(5),  Offset(15), Offset(7),  Offset(13), Offset(5),
    Offset(3),  Offset(11), Offset(1),  Offset(9),  Offset(3),  Offset(11), Offset(1),  Offset(9),
    Offset(12), Offset(4),  Offset(14), Offset(6),  Offset(12), Offset(4),  Offset(14), Offset(6),
    Offset(0),  Offset(8),  Offset(2),  Offset(10), Offset(0),  Offset(8),  Offset(2),  Offset(10),
};

PixelCodec::PixelCodec(const BlitDesc& desc, unsigned bitsPerPixel, int kind) noexcept
    : format(desc.format),
      channelKind(kind == CHANNELS_PALETTE ? CHANNELS_UNSIGNED : kind),
      directAccess(bitsPerPixel != 0),
      colorKeyEnabled(desc.colorKey != 0),
      palettized(kind == CHANNELS_PALETTE),
      bits(desc.bits),
      keyColor(uint32_t(desc.colorKey)),
      ditherTable(desc.dither ? OrderedDitherOffsets : RoundingOffsets),
      box{uint32_t(desc.box.left),  uint32_t(desc.box.top),  uint32_t(desc.box.right),
          uint32_t(desc.box.bottom), desc.box.front, desc.box.back},
      rowPitch(desc.rowPitch),
      slicePitch(desc.slicePitch),
      boxWidth(box.right - box.left),
      boxHeight(box.bottom - box.top),
      boxDepth(box.back - box.front),
      rowBytes(boxWidth * (bitsPerPixel / 8)),
      bytesPerPixel(bitsPerPixel / 8) {
    if (palettized) {
        // The fourth byte of a palette entry (its flags) serves as alpha throughout.
        for (int i = 0; i < 256; ++i) {
            if (desc.palette) {
                const PALETTEENTRY& e = desc.palette[i];
                paletteColors[i] = FloatColor(float(e.peRed) * INV_255, float(e.peGreen) * INV_255,
                                              float(e.peBlue) * INV_255, float(e.peFlags) * INV_255);
            } else {
                paletteColors[i] = FloatColor(1.0f, 1.0f, 1.0f, 1.0f);
            }
        }
    }
    if (directAccess) {
        // Products in size_t: a 32-bit product of top and rowPitch could wrap on large surfaces.
        bits += size_t(box.left) * bytesPerPixel + size_t(box.top) * rowPitch +
                size_t(box.front) * slicePitch;
        box = CodecBox{0, 0, boxWidth, boxHeight, 0, boxDepth};
    }
}

PixelCodec::~PixelCodec() = default;

void PixelCodec::UnpackRow(unsigned, unsigned, FloatColor*) {}

void PixelCodec::PackRow(unsigned, unsigned, const FloatColor*) {}

void PixelCodec::ApplyColorKey(FloatColor* row) const noexcept {
    const FloatColor key = keyColor;
    for (uint32_t x = 0; x < boxWidth; ++x) {
        FloatColor& c = row[x];
        if (c.r == key.r && c.g == key.g && c.b == key.b && c.a == key.a) {
            c = FloatColor(0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
}

PixelCodec* CreatePixelCodec(const BlitDesc& desc, const CodecTable& extensions) noexcept {
    // The YUV and extension codecs address their memory themselves (bits per pixel 0, channel
    // kind unsigned); every other code is one of the per-format codecs or unsupported.
    if (IsYuvFormat(desc.format)) return CreateYuvCodec(desc);
    if (const CodecExtension* extension = extensions.Find(desc.format)) return extension->create(desc);
    return CreateFormatCodec(desc);
}

}  // namespace texload
