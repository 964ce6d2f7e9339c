// The fixed threshold, sixteen pixels at a time: an unsigned compare (both
// sides moved by 128 into the signed range), each group of eight bytes put
// in reverse order so that the byte mask has the leftmost pixel on top.
#include <emmintrin.h>

#include "binarize/binarize_vector.h"
#include "binarize/bit_order.h"
#include "binarize/kernels.h"

namespace pixwell {
namespace {

struct Sse2Lanes {
    static constexpr int32_t kBytes = 16;

    static __m128i byteLimit(int32_t threshold) {
        return _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
    }
    static __m128i lightBytes(const uint8_t* row, __m128i limit) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        return _mm_cmpgt_epi8(_mm_xor_si128(values, _mm_set1_epi8(static_cast<char>(0x80))),
                              limit);
    }
    static void storeBits(uint8_t* bits, __m128i light) {
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(light));
        bits[0] = kReversedBytes.of[mask & 0xFF];
        bits[1] = kReversedBytes.of[mask >> 8];
    }
};

}  // namespace

void thresholdRowSse2(const uint8_t* row, int32_t width, int32_t threshold, uint8_t* bits) {
    thresholdRowVector<Sse2Lanes>(row, width, threshold, bits);
}

}  // namespace pixwell
