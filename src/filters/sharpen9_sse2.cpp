// The 9-point row kernel, four pixels at a time.
#include <emmintrin.h>

#include "filters/sharpen.h"
#include "filters/sharpen_vector.h"

namespace pixwell {

void sharpen9RowSse2(const SharpenWeights& weights, const int32_t* sumsAbove,
                     const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row,
                     int32_t width) {
    const __m128i center = _mm_set1_epi32(weights.center);
    const __m128i neighbor = _mm_set1_epi32(weights.neighbor);
    int32_t x = 1;
    for (; x + 4 <= width - 1; x += 4) {
        const auto load = [x](const int32_t* values) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + x));
        };
        const __m128i boxSum =
            _mm_add_epi32(_mm_add_epi32(load(sumsAbove), load(sumsAt)), load(sumsBelow));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                         sharpenedValues(center, neighbor, load(row), boxSum));
    }
    // Columns x .. width - 2 remain: the scalar kernel, shifted so that its
    // first column is x.
    const int32_t shift = x - 1;
    sharpen9Row(weights, sumsAbove + shift, sumsAt + shift, sumsBelow + shift, row + shift,
                width - shift);
}

}  // namespace pixwell
