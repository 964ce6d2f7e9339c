// Both sharpening stencils, sixteen pixels at a time.
#include "common/avx512.h"

#include "filters/kernels.h"
#include "filters/sharpen.h"
#include "filters/sharpen_vector.h"

namespace pixwell {
namespace {

// Sharpens rows with AVX-512, sixteen 32-bit lanes per vector, through the templates in
// sharpen_vector.h, which call the static functions of this struct. Samples of 8, 16 or 32 bits
// are widened on load, the arithmetic runs in 32-bit lanes, and sharpened() bounds the results to
// 0..255, which the narrowing stores count on. The functions below the struct choose sample types
// and streaming. Columns that do not fill a vector are left to the scalar kernel that ends the
// templates.
struct Avx512Lanes {
    using Vector = __m512i;
    // Sixteen columns have to fit between column 1 and the last column, so rows narrower than 18
    // pixels never enter a vector loop.
    static constexpr int32_t kLanes = 16;

    static Vector broadcast(int32_t value) { return _mm512_set1_epi32(value); }
    static Vector load(const int32_t* values) {
        return _mm512_loadu_si512(reinterpret_cast<const __m512i*>(values));
    }
    static Vector load(const uint16_t* values) {
        return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)));
    }
    static Vector load(const uint8_t* values) {
        return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    }
    static Vector load(const int16_t* values) {
        return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)));
    }
    static void store(int32_t* values, Vector v) {
        _mm512_storeu_si512(reinterpret_cast<__m512i*>(values), v);
    }
    // The values are 0..255 already: truncating keeps them.
    static void storeHalves(int16_t* values, Vector v) {
        // Unlike the packs in bytes4, this conversion runs across the whole register and leaves
        // the lanes in column order, so no permute is needed.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), _mm512_cvtepi32_epi16(v));
    }
    // The values are 0..255 already: truncating and saturating give the same.
    static void storeBytes(uint8_t* values, Vector v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values), _mm512_cvtepi32_epi8(v));
    }
    // The packs work within 128-bit quarters, hence the reordering after them.
    static __m512i bytes4(Vector a, Vector b, Vector c, Vector d) {
        const __m512i bytes =
            _mm512_packus_epi16(_mm512_packs_epi32(a, b), _mm512_packs_epi32(c, d));
        // Each quarter of `bytes` holds four values from each of a, b, c and d, so a's sixteen lie
        // in 4-byte groups 0, 4, 8 and 12. The index list gathers those first, then b's from 1, 5,
        // 9 and 13, and so on.
        return _mm512_permutexvar_epi32(
            _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), bytes);
    }
    static void storeBytes4(uint8_t* values, Vector a, Vector b, Vector c, Vector d) {
        _mm512_storeu_si512(reinterpret_cast<__m512i*>(values), bytes4(a, b, c, d));
    }
    // Needs a 64-byte aligned address and faults on others. With out + 1 at 10 bytes past a
    // boundary, sharpen5RowVector does columns 1 to 54 with the scalar kernel and streams from
    // column 55.
    static void streamBytes4(uint8_t* values, Vector a, Vector b, Vector c, Vector d) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(values), bytes4(a, b, c, d));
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
        // With center 5120, neighbor 1024, pixel 100 and a neighbor sum of 360 the difference is
        // 143360, shifted to 140 and kept; a sum of 520 gives -20, which is raised to 0.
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

// At width 100 one 64-pixel block covers columns 1 to 64, two single vectors 65 to 96 and the
// scalar kernel 97 and 98.
void sharpen5RowNarrowAvx512(const SharpenWeights& weights, const uint8_t* above,
                       const uint8_t* row, const uint8_t* below, uint8_t* out, int32_t width) {
    sharpen5RowVector<Avx512Lanes>(weights, above, row, below, out, width);
}

void sharpen5RowNarrowStreamingAvx512(const SharpenWeights& weights, const uint8_t* above,
                                const uint8_t* row, const uint8_t* below, uint8_t* out,
                                int32_t width) {
    sharpen5RowVector<Avx512Lanes, true>(weights, above, row, below, out, width);
}

void sharpen5RowWideToNarrowAvx512(const SharpenWeights& weights, const int32_t* above,
                             const int32_t* row, const int32_t* below, uint8_t* out,
                             int32_t width) {
    sharpen5RowVector<Avx512Lanes>(weights, above, row, below, out, width);
}

void sharpen9RowNarrowAvx512(const SharpenWeights& weights, const uint16_t* sumsAbove,
                       const uint16_t* sumsAt, const uint16_t* sumsBelow, uint8_t* row,
                       int32_t width) {
    sharpen9RowVector<Avx512Lanes>(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

void sharpen5RowMidToNarrowAvx512(const SharpenWeights& weights, const int16_t* above,
                              const int16_t* row, const int16_t* below, uint8_t* out,
                              int32_t width) {
    sharpen5RowVector<Avx512Lanes>(weights, above, row, below, out, width);
}

// The result goes back into `row`, which is read for its center pixels only; the neighbors must
// already be in the sums rows.
void sharpen9RowMidAvx512(const SharpenWeights& weights, const int32_t* sumsAbove,
                      const int32_t* sumsAt, const int32_t* sumsBelow, int16_t* row,
                      int32_t width) {
    sharpen9RowVector<Avx512Lanes>(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

}  // namespace pixwell
