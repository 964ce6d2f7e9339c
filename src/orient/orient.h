// The orientation measure: which quarter turn makes a page of text upright,
// read from the line profiles of its ink.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace pixwell {

// The export's operation (include/PixwellAPI.h states the rule).
int32_t measureOrientation(const Pixwell* object, int32_t* turn, int32_t* confidence);

}  // namespace pixwell
