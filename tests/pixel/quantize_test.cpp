// The truncating arithmetic of the packers against the processor itself: the references below
// really switch the rounding mode to truncation. Every operand and result goes through a
// volatile so that the compiler can neither fold the operations at build time (in the default
// mode) nor move them across the mode switches.
#include "pixel/quantize.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <random>
#include <vector>

#include "pixel/pixel_codec.h"
#include "pixel_test_util.h"

namespace texload {
namespace {

using test::FloatBits;

class ScopedRounding {
public:
    explicit ScopedRounding(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
    ~ScopedRounding() { std::fesetround(saved_); }

private:
    int saved_;
};

float HardwareMulTz(float a, float b) {
    volatile float va = a, vb = b, r;
    ScopedRounding tz(FE_TOWARDZERO);
    r = va * vb;
    return r;
}

float HardwareAddTz(float a, float b) {
    volatile float va = a, vb = b, r;
    ScopedRounding tz(FE_TOWARDZERO);
    r = va + vb;
    return r;
}

// Q(v, s) as the packers define it: truncating product and sum, then the integer part.
int32_t HardwareQuantizeUnsigned(float v, float s, float o) {
    volatile float vv = v, vs = s, vo = o, product, sum;
    ScopedRounding tz(FE_TOWARDZERO);
    product = vv * vs;
    sum = product + vo;
    return int32_t(sum);
}

// Signed fields: the same, with the floor of a negative sum and the top level clamped.
int32_t HardwareQuantizeSigned(float v, float s, float o) {
    volatile float vv = v, vs = s, vo = o, product, sum;
    int32_t q;
    {
        ScopedRounding tz(FE_TOWARDZERO);
        product = vv * vs;
        sum = product + vo;
        q = int32_t(std::floor(float(sum)));
    }
    if (q > int32_t(s) - 1) q = int32_t(s) - 1;
    return q;
}

std::vector<float> DistinctOffsets() {
    std::vector<float> offsets = {RoundingOffsets[0]};
    for (int i = 0; i < 32; ++i) offsets.push_back(OrderedDitherOffsets[i]);
    return offsets;
}

// Values where a quantiser is most likely to go wrong: every level of the field as unpacking
// produces it, every point where v x s + o crosses an integer, each with its neighbouring
// floats, and a seeded spread of random values.
std::vector<float> Probes(float scale, bool isSigned, std::mt19937& rng) {
    std::vector<float> values;
    auto withNeighbours = [&values](float v) {
        float lo = v, hi = v;
        values.push_back(v);
        for (int i = 0; i < 3; ++i) {
            lo = std::nextafter(lo, -2.0f);
            hi = std::nextafter(hi, 2.0f);
            values.push_back(lo);
            values.push_back(hi);
        }
    };
    const int first = isSigned ? -int(scale) : 0;
    const int step = scale > 1024 ? 61 : 1;
    const float reciprocal = 1.0f / scale;
    for (int n = first; n <= int(scale); n += step) {
        withNeighbours(float(n) * reciprocal);
        for (float o : {0.5f, 0.03125f, 0.96875f, 0.71875f}) withNeighbours(float((n - o) / scale));
    }
    std::uniform_real_distribution<float> dist(isSigned ? -1.0f : 0.0f, 1.0f);
    for (int i = 0; i < 4000; ++i) values.push_back(dist(rng));
    values.push_back(0.0f);
    values.push_back(1.0f);
    values.push_back(1e-30f);
    return values;
}

TEST(Quantize, UnsignedFieldsMatchTruncatingHardware) {
    std::mt19937 rng(1234);
    const std::vector<float> offsets = DistinctOffsets();
    for (float scale : {1.0f, 3.0f, 7.0f, 15.0f, 31.0f, 63.0f, 255.0f}) {
        for (float v : Probes(scale, false, rng)) {
            if (v < 0.0f || v > 1.0f) continue;  // outside the defined range
            for (float o : offsets) {
                ASSERT_EQ(int32_t(QuantizeUnsigned(v, scale, o)), HardwareQuantizeUnsigned(v, scale, o))
                    << "v " << v << " (bits " << std::hex << FloatBits(v) << std::dec << ") s " << scale
                    << " o " << o;
            }
        }
    }
}

TEST(Quantize, SignedFieldsMatchTruncatingHardwareWithFloorAndClamp) {
    std::mt19937 rng(99);
    const std::vector<float> offsets = DistinctOffsets();
    for (float scale : {16.0f, 128.0f, 512.0f, 1024.0f, 32768.0f}) {
        for (float v : Probes(scale, true, rng)) {
            if (v < -1.0f || v > 1.0f) continue;
            for (float o : offsets) {
                ASSERT_EQ(QuantizeSigned(v, scale, o), HardwareQuantizeSigned(v, scale, o))
                    << "v " << v << " s " << scale << " o " << o;
            }
        }
    }
}

TEST(Quantize, WorkedValues) {
    // Round half up without dither; 127.99999 is 127, never 128.
    EXPECT_EQ(QuantizeUnsigned(127.5f / 255.0f, 255.0f, 0.5f), 128u);
    EXPECT_EQ(QuantizeUnsigned(127.49f / 255.0f, 255.0f, 0.5f), 127u);
    EXPECT_EQ(QuantizeUnsigned(127.49999f / 255.0f, 255.0f, 0.5f), 127u);
    // A product that rounds to nearest onto 127.5 but truncates below it.
    float v = std::nextafter(127.5f / 255.0f, 0.0f);
    EXPECT_LT(double(v) * 255.0, 127.5);
    EXPECT_EQ(QuantizeUnsigned(v, 255.0f, 0.5f), 127u);

    // Negative sums take their floor, so signed levels come back unchanged; +1.0 clamps.
    EXPECT_EQ(QuantizeSigned(-1.0f, 128.0f, 0.5f), -128);
    EXPECT_EQ(QuantizeSigned(-5.0f / 128.0f, 128.0f, 0.5f), -5);
    EXPECT_EQ(QuantizeSigned(127.0f / 128.0f, 128.0f, 0.96875f), 127);
    EXPECT_EQ(QuantizeSigned(1.0f, 128.0f, 0.5f), 127);
    EXPECT_EQ(QuantizeSigned(32767.0f / 32768.0f, 128.0f, 0.5f), 127);  // 128.496 before clamping
    EXPECT_EQ(QuantizeSigned(0.0f, 1024.0f, 0.03125f), 0);
}

TEST(Quantize, ValuesOutsideTheRangeStayInTheField) {
    EXPECT_EQ(QuantizeUnsigned(-0.7f, 31.0f, 0.5f), 0u);
    EXPECT_EQ(QuantizeUnsigned(3.0f, 31.0f, 0.5f), 31u);
    EXPECT_EQ(QuantizeUnsigned(std::nanf(""), 255.0f, 0.5f), 0u);
    EXPECT_EQ(QuantizeUnsigned(1e30f, 255.0f, 0.5f), 255u);
    EXPECT_EQ(QuantizeSigned(-3.0f, 16.0f, 0.5f), -16);
    EXPECT_EQ(QuantizeSigned(1e30f, 16.0f, 0.5f), 15);
    EXPECT_EQ(QuantizeSigned(std::nanf(""), 16.0f, 0.5f), 0);
}

// Random floats over the whole exponent range of interest, both signs, with many pairs whose
// magnitudes lie far apart (where a double sum is no longer exact).
float RandomFloat(std::mt19937& rng) {
    std::uniform_int_distribution<int> exponent(-140, 20);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    float v = std::ldexp(mantissa(rng), exponent(rng));
    return (rng() & 1) ? -v : v;
}

TEST(Quantize, TruncatingOperationsMatchHardwareInEveryCallerMode) {
    std::mt19937 rng(7);
    std::vector<std::pair<float, float>> pairs;
    for (int i = 0; i < 40000; ++i) {
        float a = RandomFloat(rng);
        float b = RandomFloat(rng);
        if (i % 4 == 0) b = std::ldexp(a, -int(rng() % 60)) * ((rng() & 1) ? -1.0f : 1.0f);
        pairs.emplace_back(a, b);
    }
    // Results on either side of the smallest normal float, where the truncation changes method.
    const float root = 0x1p-63f, above = std::nextafter(root, 1.0f), below = std::nextafter(root, 0.0f);
    for (auto pair : {std::pair{root, root}, {above, below}, {below, below}, {above, above}})
        pairs.push_back(pair);
    pairs.emplace_back(0x1p-126f, -0x1p-149f);
    pairs.emplace_back(std::nextafter(0x1p-126f, 0.0f), 0x1p-149f);
    for (float p : {1.0f, 0.5f, 2.0f, 0.75f}) {
        pairs.emplace_back(p, -std::ldexp(p, -25));  // just under a power of two
        pairs.emplace_back(p, std::ldexp(p, -40));
        pairs.emplace_back(p, -p);
        pairs.emplace_back(p, 0.0f);
    }
    std::vector<std::pair<float, float>> expected;
    for (auto [a, b] : pairs) expected.emplace_back(HardwareAddTz(a, b), HardwareMulTz(a, b));

    // The emulation must not depend on the mode the caller happens to run in.
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ScopedRounding callerMode(mode);
        for (size_t i = 0; i < pairs.size(); ++i) {
            auto [a, b] = pairs[i];
            ASSERT_EQ(FloatBits(AddTz(a, b)), FloatBits(expected[i].first)) << a << " + " << b << " mode " << mode;
            ASSERT_EQ(FloatBits(MulTz(a, b)), FloatBits(expected[i].second)) << a << " * " << b << " mode " << mode;
        }
        std::mt19937 qrng(5);
        for (float v : Probes(63.0f, false, qrng)) {
            if (v < 0.0f || v > 1.0f) continue;
            ASSERT_EQ(int32_t(QuantizeUnsigned(v, 63.0f, 0.71875f)), HardwareQuantizeUnsigned(v, 63.0f, 0.71875f));
            ASSERT_EQ(QuantizeSigned(v - 1.0f, 512.0f, 0.5f), HardwareQuantizeSigned(v - 1.0f, 512.0f, 0.5f));
        }
        EXPECT_EQ(std::fegetround(), mode);
    }
}

}  // namespace
}  // namespace texload
