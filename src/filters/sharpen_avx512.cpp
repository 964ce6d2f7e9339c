// Both sharpening stencils, sixteen pixels at a time.
#include <immintrin.h>

#include "filters/sharpen.h"
#include "filters/sharpen_vector.h"

namespace pixwell {
namespace {

struct Avx512Lanes {
    using Vector = __m512i;
    static constexpr int32_t kLanes = 16;

    static Vector broadcast(int32_t value) { return _mm512_set1_epi32(value); }
    static Vector load(const int32_t* values) {
        return _mm512_loadu_si512(reinterpret_cast<const __m512i*>(values));
    }
    static void store(int32_t* values, Vector v) {
        _mm512_storeu_si512(reinterpret_cast<__m512i*>(values), v);
    }
    static void stream(int32_t* values, Vector v) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(values), v);
    }
    static void fence() { _mm_sfence(); }
    static Vector add(Vector a, Vector b) { return _mm512_add_epi32(a, b); }

    static Vector sharpened(Vector center, Vector neighbor, Vector pixels, Vector neighborSums) {
        const __m512i weighted = _mm512_sub_epi32(_mm512_mullo_epi32(center, pixels),
                                                  _mm512_mullo_epi32(neighbor, neighborSums));
        const __m512i shifted = _mm512_srai_epi32(weighted, 10);
        return _mm512_min_epi32(_mm512_max_epi32(shifted, _mm512_setzero_si512()),
                                _mm512_set1_epi32(255));
    }
};

}  // namespace

void sharpen5RowAvx512(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                     const int32_t* below, int32_t* out, int32_t width) {
    sharpen5RowVector<Avx512Lanes>(weights, above, row, below, out, width);
}

void sharpen5RowStreamingAvx512(const SharpenWeights& weights, const int32_t* above,
                                const int32_t* row, const int32_t* below, int32_t* out,
                                int32_t width) {
    sharpen5RowVector<Avx512Lanes, true>(weights, above, row, below, out, width);
}

void sharpen9RowAvx512(const SharpenWeights& weights, const int32_t* sumsAbove,
                     const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row,
                     int32_t width) {
    sharpen9RowVector<Avx512Lanes>(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

}  // namespace pixwell
