// Four pixels at a time, as the AVX2 variant does with eight; SSE2 has no
// 32-bit min and max, so each clamp is a compare and a select. The same
// integers as the scalar code, lane by lane. Narrow planes: sixteen pixels
// at a time in 16-bit lanes (a sum of three bytes is at most 765).
#include <emmintrin.h>

#include "border/kernels.h"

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

constexpr int32_t kByteLanes = 16;

// -1 in each 16-bit lane whose pixel is dark: pixels 0..7 in `low`, 8..15 in `high`.
inline void darkByteMasks(const DarkByteRowSource& row, int32_t index, __m128i limit,
                          __m128i& low, __m128i& high) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sumLow = zero, sumHigh = zero;
    for (int32_t channel = 0; channel < row.channelCount; ++channel) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.planes[channel] + index));
        sumLow = _mm_add_epi16(sumLow, _mm_unpacklo_epi8(bytes, zero));
        sumHigh = _mm_add_epi16(sumHigh, _mm_unpackhi_epi8(bytes, zero));
    }
    low = _mm_cmpgt_epi16(limit, sumLow);
    high = _mm_cmpgt_epi16(limit, sumHigh);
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
    return _mm_cvtsi128_si32(total) + countDarkPixels(advancedRows(row, i), count - i);
}

void addDarkPixelsSse2(const DarkRowSource& row, int32_t count, int32_t* counts) {
    const __m128i limit = _mm_set1_epi32(row.limit);
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        __m128i* target = reinterpret_cast<__m128i*>(counts + i);
        _mm_storeu_si128(target,
                         _mm_sub_epi32(_mm_loadu_si128(target), darkMask(row, i, limit)));
    }
    addDarkPixels(advancedRows(row, i), count - i, counts + i);
}

int32_t countDarkBytesSse2(const DarkByteRowSource& row, int32_t count) {
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(row.limit));
    const __m128i one = _mm_set1_epi8(1);
    // Each 64-bit lane adds up at most count values of 0 or 1.
    __m128i totals = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + kByteLanes <= count; i += kByteLanes) {
        __m128i low, high;
        darkByteMasks(row, i, limit, low, high);
        const __m128i dark = _mm_and_si128(_mm_packs_epi16(low, high), one);
        totals = _mm_add_epi64(totals, _mm_sad_epu8(dark, _mm_setzero_si128()));
    }
    const int32_t vector =
        _mm_cvtsi128_si32(totals) + _mm_cvtsi128_si32(_mm_shuffle_epi32(totals, 0x4e));
    return vector + countDarkBytes(advancedRows(row, i), count - i);
}

void addDarkBytesSse2(const DarkByteRowSource& row, int32_t count, int32_t* counts) {
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(row.limit));
    int32_t i = 0;
    for (; i + kByteLanes <= count; i += kByteLanes) {
        __m128i low, high;
        darkByteMasks(row, i, limit, low, high);
        // Each 16-bit mask doubled into a 32-bit one, four pixels a store.
        const __m128i masks[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                                  _mm_unpacklo_epi16(high, high),
                                  _mm_unpackhi_epi16(high, high)};
        for (int part = 0; part < 4; ++part) {
            __m128i* target = reinterpret_cast<__m128i*>(counts + i + 4 * part);
            _mm_storeu_si128(target, _mm_sub_epi32(_mm_loadu_si128(target), masks[part]));
        }
    }
    addDarkBytes(advancedRows(row, i), count - i, counts + i);
}

}  // namespace pixwell
