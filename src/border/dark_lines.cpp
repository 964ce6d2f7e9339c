/*
 * Counts the dark pixels of a row, either as one total or added into a counter per position. Two
 * templates hold the loops, isDarkPixel decides each pixel, and the exported functions apply them
 * to the different row types.
 */
#include "border/kernels.h"

namespace pixwell {
namespace {

template <typename Sample>
int32_t countDark(const DarkRows<Sample>& row, int32_t count) {
    int32_t dark = 0;
    for (int32_t i = 0; i < count; ++i) {
        dark += isDarkPixel(row, i) ? 1 : 0;
    }
    return dark;
}

template <typename Sample>
void addDark(const DarkRows<Sample>& row, int32_t count, int32_t* counts) {
    for (int32_t i = 0; i < count; ++i) {
        // Adds without clearing, so calls over successive rows build up totals per position; the
        // caller sets the starting values.
        counts[i] += isDarkPixel(row, i) ? 1 : 0;
    }
}

}  // namespace

int32_t countDarkPixels(const DarkRowSource& row, int32_t count) { return countDark(row, count); }

void addDarkPixels(const DarkRowSource& row, int32_t count, int32_t* counts) {
    addDark(row, count, counts);
}

int32_t countDarkMidPixels(const DarkRows<int16_t>& row, int32_t count) {
    return countDark(row, count);
}

void addDarkMidPixels(const DarkRows<int16_t>& row, int32_t count, int32_t* counts) {
    addDark(row, count, counts);
}

int32_t countDarkBytes(const DarkByteRowSource& row, int32_t count) {
    return countDark(row, count);
}

void addDarkBytes(const DarkByteRowSource& row, int32_t count, int32_t* counts) {
    addDark(row, count, counts);
}

}  // namespace pixwell
