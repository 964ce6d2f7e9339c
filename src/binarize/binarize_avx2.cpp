// The AVX2 row kernels of the threshold methods. Threshold packing: an
// unsigned compare of 32 bytes, each group of eight reversed so the byte
// mask has the leftmost pixel on top. Column sums: eight columns at a time
// in 32-bit lanes, the same wrapping additions. The adaptive rule: the
// scalar double steps on four pixels per register, two registers per byte
// of bits (sqrt and the four basic operations round the same in every lane).
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "binarize/adaptive_rows.h"
#include "binarize/binarize.h"
#include "binarize/bit_order.h"

namespace pixwell {
namespace {

// The exact double of four unsigned 32-bit values, as exactDouble takes it.
inline __m256d unsignedDoubles(__m128i values) {
    const __m128i shifted = _mm_xor_si128(values, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(shifted), _mm256_set1_pd(2147483648.0));
}

struct Lanes {
    __m256d rows;
    __m256d strength;
    __m256d oneMinusStrength;
    __m256d scale;  // 128
};

// Four pixels from x: bit i of the result for pixel x + i.
inline int lightLanes(const AdaptiveRow& pass, const Lanes& lanes, int32_t x) {
    int32_t four;
    std::memcpy(&four, pass.row + static_cast<size_t>(x), 4);
    const __m256d value = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
    const __m256d columns = _mm256_cvtepi32_pd(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pass.columns + x)));
    const __m256d sum = unsignedDoubles(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pass.sums + x)));
    const __m256d squares = unsignedDoubles(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pass.squares + x)));
    const __m256d count = _mm256_mul_pd(lanes.rows, columns);
    const __m256d deviation = _mm256_sqrt_pd(
        _mm256_sub_pd(_mm256_mul_pd(count, squares), _mm256_mul_pd(sum, sum)));
    const __m256d left =
        _mm256_mul_pd(_mm256_mul_pd(count, count), _mm256_mul_pd(value, lanes.scale));
    const __m256d right = _mm256_add_pd(
        _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(lanes.scale, count), sum),
                      lanes.oneMinusStrength),
        _mm256_mul_pd(_mm256_mul_pd(sum, deviation), lanes.strength));
    return _mm256_movemask_pd(_mm256_cmp_pd(left, right, _CMP_GT_OQ));
}

}  // namespace

void thresholdRowAvx2(const uint8_t* row, int32_t width, int32_t threshold, uint8_t* bits) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(threshold ^ 0x80));
    // Within each 128-bit lane, bytes 7..0 then 15..8.
    const __m256i reverseGroups = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                                   9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12,
                                                   11, 10, 9, 8);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i values =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + static_cast<size_t>(x)));
        const __m256i light = _mm256_cmpgt_epi8(_mm256_xor_si256(values, flip), limit);
        const uint32_t mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_shuffle_epi8(light, reverseGroups)));
        // Little-endian: byte j of the mask is pixels 8j .. 8j + 7.
        const uint8_t packed[4] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8),
                                   static_cast<uint8_t>(mask >> 16),
                                   static_cast<uint8_t>(mask >> 24)};
        std::memcpy(bits + x / 8, packed, 4);
    }
    thresholdRow(row + static_cast<size_t>(x), width - x, threshold, bits + x / 8);
}

void updateColumnsAvx2(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                       uint32_t* sums, uint32_t* squares) {
    if (entering == nullptr || leaving == nullptr) {
        // Only while the window grows or shrinks at the top and bottom.
        updateColumns(entering, leaving, width, sums, squares);
        return;
    }
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i in = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entering + static_cast<size_t>(x))));
        const __m256i out = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(leaving + static_cast<size_t>(x))));
        __m256i* sum = reinterpret_cast<__m256i*>(sums + x);
        __m256i* square = reinterpret_cast<__m256i*>(squares + x);
        _mm256_storeu_si256(sum, _mm256_sub_epi32(_mm256_add_epi32(_mm256_loadu_si256(sum), in),
                                                  out));
        _mm256_storeu_si256(
            square, _mm256_sub_epi32(_mm256_add_epi32(_mm256_loadu_si256(square),
                                                      _mm256_mullo_epi32(in, in)),
                                     _mm256_mullo_epi32(out, out)));
    }
    updateColumns(entering + x, leaving + x, width - x, sums + x, squares + x);
}

void adaptiveRowAvx2(const AdaptiveRow& pass, uint8_t* bits) {
    const Lanes lanes{_mm256_set1_pd(static_cast<double>(pass.rows)),
                      _mm256_set1_pd(pass.strength), _mm256_set1_pd(pass.oneMinusStrength),
                      _mm256_set1_pd(128.0)};
    int32_t x = 0;
    for (; x + 8 <= pass.width; x += 8) {
        const int mask = lightLanes(pass, lanes, x) | (lightLanes(pass, lanes, x + 4) << 4);
        bits[x / 8] = kReversedBytes.of[mask];
    }
    adaptiveRowTail(pass, x, bits);
}

}  // namespace pixwell
