// The 9-point row kernel, eight pixels at a time.
#include <immintrin.h>

#include "filters/sharpen.h"
#include "filters/sharpen_vector.h"

namespace pixwell {

void sharpen9RowAvx2(const SharpenWeights& weights, const int32_t* sumsAbove,
                     const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row,
                     int32_t width) {
    const __m256i center = _mm256_set1_epi32(weights.center);
    const __m256i neighbor = _mm256_set1_epi32(weights.neighbor);
    int32_t x = 1;
    for (; x + 8 <= width - 1; x += 8) {
        const auto load = [x](const int32_t* values) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + x));
        };
        const __m256i boxSum =
            _mm256_add_epi32(_mm256_add_epi32(load(sumsAbove), load(sumsAt)), load(sumsBelow));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                            sharpenedValues(center, neighbor, load(row), boxSum));
    }
    // Columns x .. width - 2 remain: the scalar kernel, shifted so that its
    // first column is x.
    const int32_t shift = x - 1;
    sharpen9Row(weights, sumsAbove + shift, sumsAt + shift, sumsBelow + shift, row + shift,
                width - shift);
}

}  // namespace pixwell
