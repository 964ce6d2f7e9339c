// The threshold methods' row kernels with 256-bit vectors. Threshold
// packing: an unsigned compare of 32 bytes, each group of eight reversed so
// the byte mask has the leftmost pixel on top. Column and window sums: eight
// columns at a time in 32-bit lanes, the same wrapping additions. The
// adaptive rule: the scalar double steps on four pixels per register, two
// registers per byte of bits.
#include <immintrin.h>

#include <cstring>

#include "binarize/binarize_vector.h"
#include "binarize/kernels.h"

namespace pixwell {
namespace {

struct Avx2Lanes {
    static constexpr int32_t kBytes = 32;

    static __m256i byteLimit(int32_t threshold) {
        return _mm256_set1_epi8(static_cast<char>(threshold ^ 0x80));
    }
    static __m256i lightBytes(const uint8_t* row, __m256i limit) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        return _mm256_cmpgt_epi8(
            _mm256_xor_si256(values, _mm256_set1_epi8(static_cast<char>(0x80))), limit);
    }
    static void storeBits(uint8_t* bits, __m256i light) {
        // Within each 128-bit lane, bytes 7..0 then 15..8.
        const __m256i reverseGroups =
            _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                             2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        const uint32_t mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_shuffle_epi8(light, reverseGroups)));
        // Little-endian: byte j of the mask is pixels 8j .. 8j + 7.
        const uint8_t packed[4] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8),
                                   static_cast<uint8_t>(mask >> 16),
                                   static_cast<uint8_t>(mask >> 24)};
        std::memcpy(bits, packed, 4);
    }

    using Words = __m256i;
    static constexpr int32_t kWords = 8;

    static Words broadcast(uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
    static Words widen(const uint8_t* values) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
    }
    static Words load(const uint32_t* values) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    }
    static void store(uint32_t* values, Words v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), v);
    }
    static Words add(Words a, Words b) { return _mm256_add_epi32(a, b); }
    static Words sub(Words a, Words b) { return _mm256_sub_epi32(a, b); }
    static Words multiply(Words a, Words b) { return _mm256_mullo_epi32(a, b); }
    // Two shifts within each 128-bit half, then the low half's total added
    // to the high half.
    static Words runningSums(Words v) {
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
        const __m256i lowTotal = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(3));
        return _mm256_add_epi32(v, _mm256_blend_epi32(_mm256_setzero_si256(), lowTotal, 0xF0));
    }
    static Words lastLane(Words v) {
        return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7));
    }

    using Doubles = __m256d;
    static constexpr int32_t kDoubles = 4;

    static Doubles broadcast(double value) { return _mm256_set1_pd(value); }
    static Doubles countsOf(const int32_t* values) {
        return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    }
    static Doubles valuesOf(const uint8_t* values) {
        int32_t four;
        std::memcpy(&four, values, 4);
        return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
    }
    // The exact double of four unsigned 32-bit values, as exactDouble takes it.
    static Doubles unsignedOf(const uint32_t* values) {
        const __m128i shifted =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)),
                          _mm_set1_epi32(static_cast<int>(0x80000000u)));
        return _mm256_add_pd(_mm256_cvtepi32_pd(shifted), _mm256_set1_pd(2147483648.0));
    }
    static Doubles add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    static Doubles div(Doubles a, Doubles b) { return _mm256_div_pd(a, b); }
    static Doubles max(Doubles a, Doubles b) { return _mm256_max_pd(a, b); }
    static uint32_t lightMask(Doubles margin, Doubles square, Doubles bound) {
        const __m256d light =
            _mm256_and_pd(_mm256_cmp_pd(margin, _mm256_setzero_pd(), _CMP_GT_OQ),
                          _mm256_cmp_pd(square, bound, _CMP_GT_OQ));
        return static_cast<uint32_t>(_mm256_movemask_pd(light));
    }
    static void store(double* values, Doubles v) { _mm256_store_pd(values, v); }
};

}  // namespace

void thresholdRowAvx2(const uint8_t* row, int32_t width, int32_t threshold, uint8_t* bits) {
    thresholdRowVector<Avx2Lanes>(row, width, threshold, bits);
}

void updateColumnsAvx2(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                       uint32_t* sums, uint32_t* squares) {
    updateColumnsVector<Avx2Lanes>(entering, leaving, width, sums, squares);
}

void windowRowSumsAvx2(const WindowSums& row) { windowRowSumsVector<Avx2Lanes>(row); }

void adaptiveRowAvx2(const AdaptiveRow& pass, uint8_t* bits) {
    adaptiveRowVector<Avx2Lanes>(pass, bits);
}

double maxVarianceRowAvx2(const AdaptiveRow& pass) { return maxVarianceRowVector<Avx2Lanes>(pass); }

}  // namespace pixwell
