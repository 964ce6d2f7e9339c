/*
 * Turns one row's window sums into 1-bit pixels, and finds the row's largest window variance, from
 * which binarizeAdaptive derives the automatic range. Both whole-row functions run their tail loop
 * from column 0. The sums and column counts must be filled in before either runs.
 */
#include "binarize/binarize.h"
#include "binarize/kernels.h"

namespace pixwell {
namespace {

// The rule of binarize.h, step by step; the vector variants take the same
// steps lane by lane. Every operand of the variance is an integer under
// 2^53, so it is exact.
inline bool light(const AdaptiveRow& pass, int32_t x) {
    const double count = static_cast<double>(pass.rows) * static_cast<double>(pass.columns[x]);
    const double sum = exactDouble(pass.sums[x]);
    const double squares = exactDouble(pass.squares[x]);
    const double variance = count * squares - sum * sum;
    const double margin = (count * count) * (static_cast<double>(pass.row[x]) * pass.range) -
                          ((pass.range * count) * sum) * pass.oneMinusStrength;
    const double scaledSum = sum * pass.strength;
    // Comparing squares avoids a square root, but needs the sign test, since a negative margin
    // also squares to a positive number. Nine pixels of 100 with range 128 and strength 0.2 give
    // margin 207360 and variance 0: light.
    return margin > 0.0 && margin * margin > (scaledSum * scaledSum) * variance;
}

// Leaves pass.range unread, as it is still 0 during the automatic-range pass.
inline double variance(const AdaptiveRow& pass, int32_t x) {
    const double count = static_cast<double>(pass.rows) * static_cast<double>(pass.columns[x]);
    const double sum = exactDouble(pass.sums[x]);
    const double squares = exactDouble(pass.squares[x]);
    return (count * squares - sum * sum) / (count * count);
}

}  // namespace

void adaptiveRowTail(const AdaptiveRow& pass, int32_t first, uint8_t* bits) {
    // first must be a multiple of 8, or bits land in the wrong columns.
    uint8_t* out = bits + first / 8;
    int32_t x = first;
    for (; x <= pass.width - 8; x += 8) {
        uint32_t byte = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
            byte = (byte << 1) | (light(pass, x + bit) ? 1u : 0u);
        }
        *out++ = static_cast<uint8_t>(byte);
    }
    // Width 10 puts pixels 8 and 9 in the top two bits, with six zeros below.
    if (x < pass.width) {
        uint32_t byte = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
            byte = (byte << 1) | (x + bit < pass.width && light(pass, x + bit) ? 1u : 0u);
        }
        *out = static_cast<uint8_t>(byte);
    }
}

void adaptiveRow(const AdaptiveRow& pass, uint8_t* bits) {
    adaptiveRowTail(pass, 0, bits);
}

// largest carries in the maximum of any columns before first.
double maxVarianceTail(const AdaptiveRow& pass, int32_t first, double largest) {
    for (int32_t x = first; x < pass.width; ++x) {
        const double value = variance(pass, x);
        largest = value > largest ? value : largest;
    }
    return largest;
}

double maxVarianceRow(const AdaptiveRow& pass) {
    return maxVarianceTail(pass, 0, 0.0);
}

}  // namespace pixwell
