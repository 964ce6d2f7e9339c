// Both sharpening stencils, eight pixels at a time.
#include <immintrin.h>

#include "filters/sharpen.h"
#include "filters/sharpen_vector.h"

namespace pixwell {
namespace {

struct Avx2Lanes {
    using Vector = __m256i;
    static constexpr int32_t kLanes = 8;

    static Vector broadcast(int32_t value) { return _mm256_set1_epi32(value); }
    static Vector load(const int32_t* values) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    }
    static void store(int32_t* values, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), v);
    }
    static void stream(int32_t* values, Vector v) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(values), v);
    }
    static void fence() { _mm_sfence(); }
    static Vector add(Vector a, Vector b) { return _mm256_add_epi32(a, b); }

    static Vector sharpened(Vector center, Vector neighbor, Vector pixels, Vector neighborSums) {
        const __m256i weighted = _mm256_sub_epi32(_mm256_mullo_epi32(center, pixels),
                                                  _mm256_mullo_epi32(neighbor, neighborSums));
        const __m256i shifted = _mm256_srai_epi32(weighted, 10);
        return _mm256_min_epi32(_mm256_max_epi32(shifted, _mm256_setzero_si256()),
                                _mm256_set1_epi32(255));
    }
};

}  // namespace

void sharpen5RowAvx2(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                     const int32_t* below, int32_t* out, int32_t width) {
    sharpen5RowVector<Avx2Lanes>(weights, above, row, below, out, width);
}

void sharpen5RowStreamingAvx2(const SharpenWeights& weights, const int32_t* above,
                              const int32_t* row, const int32_t* below, int32_t* out,
                              int32_t width) {
    sharpen5RowVector<Avx2Lanes, true>(weights, above, row, below, out, width);
}

void sharpen9RowAvx2(const SharpenWeights& weights, const int32_t* sumsAbove,
                     const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row,
                     int32_t width) {
    sharpen9RowVector<Avx2Lanes>(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

}  // namespace pixwell
