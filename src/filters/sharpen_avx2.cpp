// Both sharpening stencils, eight pixels at a time.
#include <immintrin.h>

#include "filters/kernels.h"
#include "filters/sharpen.h"
#include "filters/sharpen_vector.h"

namespace pixwell {
namespace {

// Sharpens one row at a time with AVX2, eight 32-bit lanes per vector. The struct plugs into the
// row templates of sharpen_vector.h as `Lanes`: they load and widen the pixels, add up the
// neighbors, call sharpened() for results in 0..255 and narrow these with the store that fits the
// output type. The functions after it only fix the sample types and whether the output is
// streamed; the pointer types then select the load and store overloads. No state outlives a call.
struct Avx2Lanes {
    using Vector = __m256i;
    static constexpr int32_t kLanes = 8;

    static Vector broadcast(int32_t value) { return _mm256_set1_epi32(value); }
    static Vector load(const int32_t* values) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    }
    static Vector load(const uint16_t* values) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    }
    static Vector load(const uint8_t* values) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
    }
    static Vector load(const int16_t* values) {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    }
    static void store(int32_t* values, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), v);
    }
    // The values are 0..255 already, so the saturating pack keeps them.
    static void storeHalves(int16_t* values, Vector v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values),
                         _mm_packs_epi32(_mm256_castsi256_si128(v),
                                         _mm256_extracti128_si256(v, 1)));
    }
    // The values are 0..255 already, so the saturating packs keep them; the
    // packs work within 128-bit halves, hence the reordering after them.
    static void storeBytes(uint8_t* values, Vector v) {
        // After both packs the low half starts with v0..v3 and the high half with v4..v7, each
        // repeated to fill its half. Interleaving the first 4 bytes of the two gives v0..v7 in the
        // low 8 bytes, and only those are stored.
        const __m256i halves = _mm256_packs_epi32(v, v);
        const __m256i bytes = _mm256_packus_epi16(halves, halves);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(values),
                         _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes),
                                            _mm256_extracti128_si256(bytes, 1)));
    }
    static __m256i bytes4(Vector a, Vector b, Vector c, Vector d) {
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        // In 4-byte groups the packs leave a0-3, b0-3, c0-3, d0-3, a4-7, b4-7, c4-7, d4-7. Picking
        // groups 0, 4, 1, 5, 2, 6, 3, 7 restores a0-7, b0-7, c0-7, d0-7, the column order.
        return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }
    static void storeBytes4(uint8_t* values, Vector a, Vector b, Vector c, Vector d) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), bytes4(a, b, c, d));
    }
    static void streamBytes4(uint8_t* values, Vector a, Vector b, Vector c, Vector d) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(values), bytes4(a, b, c, d));
    }
    // The address must be a multiple of 32 or the instruction faults. sharpen5RowVector sees to it
    // with scalar columns first: if out + 1 lies 4 bytes past a boundary, columns 1 to 7 are
    // scalar and streaming starts at column 8.
    static void stream(int32_t* values, Vector v) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(values), v);
    }
    static void fence() { _mm_sfence(); }
    static Vector add(Vector a, Vector b) { return _mm256_add_epi32(a, b); }

    static Vector sharpened(Vector center, Vector neighbor, Vector pixels, Vector neighborSums) {
        const __m256i weighted = _mm256_sub_epi32(_mm256_mullo_epi32(center, pixels),
                                                  _mm256_mullo_epi32(neighbor, neighborSums));
        // The shift has to keep the sign: -1 stays -1 and is clamped to 0, while a logical shift
        // would make it 4194303 and so 255.
        const __m256i shifted = _mm256_srai_epi32(weighted, 10);
        return _mm256_min_epi32(_mm256_max_epi32(shifted, _mm256_setzero_si256()),
                                _mm256_set1_epi32(255));
    }
};

}  // namespace

// `out` must not be `row`: the next vector loads row[x - 1], which an in-place store would already
// have replaced by a sharpened value.
void sharpen5RowAvx2(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                     const int32_t* below, int32_t* out, int32_t width) {
    sharpen5RowVector<Avx2Lanes>(weights, above, row, below, out, width);
}

void sharpen5RowStreamingAvx2(const SharpenWeights& weights, const int32_t* above,
                              const int32_t* row, const int32_t* below, int32_t* out,
                              int32_t width) {
    sharpen5RowVector<Avx2Lanes, true>(weights, above, row, below, out, width);
}

// In place works here, as the neighbors come from the three sums rows; these must be taken before
// `row` is overwritten.
void sharpen9RowAvx2(const SharpenWeights& weights, const int32_t* sumsAbove,
                     const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row,
                     int32_t width) {
    sharpen9RowVector<Avx2Lanes>(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

void sharpen5RowNarrowAvx2(const SharpenWeights& weights, const uint8_t* above,
                       const uint8_t* row, const uint8_t* below, uint8_t* out, int32_t width) {
    sharpen5RowVector<Avx2Lanes>(weights, above, row, below, out, width);
}

void sharpen5RowNarrowStreamingAvx2(const SharpenWeights& weights, const uint8_t* above,
                                const uint8_t* row, const uint8_t* below, uint8_t* out,
                                int32_t width) {
    sharpen5RowVector<Avx2Lanes, true>(weights, above, row, below, out, width);
}

void sharpen5RowWideToNarrowAvx2(const SharpenWeights& weights, const int32_t* above,
                             const int32_t* row, const int32_t* below, uint8_t* out,
                             int32_t width) {
    sharpen5RowVector<Avx2Lanes>(weights, above, row, below, out, width);
}

void sharpen9RowNarrowAvx2(const SharpenWeights& weights, const uint16_t* sumsAbove,
                       const uint16_t* sumsAt, const uint16_t* sumsBelow, uint8_t* row,
                       int32_t width) {
    sharpen9RowVector<Avx2Lanes>(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

// Sign extension in the int16_t load keeps negative samples negative, and the clamp makes the
// results fit into bytes.
void sharpen5RowMidToNarrowAvx2(const SharpenWeights& weights, const int16_t* above,
                              const int16_t* row, const int16_t* below, uint8_t* out,
                              int32_t width) {
    sharpen5RowVector<Avx2Lanes>(weights, above, row, below, out, width);
}

void sharpen9RowMidAvx2(const SharpenWeights& weights, const int32_t* sumsAbove,
                      const int32_t* sumsAt, const int32_t* sumsBelow, int16_t* row,
                      int32_t width) {
    sharpen9RowVector<Avx2Lanes>(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

}  // namespace pixwell
