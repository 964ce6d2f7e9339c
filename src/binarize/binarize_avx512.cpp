// The adaptive rule on eight pixels per register: the scalar double steps
// lane by lane, one compare mask per byte of bits.
#include <immintrin.h>

#include "binarize/binarize_vector.h"
#include "binarize/kernels.h"

namespace pixwell {
namespace {

struct Avx512Lanes {
    using Doubles = __m512d;
    // Eight lanes fill a whole byte, so adaptiveRowVector runs one part per step and lightMask's
    // result needs no merging.
    static constexpr int32_t kDoubles = 8;

    static Doubles broadcast(double value) { return _mm512_set1_pd(value); }
    static Doubles countsOf(const int32_t* values) {
        return _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)));
    }
    static Doubles valuesOf(const uint8_t* values) {
        // Loads just eight bytes, so the last whole group of a row reads nothing past its pixels.
        return _mm512_cvtepi32_pd(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values))));
    }
    // The exact double of eight unsigned 32-bit values, as exactDouble takes it.
    static Doubles unsignedOf(const uint32_t* values) {
        // AVX-512F has a signed conversion here, so the top bit is flipped, which lowers the value
        // by 2^31, and the add restores it: 3000000000 converts as 852516352, then gains
        // 2147483648. Both steps are exact in a double.
        const __m256i shifted =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)),
                             _mm256_set1_epi32(static_cast<int>(0x80000000u)));
        return _mm512_add_pd(_mm512_cvtepi32_pd(shifted), _mm512_set1_pd(2147483648.0));
    }
    static Doubles add(Doubles a, Doubles b) { return _mm512_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm512_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm512_mul_pd(a, b); }
    static Doubles div(Doubles a, Doubles b) { return _mm512_div_pd(a, b); }
    static Doubles max(Doubles a, Doubles b) { return _mm512_max_pd(a, b); }
    static uint32_t lightMask(Doubles margin, Doubles square, Doubles bound) {
        // The sign test can't be dropped, since squaring loses it: a margin of -3 squares to 9 and
        // would pass a bound of 4.
        const __mmask8 light = _mm512_cmp_pd_mask(margin, _mm512_setzero_pd(), _CMP_GT_OQ) &
                               _mm512_cmp_pd_mask(square, bound, _CMP_GT_OQ);
        return static_cast<uint8_t>(light);
    }
    // Needs 64-byte alignment, which maxVarianceRowVector gives its array.
    static void store(double* values, Doubles v) { _mm512_store_pd(values, v); }
};

}  // namespace

void adaptiveRowAvx512(const AdaptiveRow& pass, uint8_t* bits) {
    adaptiveRowVector<Avx512Lanes>(pass, bits);
}

double maxVarianceRowAvx512(const AdaptiveRow& pass) {
    return maxVarianceRowVector<Avx512Lanes>(pass);
}

}  // namespace pixwell
