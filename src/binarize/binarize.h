// Threshold binarization of raw rows into the 1-bit block format of the
// conversions: a fixed threshold, one chosen from the picture's histogram
// (Otsu), or one per pixel from the mean and deviation of its window
// (Sauvola). Each returns a zero-filled block the host owns, or nullptr.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace pixwell {

uint8_t* binarize8bppTo1bpp(int32_t width, int32_t height, int32_t stride, int32_t bytesPerPixel,
                            const uint8_t* pixels, int32_t method, int32_t threshold,
                            int32_t window, float strength);
uint8_t* binarize24bppTo1bpp(int32_t width, int32_t height, int32_t stride,
                             int32_t bytesPerPixel, const uint8_t* pixels, int32_t method,
                             int32_t threshold, int32_t window, float strength);

// The window sides the adaptive method accepts.
constexpr int32_t kSmallestWindow = 3;
constexpr int32_t kLargestWindow = 255;
// The automatic range never goes below this: a page of paper and noise has
// no contrast to stretch, and stretching it would turn the noise into ink.
constexpr double kSmallestAutomaticRange = 32.0;
// The automatic range looks at the windows of rows 0, 4, 8, ...
constexpr int32_t kAutomaticRangeRowStep = 4;

// Otsu's threshold of a histogram of 256 counts: light is above it.
int32_t otsuThreshold(const uint64_t histogram[256]);

// Unsigned values to double without the 64-bit integer conversion, which
// the 32-bit x86 target does on the x87 unit. Exact for v < 2^57.
inline double exactDouble(uint32_t value) {
    return static_cast<double>(static_cast<int32_t>(value ^ 0x80000000u)) + 2147483648.0;
}
inline double exactDouble(uint64_t value) {
    return static_cast<double>(static_cast<int32_t>(value >> 26)) * 67108864.0 +
           static_cast<double>(static_cast<int32_t>(value & 0x3FFFFFFu));
}

// Row-level steps, on arguments already checked and sized.

// bits gets one bit per pixel, most significant first, 1 where
// row[x] > threshold; the bits after the last pixel of the last byte are 0.
void thresholdRow(const uint8_t* row, int32_t width, int32_t threshold, uint8_t* bits);
#if PIXWELL_HAVE_X86_VARIANTS
void thresholdRowSse2(const uint8_t* row, int32_t width, int32_t threshold, uint8_t* bits);
void thresholdRowAvx2(const uint8_t* row, int32_t width, int32_t threshold, uint8_t* bits);
#endif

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
void adaptiveRow(const AdaptiveRow& pass, uint8_t* bits);
#if PIXWELL_HAVE_X86_VARIANTS
void adaptiveRowAvx2(const AdaptiveRow& pass, uint8_t* bits);
void adaptiveRowAvx512(const AdaptiveRow& pass, uint8_t* bits);
#endif

// The largest window variance of the row, (n * q - s * s) / (n * n) in
// double steps (0 for a row of one value). The vector variants give the same
// value: the largest of exactly rounded quotients, in any order.
double maxVarianceRow(const AdaptiveRow& pass);
#if PIXWELL_HAVE_X86_VARIANTS
double maxVarianceRowAvx2(const AdaptiveRow& pass);
double maxVarianceRowAvx512(const AdaptiveRow& pass);
#endif
double maxVarianceTail(const AdaptiveRow& pass, int32_t first, double largest);

// The bits of pixels first .. width - 1 of the adaptive row, from the
// scalar formula, into bits (byte first / 8 onward, first a multiple of 8).
void adaptiveRowTail(const AdaptiveRow& pass, int32_t first, uint8_t* bits);

}  // namespace pixwell
