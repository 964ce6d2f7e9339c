// Numeric helpers shared by every operation. Results must be identical on
// x86-64 Linux and 32-bit Windows, so conversions and wrapping arithmetic
// that C++ leaves undefined are pinned down here, once.
#pragma once

#include <cstdint>

namespace pixwell {

// Float to int32 toward zero. NaN and values outside the int32 range give
// INT32_MIN, which is what the x86 conversion instruction produces.
inline int32_t truncToInt32(double value) {
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<int32_t>(value);
    }
    return INT32_MIN;
}

inline int32_t truncToInt32(float value) {
    return truncToInt32(static_cast<double>(value));
}

// 32-bit arithmetic that is allowed to wrap: computed unsigned, then
// converted back (two's complement, as C++20 defines).
inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace pixwell
