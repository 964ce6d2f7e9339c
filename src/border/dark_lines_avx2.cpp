// Eight pixels at a time: each value clamped with min/max, the channels
// added (at most 765, no overflow), compared with the limit; a dark lane's
// mask is -1, so subtracting it counts the pixel. The same integers as the
// scalar code, lane by lane. Narrow planes: sixteen pixels at a time in
// 16-bit lanes (a sum of three bytes is at most 765).
#include <immintrin.h>

#include "border/kernels.h"

namespace pixwell {
namespace {

constexpr int32_t kLanes = 8;

inline __m256i clampedLoad(const int32_t* values, __m256i low, __m256i high) {
    const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    return _mm256_min_epi32(_mm256_max_epi32(value, low), high);
}

// -1 in each lane whose pixel is dark, 0 elsewhere.
inline __m256i darkMask(const DarkRowSource& row, int32_t index, __m256i limit) {
    const __m256i low = _mm256_setzero_si256();
    const __m256i high = _mm256_set1_epi32(255);
    __m256i sum = clampedLoad(row.planes[0] + index, low, high);
    if (row.channelCount > 1) sum = _mm256_add_epi32(sum, clampedLoad(row.planes[1] + index, low, high));
    if (row.channelCount > 2) sum = _mm256_add_epi32(sum, clampedLoad(row.planes[2] + index, low, high));
    return _mm256_cmpgt_epi32(limit, sum);
}

constexpr int32_t kByteLanes = 16;

// -1 in each 16-bit lane whose pixel is dark, pixel order.
inline __m256i darkByteMask(const DarkByteRowSource& row, int32_t index, __m256i limit) {
    __m256i sum = _mm256_setzero_si256();
    for (int32_t channel = 0; channel < row.channelCount; ++channel) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.planes[channel] + index));
        sum = _mm256_add_epi16(sum, _mm256_cvtepu8_epi16(bytes));
    }
    return _mm256_cmpgt_epi16(limit, sum);
}

}  // namespace

int32_t countDarkPixelsAvx2(const DarkRowSource& row, int32_t count) {
    const __m256i limit = _mm256_set1_epi32(row.limit);
    __m256i lanes = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        lanes = _mm256_sub_epi32(lanes, darkMask(row, i, limit));
    }
    const __m128i half =
        _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    const __m128i quarter = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4e));
    const __m128i total = _mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, 0xb1));
    return _mm_cvtsi128_si32(total) + countDarkPixels(advancedRows(row, i), count - i);
}

void addDarkPixelsAvx2(const DarkRowSource& row, int32_t count, int32_t* counts) {
    const __m256i limit = _mm256_set1_epi32(row.limit);
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        __m256i* target = reinterpret_cast<__m256i*>(counts + i);
        _mm256_storeu_si256(target, _mm256_sub_epi32(_mm256_loadu_si256(target),
                                                     darkMask(row, i, limit)));
    }
    addDarkPixels(advancedRows(row, i), count - i, counts + i);
}

int32_t countDarkBytesAvx2(const DarkByteRowSource& row, int32_t count) {
    const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(row.limit));
    // 16-bit lanes, emptied into 32-bit ones before 32767 rounds can overflow them.
    constexpr int32_t kRoundsPerFlush = 32767;
    __m256i totals = _mm256_setzero_si256();
    int32_t i = 0;
    while (i + kByteLanes <= count) {
        __m256i lanes = _mm256_setzero_si256();
        for (int32_t round = 0; round < kRoundsPerFlush && i + kByteLanes <= count;
             ++round, i += kByteLanes) {
            lanes = _mm256_sub_epi16(lanes, darkByteMask(row, i, limit));
        }
        totals = _mm256_add_epi32(totals, _mm256_madd_epi16(lanes, _mm256_set1_epi16(1)));
    }
    const __m128i half =
        _mm_add_epi32(_mm256_castsi256_si128(totals), _mm256_extracti128_si256(totals, 1));
    const __m128i quarter = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4e));
    const __m128i total = _mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, 0xb1));
    return _mm_cvtsi128_si32(total) + countDarkBytes(advancedRows(row, i), count - i);
}

void addDarkBytesAvx2(const DarkByteRowSource& row, int32_t count, int32_t* counts) {
    const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(row.limit));
    int32_t i = 0;
    for (; i + kByteLanes <= count; i += kByteLanes) {
        const __m256i mask = darkByteMask(row, i, limit);
        const __m256i masks[2] = {_mm256_cvtepi16_epi32(_mm256_castsi256_si128(mask)),
                                  _mm256_cvtepi16_epi32(_mm256_extracti128_si256(mask, 1))};
        for (int part = 0; part < 2; ++part) {
            __m256i* target = reinterpret_cast<__m256i*>(counts + i + 8 * part);
            _mm256_storeu_si256(target, _mm256_sub_epi32(_mm256_loadu_si256(target), masks[part]));
        }
    }
    addDarkBytes(advancedRows(row, i), count - i, counts + i);
}

}  // namespace pixwell
