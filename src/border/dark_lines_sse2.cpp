// Four pixels at a time, as the AVX2 variant does with eight; SSE2 has no
// 32-bit min and max, so each clamp is a compare and a select. The same
// integers as the scalar code, lane by lane.
#include <emmintrin.h>

#include "border/dark_lines.h"

namespace pixwell {
namespace {

constexpr int32_t kLanes = 4;

inline __m128i clampedLoad(const int32_t* values) {
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    const __m128i high = _mm_set1_epi32(255);
    const __m128i positive = _mm_and_si128(value, _mm_cmpgt_epi32(value, _mm_setzero_si128()));
    const __m128i above = _mm_cmpgt_epi32(positive, high);
    return _mm_or_si128(_mm_andnot_si128(above, positive), _mm_and_si128(above, high));
}

// -1 in each lane whose pixel is dark, 0 elsewhere.
inline __m128i darkMask(const DarkRowSource& row, int32_t index, __m128i limit) {
    __m128i sum = clampedLoad(row.planes[0] + index);
    if (row.channelCount > 1) sum = _mm_add_epi32(sum, clampedLoad(row.planes[1] + index));
    if (row.channelCount > 2) sum = _mm_add_epi32(sum, clampedLoad(row.planes[2] + index));
    return _mm_cmpgt_epi32(limit, sum);
}

DarkRowSource advanced(const DarkRowSource& row, int32_t by) {
    DarkRowSource rest = row;
    for (int32_t channel = 0; channel < row.channelCount; ++channel) {
        rest.planes[channel] += by;
    }
    return rest;
}

}  // namespace

int32_t countDarkPixelsSse2(const DarkRowSource& row, int32_t count) {
    const __m128i limit = _mm_set1_epi32(row.limit);
    __m128i lanes = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        lanes = _mm_sub_epi32(lanes, darkMask(row, i, limit));
    }
    const __m128i half = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x4e));
    const __m128i total = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xb1));
    return _mm_cvtsi128_si32(total) + countDarkPixels(advanced(row, i), count - i);
}

void addDarkPixelsSse2(const DarkRowSource& row, int32_t count, int32_t* counts) {
    const __m128i limit = _mm_set1_epi32(row.limit);
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        __m128i* target = reinterpret_cast<__m128i*>(counts + i);
        _mm_storeu_si128(target,
                         _mm_sub_epi32(_mm_loadu_si128(target), darkMask(row, i, limit)));
    }
    addDarkPixels(advanced(row, i), count - i, counts + i);
}

}  // namespace pixwell
