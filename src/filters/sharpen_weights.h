// Integer weights and the per-pixel result rule shared by both sharpening
// filters. Everything per pixel is 32-bit integer arithmetic with 10
// fractional bits in the weights.
#pragma once

#include <cstdint>

#include "common/numeric.h"

namespace pixwell {

struct SharpenWeights {
    int32_t center;
    int32_t neighbor;
};

// Each step is a single-precision operation, and each weight is truncated
// on its own: centerWeight - k * neighborWeight is therefore not always
// exactly 1024, and a flat area may move by one unit. A weight that is NaN
// or leaves the int32 range becomes INT32_MIN through the one helper.
inline SharpenWeights sharpenWeights(float amount, float neighborCount) {
    const float neighborScaled = amount * 1024.0f;
    const float centerFactor = amount * neighborCount + 1.0f;
    const float centerScaled = centerFactor * 1024.0f;
    return SharpenWeights{truncToInt32(centerScaled), truncToInt32(neighborScaled)};
}

// 5-point stencil: (amount * 4 + 1) * 1024 and amount * 1024.
inline SharpenWeights sharpen5Weights(float amount) {
    return sharpenWeights(amount, 4.0f);
}

// 9-point stencil: the box sum includes the center, so the center factor
// is amount * 9 + 1.
inline SharpenWeights sharpen9Weights(float amount) {
    return sharpenWeights(amount, 9.0f);
}

// centerWeight * pixel - neighborWeight * neighborSum, wrapping modulo 2^32
// for huge weights, then floor division by 1024 and a clamp to 0..255.
inline int32_t sharpenedValue(const SharpenWeights& weights, int32_t pixel,
                              int32_t neighborSum) {
    const int32_t weighted =
        wrapSub(wrapMul(weights.center, pixel), wrapMul(weights.neighbor, neighborSum));
    const int32_t shifted = weighted >> 10;
    if (shifted < 0) {
        return 0;
    }
    return shifted > 255 ? 255 : shifted;
}

}  // namespace pixwell
