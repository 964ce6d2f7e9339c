// The 5-point row kernel, four pixels at a time.
#include <emmintrin.h>

#include "filters/sharpen.h"
#include "filters/sharpen_vector.h"

namespace pixwell {

void sharpen5RowSse2(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                     const int32_t* below, int32_t* out, int32_t width) {
    const __m128i center = _mm_set1_epi32(weights.center);
    const __m128i neighbor = _mm_set1_epi32(weights.neighbor);
    int32_t x = 1;
    for (; x + 4 <= width - 1; x += 4) {
        const auto load = [x](const int32_t* values) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + x));
        };
        const __m128i edgeSum = _mm_add_epi32(_mm_add_epi32(load(above), load(below)),
                                              _mm_add_epi32(load(row - 1), load(row + 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         sharpenedValues(center, neighbor, load(row), edgeSum));
    }
    // Columns x .. width - 2 remain: the scalar kernel, shifted so that its
    // first column is x.
    const int32_t shift = x - 1;
    sharpen5Row(weights, above + shift, row + shift, below + shift, out + shift, width - shift);
}

}  // namespace pixwell
