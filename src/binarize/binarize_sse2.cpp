// Threshold packing sixteen pixels at a time: an unsigned compare (both
// sides moved by 128 into the signed range), each group of eight bytes put
// in reverse order so that the byte mask has the leftmost pixel on top.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "binarize/kernels.h"
#include "binarize/bit_order.h"

namespace pixwell {

void thresholdRowSse2(const uint8_t* row, int32_t width, int32_t threshold, uint8_t* bits) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i values =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<size_t>(x)));
        const __m128i light = _mm_cmpgt_epi8(_mm_xor_si128(values, flip), limit);
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(light));
        bits[x / 8] = kReversedBytes.of[mask & 0xFF];
        bits[x / 8 + 1] = kReversedBytes.of[mask >> 8];
    }
    thresholdRow(row + static_cast<size_t>(x), width - x, threshold, bits + x / 8);
}

}  // namespace pixwell
