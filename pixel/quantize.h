// Quantisation of FloatColor channels into integer fields, and the truncating single-precision
// arithmetic the packers are defined by.
//
// The packing rule is Q(v, s) = integer part of v x s + o, where every step (the product, the
// sum and the conversion to an integer) truncates toward zero as it would with the processor's
// rounding mode set to truncation. Changing the mode would be process-wide state, so the steps
// are emulated instead: a float times a float is exact in double, and the sum of two floats is
// exact in double unless one is far smaller than the other, a case that is resolved directly.
// Every function here gives the same result whatever rounding mode the caller has set.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace texload {

// The float next to f on the side of zero; f must not be zero.
inline float StepTowardZero(float f) noexcept {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    --u;  // sign and magnitude: one unit less of magnitude, same sign
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// x rounded toward zero to single precision.
inline float TruncateToFloat(double x) noexcept {
    constexpr double FMAX = std::numeric_limits<float>::max();
    // Where the result is a normal float, truncating keeps the double's leading 24 significant
    // bits: clearing the other 29 leaves a float, which the conversion then gives exactly. This
    // is the common case, and it needs no branch on which way the current mode rounds.
    if (std::fabs(x) >= 0x1p-126 && std::fabs(x) <= FMAX) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        bits &= ~((uint64_t(1) << 29) - 1);
        std::memcpy(&x, &bits, sizeof x);
        return float(x);
    }
    // Beyond the float range the truncated result is the largest finite float; clamping first
    // also keeps the conversion below defined. NaN passes through.
    if (x > FMAX) return std::numeric_limits<float>::max();
    if (x < -FMAX) return -std::numeric_limits<float>::max();
    float f = float(x);  // one of the two neighbours of x, whichever the current mode picks
    if (std::fabs(double(f)) > std::fabs(x)) f = StepTowardZero(f);
    return f;
}

// a x b with the product truncated, as single-precision arithmetic in truncation mode gives it.
inline float MulTz(float a, float b) noexcept {
    return TruncateToFloat(double(a) * double(b));  // 24 x 24 bits: exact in double
}

// a + b with the sum truncated, as single-precision arithmetic in truncation mode gives it.
inline float AddTz(float a, float b) noexcept {
    if (std::fabs(a) < std::fabs(b)) {
        float t = a;
        a = b;
        b = t;
    }
    // Within 2^28 of each other in magnitude the two operands span at most 53 bits, so the
    // double sum is exact and only the final truncation remains.
    if (!(std::fabs(b) < std::fabs(a) * 0x1p-28f)) {
        double sum = double(a) + double(b);
        // An exact zero is +0 except for (-0) + (-0), whatever the caller's mode would give.
        if (sum == 0.0) return std::signbit(a) && std::signbit(b) ? -0.0f : 0.0f;
        return TruncateToFloat(sum);
    }
    // b is below half a unit of a's last place (so also below the finer spacing under a power
    // of two): the exact sum lies strictly between a and its neighbour on b's side.
    if (b == 0.0f) return a;
    return std::signbit(a) == std::signbit(b) ? a : StepTowardZero(a);
}

// Q(v, s) for an unsigned field of scale s (2^n - 1), with the pixel's offset o in (0, 1).
//
// Truncating the product and the sum changes nothing here compared with exact arithmetic: for
// v >= 0 the truncated result reaches an integer n exactly when the exact v x s reaches n - o,
// which is itself a float (n < 2^16, o a multiple of 1/32), so the largest float not above
// v x s is not below it either. The floor of the exact v x s + o is therefore the answer, and
// the double sum of the exact product and o has that floor too: it is exact unless v x s is
// tiny, and then it lies below 1 either way.
//
// Values outside [0, 1] get no defined field by the format rules; they are clamped to the
// field's range so that they cannot spill into the neighbouring fields.
inline uint32_t QuantizeUnsigned(float v, float scale, float offset) noexcept {
    double x = double(v) * double(scale) + double(offset);
    x = x > 0.0 ? x : 0.0;  // also maps NaN to 0
    x = x < double(scale) ? x : double(scale);
    return uint32_t(x);
}

// Q(v, s) for a signed field of scale s (2^(n-1)), as a value in [-s, s - 1].
//
// The product and the sum truncate as for unsigned fields. A negative sum takes its floor
// (truncation toward zero would turn -127.5 into -127, so that level n unpacked and packed
// again came back as n + 1), and a result of s, which the field cannot hold and which would
// read back as -1.0 once masked, is clamped to s - 1; values below -1 are clamped to -s.
inline int32_t QuantizeSigned(float v, float scale, float offset) noexcept {
    float product = TruncateToFloat(double(v) * double(scale));
    // The double sum is exact unless the product is tiny, in which case it is positive and
    // below 1, and the floor is 0 however it was rounded.
    double sum = double(product) + double(offset);
    double level;
    if (sum >= 0.0) {
        level = std::floor(sum);  // floor of the truncated float sum = floor of the exact sum
    } else if (sum < 0.0) {
        level = std::floor(double(TruncateToFloat(sum)));
    } else {
        level = 0.0;  // NaN
    }
    if (level > double(scale) - 1.0) level = double(scale) - 1.0;
    if (level < -double(scale)) level = -double(scale);
    return int32_t(level);
}

}  // namespace texload
