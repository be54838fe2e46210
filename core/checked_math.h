// Size arithmetic that cannot wrap: every size computed from file or caller data goes
// through these, and a result that does not fit is a failure, never a smaller number.
#pragma once

#include <cstdint>
#include <limits>

namespace texload {

template <class T>
constexpr bool CheckedMul(T a, T b, T* out) noexcept {
    static_assert(std::numeric_limits<T>::is_integer && !std::numeric_limits<T>::is_signed);
    if (a != 0 && b > std::numeric_limits<T>::max() / a) return false;
    *out = a * b;
    return true;
}

template <class T>
constexpr bool CheckedAdd(T a, T b, T* out) noexcept {
    static_assert(std::numeric_limits<T>::is_integer && !std::numeric_limits<T>::is_signed);
    if (b > std::numeric_limits<T>::max() - a) return false;
    *out = a + b;
    return true;
}

// a x b x c in 64 bits, false when it overflows.
constexpr bool CheckedMul3(uint64_t a, uint64_t b, uint64_t c, uint64_t* out) noexcept {
    uint64_t ab = 0;
    return CheckedMul(a, b, &ab) && CheckedMul(ab, c, out);
}

// True when a 64-bit size also fits the 32-bit fields the records use.
constexpr bool FitsU32(uint64_t v) noexcept { return v <= 0xFFFFFFFFu; }

}  // namespace texload
