#include "pixel/linear_light.h"

#include <cmath>
#include <cstring>

namespace texload {
namespace {

// The curve's pieces in double precision, as the tables below are built and checked.
double DecodeExact(double v) noexcept { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

constexpr double DECODE_POWER = 2.4;
constexpr double ENCODE_POWER = 1.0 / 2.4;

// x^a for x in [2^-10, 1) without a call of pow: x = 2^e x m with m in [1, 2); 2^(e a) comes
// from a table by e, and m^a from a table by the top bits of m at the middle m0 of their
// interval, times (1 + d)^a for d = m / m0 - 1 (|d| < 2^-11) from its series to the fourth
// power. The terms left out are below 10^-17 of the result, so it equals pow in double
// precision to within a unit or two of its last place, far below what single precision keeps.
class PowerTable {
public:
    static constexpr int MANTISSA_BITS = 10;
    static constexpr int LOWEST_EXPONENT = -10;

    void Build(double a) noexcept {
        for (int e = LOWEST_EXPONENT; e <= 0; ++e) exponent_[e - LOWEST_EXPONENT] = std::pow(2.0, e * a);
        for (int i = 0; i < (1 << MANTISSA_BITS); ++i) {
            const double m0 = 1.0 + (i + 0.5) / double(1 << MANTISSA_BITS);
            mantissa_[i] = std::pow(m0, a);
            inverse_[i] = 1.0 / m0;
        }
        c1_ = a;
        c2_ = c1_ * (a - 1.0) / 2.0;
        c3_ = c2_ * (a - 2.0) / 3.0;
        c4_ = c3_ * (a - 3.0) / 4.0;
        a_ = a;
    }

    double Power(double x) const noexcept {
        uint64_t u;
        std::memcpy(&u, &x, sizeof u);
        const int e = int((u >> 52) & 0x7FF) - 1023;
        if (e < LOWEST_EXPONENT || e >= 0) return std::pow(x, a_);  // outside the curve's use
        const uint64_t fraction = u & ((uint64_t(1) << 52) - 1);
        const size_t i = size_t(fraction >> (52 - MANTISSA_BITS));
        const double m = 1.0 + double(fraction) * 0x1p-52;
        const double d = m * inverse_[i] - 1.0;
        const double series = 1.0 + d * (c1_ + d * (c2_ + d * (c3_ + d * c4_)));
        return exponent_[e - LOWEST_EXPONENT] * mantissa_[i] * series;
    }

private:
    double exponent_[1 - LOWEST_EXPONENT];
    double mantissa_[1 << MANTISSA_BITS];
    double inverse_[1 << MANTISSA_BITS];
    double c1_, c2_, c3_, c4_, a_;
};

struct LevelTables {
    float encoded[256];  // level k as unpacking gives it: k x (1/255), in single precision
    float linear[256];   // its linear value
    PowerTable decodePower;
    PowerTable encodePower;
};

LevelTables MakeLevelTables() noexcept {
    LevelTables t{};
    for (int k = 0; k < 256; ++k) {
        t.encoded[k] = float(k) * (1.0f / 255.0f);
        t.linear[k] = float(DecodeExact(double(t.encoded[k])));
    }
    t.linear[0] = 0.0f;
    t.linear[255] = 1.0f;
    t.decodePower.Build(DECODE_POWER);
    t.encodePower.Build(ENCODE_POWER);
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
    const double x = double(v);
    return float(x <= 0.04045 ? x / 12.92 : t.decodePower.Power((x + 0.055) / 1.055));
}

inline float Encode(const LevelTables& t, float l) noexcept {
    if (!(l > 0.0f)) return 0.0f;
    if (l >= 1.0f) return 1.0f;
    const double x = double(l);
    const float e = float(x <= 0.0031308 ? x * 12.92 : 1.055 * t.encodePower.Power(x) - 0.055);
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
