// The adaptive method over a whole picture: window sums kept per column as
// the window moves down, then added along each row.
#pragma once

#include <cstdint>

namespace pixwell {

// The block of 1-bit rows for checked 8-bit rows (window odd, 3..255;
// strength 0..1; range 1..255, or 0 for the automatic range), or nullptr
// when memory runs out. The working rows are obtained before the block, so a
// failure leaves nothing to release.
uint8_t* binarizeAdaptive(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                          int32_t window, double strength, int32_t range,
                          uint64_t bitRowStride);

}  // namespace pixwell
