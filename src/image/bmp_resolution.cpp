#include "image/bmp_format.h"

namespace pixwell {

int32_t pelsPerMetreFor(int32_t dpiX, float resolutionScale) {
    // Two single-precision steps, kept apart (no fused multiply-add).
    const float scaled = static_cast<float>(dpiX) * resolutionScale;
    const float rounded = scaled + 0.5f;
    // Truncation to unsigned is defined only for values in (-1, 2^32).
    if (!(rounded > -1.0f && rounded < 4294967296.0f)) {
        return 0;
    }
    const uint32_t dots = static_cast<uint32_t>(rounded);
    const double pels = static_cast<double>(dots) / 0.0254;
    if (pels >= 2147483648.0) {
        return 0;
    }
    return static_cast<int32_t>(pels);
}

}  // namespace pixwell
