// Threshold binarization of raw rows into the 1-bit block format of the
// conversions: a fixed threshold, one chosen from the picture's histogram
// (Otsu), or one per pixel from the mean and deviation of its window
// (Sauvola). Each returns a zero-filled block the host owns, or nullptr.
#pragma once

#include <cstdint>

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

// The local method: dark when at most `threshold` (Otsu's) and, with the
// local sum of kLocalBoxWidth-wide boxes three times along the rows and
// three times down the columns, (value + kLocalMargin) * kLocalBoxTotal is
// at most that sum, or 4 times the sum is at most 3 threshold
// kLocalBoxTotal. Works on two planes of 32-bit values. Only where the
// mean of the values above Otsu's threshold lies at most kLocalHaloReach
// above it (faint ink: the split lies near the paper and takes the
// strokes' halo); elsewhere the method is Otsu's.
constexpr int32_t kLocalBoxWidth = 7;
constexpr int32_t kLocalMargin = 12;
constexpr int32_t kLocalBoxTotal = 117649;  // (7 * 7 * 7)^2, the weights' sum
constexpr int32_t kLocalHaloReach = 32;
uint8_t* binarizeLocal(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                       int32_t threshold, uint64_t bitRowStride);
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

}  // namespace pixwell
