// The skew measure: the slope of a page's text lines, found from the
// projection profiles of an ink map along sheared lines.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace pixwell {

// The export's operation (include/PixwellAPI.h states the rule).
int32_t measureSkew(const Pixwell* object, float maxAngle, float* angle, int32_t* confidence);

// Sub-row positions of the profile: a strip's shift is in 1/16 rows.
constexpr int32_t kSkewSubRows = 16;

}  // namespace pixwell
