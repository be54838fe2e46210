#include "pixel/linear_light.h"

#include <cmath>

namespace texload {
namespace {

// The curve's pieces, in double precision so that the single-precision results are the
// correctly rounded ones as nearly as the library's pow allows.
double DecodeExact(double v) noexcept { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double EncodeExact(double l) noexcept { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }

struct LevelTables {
    float encoded[256];  // level k as unpacking gives it: k x (1/255), in single precision
    float linear[256];   // its linear value
};

LevelTables MakeLevelTables() noexcept {
    LevelTables t{};
    for (int k = 0; k < 256; ++k) {
        t.encoded[k] = float(k) * (1.0f / 255.0f);
        t.linear[k] = float(DecodeExact(double(t.encoded[k])));
    }
    t.linear[0] = 0.0f;
    t.linear[255] = 1.0f;
    return t;
}

const LevelTables& Levels() noexcept {
    static const LevelTables tables = MakeLevelTables();
    return tables;
}

// The nearest 8-bit level of an encoded value in [0, 1].
inline int NearestLevel(float v) noexcept { return int(v * 255.0f + 0.5f); }

inline float Decode(const LevelTables& t, float v) noexcept {
    if (!(v > 0.0f)) return 0.0f;
    if (v >= 1.0f) return 1.0f;
    const int k = NearestLevel(v);
    // Values of 8-bit channels (and palettes) come from the table; other widths (5, 6, 10,
    // 16 bits) fall between its levels and take the curve itself.
    if (t.encoded[k] == v) return t.linear[k];
    return float(DecodeExact(double(v)));
}

inline float Encode(const LevelTables& t, float l) noexcept {
    if (!(l > 0.0f)) return 0.0f;
    if (l >= 1.0f) return 1.0f;
    const float e = float(EncodeExact(double(l)));
    // The exact comparison: a linear value that is some level's decoded value encodes back to
    // that level's own float, bit for bit, whatever rounding the curve left on the way.
    const int k = NearestLevel(e);
    if (t.linear[k] == l) return t.encoded[k];
    return e;
}

}  // namespace

float SrgbToLinear(float encoded) noexcept { return Decode(Levels(), encoded); }
float LinearToSrgb(float linear) noexcept { return Encode(Levels(), linear); }

void RowToLinear(FloatColor* row, uint32_t count) noexcept {
    const LevelTables& t = Levels();
    for (uint32_t x = 0; x < count; ++x) {
        FloatColor& c = row[x];
        c.r = Decode(t, c.r);
        c.g = Decode(t, c.g);
        c.b = Decode(t, c.b);
    }
}

void RowFromLinear(const FloatColor* in, FloatColor* out, uint32_t count) noexcept {
    const LevelTables& t = Levels();
    for (uint32_t x = 0; x < count; ++x) {
        out[x] = FloatColor(Encode(t, in[x].r), Encode(t, in[x].g), Encode(t, in[x].b), in[x].a);
    }
}

LinearLightCodec::LinearLightCodec(PixelCodec& inner) noexcept
    : PixelCodec(BlitDesc{}, 0, CHANNELS_UNSIGNED), inner_(inner) {
    format = inner.format;
    channelKind = inner.channelKind;
    directAccess = 0;
    colorKeyEnabled = inner.colorKeyEnabled;
    palettized = inner.palettized;
    bits = inner.bits;
    keyColor = inner.keyColor;
    ditherTable = inner.ditherTable;
    if (palettized) {
        for (int i = 0; i < 256; ++i) paletteColors[i] = inner.paletteColors[i];
    }
    box = inner.box;
    rowPitch = inner.rowPitch;
    slicePitch = inner.slicePitch;
    boxWidth = inner.boxWidth;
    boxHeight = inner.boxHeight;
    boxDepth = inner.boxDepth;
    rowBytes = inner.rowBytes;
    bytesPerPixel = inner.bytesPerPixel;
}

bool LinearLightCodec::Init() noexcept { return encoded_.Allocate(boxWidth ? boxWidth : 1); }

void LinearLightCodec::UnpackRow(unsigned y, unsigned z, FloatColor* out) {
    inner_.UnpackRow(y, z, out);
    RowToLinear(out, boxWidth);
}

void LinearLightCodec::PackRow(unsigned y, unsigned z, const FloatColor* in) {
    RowFromLinear(in, encoded_.get(), boxWidth);
    inner_.PackRow(y, z, encoded_.get());
}

}  // namespace texload
