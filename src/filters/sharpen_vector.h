// The sharpening result rule on a vector of pixels, for the vector
// variants of the row kernels: the same wrapping 32-bit products and
// difference, arithmetic shift by 10 and clamp to 0..255 as the scalar
// rule, lane by lane. Internal linkage on purpose: each variant file is
// compiled for its own instruction set, and no copy of these may be shared
// between them.
#pragma once

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace pixwell {
namespace {

// The low 32 bits of each lane's product (the same for signed and unsigned
// factors); SSE2 multiplies only the even lanes, so the odd ones go apart.
inline __m128i multiplyLow32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline __m128i sharpenedValues(__m128i center, __m128i neighbor, __m128i pixels,
                               __m128i neighborSums) {
    const __m128i weighted =
        _mm_sub_epi32(multiplyLow32(center, pixels), multiplyLow32(neighbor, neighborSums));
    const __m128i shifted = _mm_srai_epi32(weighted, 10);
    const __m128i nonNegative = _mm_andnot_si128(_mm_srai_epi32(shifted, 31), shifted);
    const __m128i limit = _mm_set1_epi32(255);
    const __m128i overLimit = _mm_cmpgt_epi32(nonNegative, limit);
    return _mm_or_si128(_mm_andnot_si128(overLimit, nonNegative), _mm_and_si128(overLimit, limit));
}

#if defined(__AVX2__)
inline __m256i sharpenedValues(__m256i center, __m256i neighbor, __m256i pixels,
                               __m256i neighborSums) {
    const __m256i weighted = _mm256_sub_epi32(_mm256_mullo_epi32(center, pixels),
                                              _mm256_mullo_epi32(neighbor, neighborSums));
    const __m256i shifted = _mm256_srai_epi32(weighted, 10);
    return _mm256_min_epi32(_mm256_max_epi32(shifted, _mm256_setzero_si256()),
                            _mm256_set1_epi32(255));
}
#endif

}  // namespace
}  // namespace pixwell
