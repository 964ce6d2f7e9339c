// The adaptive method over a whole picture: window sums kept per column as
// the window moves down, then added along each row.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace pixwell {

// The block of 1-bit rows for checked 8-bit rows (window odd, 3..255;
// strength 0..1; range 1..255, or 0 for the automatic range), or nullptr
// when memory runs out. The working rows are obtained before the block, so a
// failure leaves nothing to release.
uint8_t* binarizeAdaptive(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                          int32_t window, double strength, int32_t range,
                          uint64_t bitRowStride);

// Column sums over the window's rows: each entering value and its square
// added, each leaving one taken off (either row pointer may be null).
void updateColumns(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                   uint32_t* sums, uint32_t* squares);

#if PIXWELL_HAVE_X86_VARIANTS
void updateColumnsAvx2(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                       uint32_t* sums, uint32_t* squares);
#endif

// Along one row: the sums and the sums of squares of columns x - half ..
// x + half that exist, for every x.
struct WindowSums {
    const uint32_t* sums;
    const uint32_t* squares;
    int32_t width;
    int32_t half;
    uint32_t* windowSums;
    uint32_t* windowSquares;
};
void windowRowSums(const WindowSums& row);
#if PIXWELL_HAVE_X86_VARIANTS
// Eight windows at a time: the same sums modulo 2^32, and so the same true
// sums.
void windowRowSumsAvx2(const WindowSums& row);
#endif

}  // namespace pixwell
