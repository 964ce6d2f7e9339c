// The adaptive rule on eight pixels per register: the scalar double steps
// lane by lane, one compare mask per byte of bits.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "binarize/kernels.h"
#include "binarize/bit_order.h"

namespace pixwell {
namespace {

// The exact double of eight unsigned 32-bit values, as exactDouble takes it.
inline __m512d unsignedDoubles(__m256i values) {
    const __m256i shifted =
        _mm256_xor_si256(values, _mm256_set1_epi32(static_cast<int>(0x80000000u)));
    return _mm512_add_pd(_mm512_cvtepi32_pd(shifted), _mm512_set1_pd(2147483648.0));
}

}  // namespace

void adaptiveRowAvx512(const AdaptiveRow& pass, uint8_t* bits) {
    const __m512d rows = _mm512_set1_pd(static_cast<double>(pass.rows));
    const __m512d strength = _mm512_set1_pd(pass.strength);
    const __m512d oneMinusStrength = _mm512_set1_pd(pass.oneMinusStrength);
    const __m512d range = _mm512_set1_pd(pass.range);
    // The column counts rise, stay at their largest (the middle's) and fall:
    // a group whose first and last windows are that wide is all inside, and
    // its count and the products of the count alone are taken once. They are
    // the same operations on the same values, so the same roundings.
    const int32_t widest = pass.width > 0 ? pass.columns[pass.width / 2] : 0;
    const __m512d insideCount =
        _mm512_mul_pd(rows, _mm512_set1_pd(static_cast<double>(widest)));
    const __m512d insideSquare = _mm512_mul_pd(insideCount, insideCount);
    const __m512d insideRanged = _mm512_mul_pd(range, insideCount);
    int32_t x = 0;
    for (; x + 8 <= pass.width; x += 8) {
        const __m512d value = _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pass.row + static_cast<size_t>(x)))));
        const __m512d sum = unsignedDoubles(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pass.sums + x)));
        const __m512d squares = unsignedDoubles(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pass.squares + x)));
        __m512d count = insideCount;
        __m512d countSquared = insideSquare;
        __m512d rangedCount = insideRanged;
        if (pass.columns[x] != widest || pass.columns[x + 7] != widest) {
            const __m512d columns = _mm512_cvtepi32_pd(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pass.columns + x)));
            count = _mm512_mul_pd(rows, columns);
            countSquared = _mm512_mul_pd(count, count);
            rangedCount = _mm512_mul_pd(range, count);
        }
        const __m512d variance =
            _mm512_sub_pd(_mm512_mul_pd(count, squares), _mm512_mul_pd(sum, sum));
        const __m512d margin =
            _mm512_sub_pd(_mm512_mul_pd(countSquared, _mm512_mul_pd(value, range)),
                          _mm512_mul_pd(_mm512_mul_pd(rangedCount, sum), oneMinusStrength));
        const __m512d scaledSum = _mm512_mul_pd(sum, strength);
        const __mmask8 light =
            _mm512_cmp_pd_mask(margin, _mm512_setzero_pd(), _CMP_GT_OQ) &
            _mm512_cmp_pd_mask(_mm512_mul_pd(margin, margin),
                               _mm512_mul_pd(_mm512_mul_pd(scaledSum, scaledSum), variance),
                               _CMP_GT_OQ);
        bits[x / 8] = kReversedBytes.of[static_cast<uint8_t>(light)];
    }
    adaptiveRowTail(pass, x, bits);
}

}  // namespace pixwell

namespace pixwell {

double maxVarianceRowAvx512(const AdaptiveRow& pass) {
    const __m512d rows = _mm512_set1_pd(static_cast<double>(pass.rows));
    __m512d largest = _mm512_setzero_pd();
    int32_t x = 0;
    for (; x + 8 <= pass.width; x += 8) {
        const __m512d columns = _mm512_cvtepi32_pd(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pass.columns + x)));
        const __m512d sum = unsignedDoubles(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pass.sums + x)));
        const __m512d squares = unsignedDoubles(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pass.squares + x)));
        const __m512d count = _mm512_mul_pd(rows, columns);
        const __m512d variance =
            _mm512_div_pd(_mm512_sub_pd(_mm512_mul_pd(count, squares), _mm512_mul_pd(sum, sum)),
                          _mm512_mul_pd(count, count));
        largest = _mm512_max_pd(largest, variance);
    }
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, largest);
    double value = 0.0;
    for (double lane : lanes) value = lane > value ? lane : value;
    return maxVarianceTail(pass, x, value);
}

}  // namespace pixwell
