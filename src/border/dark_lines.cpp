#include "border/dark_lines.h"

namespace pixwell {

int32_t countDarkPixels(const DarkRowSource& row, int32_t count) {
    int32_t dark = 0;
    for (int32_t i = 0; i < count; ++i) {
        dark += isDarkPixel(row, i) ? 1 : 0;
    }
    return dark;
}

void addDarkPixels(const DarkRowSource& row, int32_t count, int32_t* counts) {
    for (int32_t i = 0; i < count; ++i) {
        counts[i] += isDarkPixel(row, i) ? 1 : 0;
    }
}

}  // namespace pixwell
