// Vector compares give one bit per lane with the first lane lowest; the
// 1-bit rows want the leftmost pixel in the top bit.
#pragma once

#include <cstdint>

namespace pixwell {

struct ReversedBytes {
    uint8_t of[256];
};

constexpr ReversedBytes reversedBytesTable() {
    ReversedBytes table{};
    for (int32_t value = 0; value < 256; ++value) {
        int32_t reversed = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
            reversed |= ((value >> bit) & 1) << (7 - bit);
        }
        table.of[value] = static_cast<uint8_t>(reversed);
    }
    return table;
}

inline constexpr ReversedBytes kReversedBytes = reversedBytesTable();

}  // namespace pixwell
