// Which turns (Resample, ResampleFill) a target runs: pictures stay small
// enough to fuzz quickly, so calls whose output could be large but still
// allowed are skipped. Calls that must be refused (non-finite or zero
// arguments, no picture, certainly more than 2^31 - 1 pixels) run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "PixwellAPI.h"
#include "image/image.h"

namespace pixwell_fuzz {

// Bounds of |trunc(float(span + 1) * scale)| along one axis of the output,
// from the window extent and how far the turned picture can reach.
struct SideBounds {
    double low;
    double high;
};

inline SideBounds outputSide(float window, double reach, float scale) {
    const double magnitude = std::fabs(double(scale));
    if (window >= 0) {
        // The span lies between 0 and the smaller of window and box.
        return {magnitude, (std::min(double(window), 2 * reach) + 2) * magnitude};
    }
    // A negative window gives a negative span of its own length.
    return {0, (std::fabs(double(window)) + 2) * magnitude};
}

// What a turn's arguments say of its output. args: centerX, centerY,
// windowWidth, windowHeight, angle, scale.
enum class TurnSize {
    refusedAnyway,  // non-finite or zero arguments, or no picture
    small,          // no larger than a load gives
    large,          // possibly large and allowed: skipped
    tooLarge,       // certainly more than 2^31 - 1 pixels: refused for want of memory
};

inline TurnSize turnSize(Pixwell* image, const float args[6]) {
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(args[i])) {
            return TurnSize::refusedAnyway;
        }
    }
    if (args[5] == 0.0f || image->pixelCount == 0) {
        return TurnSize::refusedAnyway;
    }
    int32_t width = 0, height = 0;
    GetBitmapInfo(image, &width, &height);
    const double reach = std::fabs(double(args[0])) + std::fabs(double(args[1])) +
                         std::fabs(double(width)) + std::fabs(double(height)) + 2;
    const SideBounds across = outputSide(args[2], reach, args[5]);
    const SideBounds down = outputSide(args[3], reach, args[5]);
    constexpr double kLargestFuzzedPicture = 1 << 16;  // as large as a load gives
    if (across.high * down.high <= kLargestFuzzedPicture) {
        return TurnSize::small;
    }
    return across.low * down.low > 4294967296.0 ? TurnSize::tooLarge : TurnSize::large;
}

inline bool resampleIsTractable(Pixwell* image, const float args[6]) {
    return turnSize(image, args) != TurnSize::large;
}

}  // namespace pixwell_fuzz
