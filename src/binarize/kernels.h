// The row kernels of the threshold methods: each signature once, the scalar
// kernel (the reference) and the vector variants declared from it, and the
// table the methods call them through. Every variant gives the scalar bits
// and sums.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace pixwell {

// bits gets one bit per pixel, most significant first, 1 where
// row[x] > threshold; the bits after the last pixel of the last byte are 0.
using ThresholdRowKernel = void(const uint8_t* row, int32_t width, int32_t threshold,
                                uint8_t* bits);

// Column sums over the window's rows: each entering value and its square
// added, each leaving one taken off (either row pointer may be null).
using UpdateColumnsKernel = void(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                                 uint32_t* sums, uint32_t* squares);

// Along one row: the sums and the sums of squares of columns x - half ..
// x + half that exist, for every x. The variants give the same sums modulo
// 2^32, and so the same true sums.
struct WindowSums {
    const uint32_t* sums;
    const uint32_t* squares;
    int32_t width;
    int32_t half;
    uint32_t* windowSums;
    uint32_t* windowSquares;
};
using WindowRowSumsKernel = void(const WindowSums& row);

// One row of the adaptive method. For pixel x the window holds
// rows * columns[x] pixels whose values add up to sums[x] and whose squares
// add up to squares[x]. With n = rows * columns[x], s = sums[x],
// q = squares[x], v = row[x], R = range and k = strength, in double steps:
//   margin = (n * n) * (v * R) - ((R * n) * s) * (1 - k)
//   light when margin > 0 and margin * margin > ((s * k) * (s * k)) * (n * q - s * s)
// which is v > mean * (1 + k * (deviation / R - 1)) multiplied out by n^2 R
// and squared (deviation = sqrt(n * q - s * s) / n). The variance term
// n * q - s * s is exact (integers below 2^53). columns[x] are the widths of
// the clipped windows, which rise, stay at the middle's and fall (a vector
// variant takes the groups at the middle's width as one).
struct AdaptiveRow {
    const uint8_t* row;
    const uint32_t* sums;
    const uint32_t* squares;
    const int32_t* columns;
    int32_t rows;
    int32_t width;
    double range;             // R
    double strength;          // k
    double oneMinusStrength;  // 1 - k
};
using AdaptiveRowKernel = void(const AdaptiveRow& pass, uint8_t* bits);

// The largest window variance of the row, (n * q - s * s) / (n * n) in
// double steps (0 for a row of one value). The vector variants give the same
// value: the largest of exactly rounded quotients, in any order.
using MaxVarianceRowKernel = double(const AdaptiveRow& pass);

ThresholdRowKernel thresholdRow;
UpdateColumnsKernel updateColumns;
WindowRowSumsKernel windowRowSums;
AdaptiveRowKernel adaptiveRow;
MaxVarianceRowKernel maxVarianceRow;

#if PIXWELL_HAVE_X86_VARIANTS
ThresholdRowKernel thresholdRowSse2, thresholdRowAvx2;
UpdateColumnsKernel updateColumnsAvx2;
WindowRowSumsKernel windowRowSumsAvx2;
AdaptiveRowKernel adaptiveRowAvx2, adaptiveRowAvx512;
MaxVarianceRowKernel maxVarianceRowAvx2, maxVarianceRowAvx512;
#endif

// The scalar rule from pixel `first` on, which the variants finish a row
// with: the bits of pixels first .. width - 1 into bits (byte first / 8
// onward, first a multiple of 8), and the largest variance of those pixels
// and `largest`.
void adaptiveRowTail(const AdaptiveRow& pass, int32_t first, uint8_t* bits);
double maxVarianceTail(const AdaptiveRow& pass, int32_t first, double largest);

struct BinarizeKernels {
    ThresholdRowKernel* thresholdRow;
    UpdateColumnsKernel* updateColumns;
    WindowRowSumsKernel* windowRowSums;
    AdaptiveRowKernel* adaptiveRow;
    MaxVarianceRowKernel* maxVarianceRow;
};

// The kernels in use (common/dispatch.h). Operations read the entries they
// need once per call.
const BinarizeKernels& binarizeKernels();

}  // namespace pixwell
