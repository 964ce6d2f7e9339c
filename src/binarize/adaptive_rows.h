// The adaptive method over a whole picture: window sums kept per column as
// the window moves down, then added along each row.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace pixwell {

// The block of 1-bit rows for checked 8-bit rows (window odd, 3..255;
// strength 0..1), or nullptr when memory runs out. The working rows are
// obtained before the block, so a failure leaves nothing to release.
uint8_t* binarizeAdaptive(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                          int32_t window, double strength, uint64_t bitRowStride);

// Column sums over the window's rows: each entering value and its square
// added, each leaving one taken off (either row pointer may be null).
void updateColumns(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                   uint32_t* sums, uint32_t* squares);

#if PIXWELL_HAVE_X86_VARIANTS
void updateColumnsAvx2(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                       uint32_t* sums, uint32_t* squares);
#endif

// Along one row: out[x] = the sum of columns x - half .. x + half that exist.
void windowRowSums(const uint32_t* columns, int32_t width, int32_t half, uint32_t* out);

}  // namespace pixwell
