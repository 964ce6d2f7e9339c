/*
 * Thresholds one row into bits, eight pixels a byte, and also finishes the rows of the vector
 * variants.
 */
#include "binarize/kernels.h"

namespace pixwell {

void thresholdRow(const uint8_t* row, int32_t width, int32_t threshold, uint8_t* bits) {
    int32_t x = 0;
    for (; x <= width - 8; x += 8) {
        uint32_t byte = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
            byte = (byte << 1) | (row[x + bit] > threshold ? 1u : 0u);
        }
        *bits++ = static_cast<uint8_t>(byte);
    }
    if (x < width) {
        uint32_t byte = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
            // Testing x + bit first keeps pixels past the row unread and their bits 0.
            byte = (byte << 1) | (x + bit < width && row[x + bit] > threshold ? 1u : 0u);
        }
        *bits = static_cast<uint8_t>(byte);
    }
}

}  // namespace pixwell
