// Both sharpening stencils, four pixels at a time.
#include <emmintrin.h>

#include <cstring>

#include "filters/kernels.h"
#include "filters/sharpen.h"
#include "filters/sharpen_vector.h"

namespace pixwell {
namespace {

// Sharpens rows with plain SSE2, four 32-bit lanes per vector. The shared templates drive the
// struct: load and widen, sum the neighbors, sharpened(), then a store for the output type. SSE2
// lacks a 32-bit low multiply, 32-bit min and max and widening loads, so these are put together
// from unpacks, shifts and masks, with multiplyLow32 serving sharpened(). The functions below the
// struct bind sample types and streaming and keep no state.
struct Sse2Lanes {
    using Vector = __m128i;
    static constexpr int32_t kLanes = 4;

    static Vector broadcast(int32_t value) { return _mm_set1_epi32(value); }
    static Vector load(const int32_t* values) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    }
    static Vector load(const uint16_t* values) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)),
                                  _mm_setzero_si128());
    }
    static Vector load(const uint8_t* values) {
        // Four pixels are 4 bytes; memcpy reads just those from any address without breaking
        // alignment or aliasing rules.
        int32_t bytes;
        std::memcpy(&bytes, values, sizeof(bytes));
        const __m128i zero = _mm_setzero_si128();
        // Interleaving with zeros twice widens without sign: 200 is 0xC8, then 0x00C8, then
        // 0x000000C8.
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    }
    // 16-bit values, sign-extended: each copied into both halves of its
    // lane, then shifted back down arithmetically.
    static Vector load(const int16_t* values) {
        const __m128i halves = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values));
        // For -2 the doubled lane is 0xFFFEFFFE, and the shift leaves 0xFFFFFFFE, again -2.
        return _mm_srai_epi32(_mm_unpacklo_epi16(halves, halves), 16);
    }
    static void store(int32_t* values, Vector v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values), v);
    }
    // The values are 0..255 already, so the saturating pack keeps them.
    static void storeHalves(int16_t* values, Vector v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(values), _mm_packs_epi32(v, v));
    }
    // The values are 0..255 already, so the saturating packs keep them.
    static void storeBytes(uint8_t* values, Vector v) {
        const __m128i halves = _mm_packs_epi32(v, v);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(halves, halves));
        std::memcpy(values, &bytes, sizeof(bytes));
    }
    static __m128i bytes4(Vector a, Vector b, Vector c, Vector d) {
        // One 128-bit register has no halves to mix up: the packs give a, b, c, d in column order
        // and no permute follows.
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }
    static void storeBytes4(uint8_t* values, Vector a, Vector b, Vector c, Vector d) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values), bytes4(a, b, c, d));
    }
    static void streamBytes4(uint8_t* values, Vector a, Vector b, Vector c, Vector d) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(values), bytes4(a, b, c, d));
    }
    // Faults unless the address is a multiple of 16; the scalar head in sharpen5RowVector, at most
    // 3 columns for 32-bit output, brings it there.
    static void stream(int32_t* values, Vector v) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(values), v);
    }
    static void fence() { _mm_sfence(); }
    static Vector add(Vector a, Vector b) { return _mm_add_epi32(a, b); }

    // The low 32 bits of each lane's product (the same for signed and
    // unsigned factors); SSE2 multiplies only the even lanes, so the odd
    // ones go apart.
    static Vector multiplyLow32(Vector a, Vector b) {
        const __m128i even = _mm_mul_epu32(a, b);
        // Moves lanes 1 and 3 into the even places that the multiply reads.
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        // Each 64-bit product has its low half in lane 0 or 2. The shuffles bring these to lanes 0
        // and 1, and the interleave yields products 0, 1, 2, 3 in order.
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }

    static Vector sharpened(Vector center, Vector neighbor, Vector pixels, Vector neighborSums) {
        const __m128i weighted =
            _mm_sub_epi32(multiplyLow32(center, pixels), multiplyLow32(neighbor, neighborSums));
        const __m128i shifted = _mm_srai_epi32(weighted, 10);
        // The shift by 31 is all ones for a negative lane and zero otherwise, so negative lanes
        // are cleared: -20 becomes 0, 140 stays.
        const __m128i nonNegative = _mm_andnot_si128(_mm_srai_epi32(shifted, 31), shifted);
        const __m128i limit = _mm_set1_epi32(255);
        const __m128i overLimit = _mm_cmpgt_epi32(nonNegative, limit);
        // Picks 255 where the mask is set and the value elsewhere: 300 gives 255, while 255 itself
        // passes unchanged.
        return _mm_or_si128(_mm_andnot_si128(overLimit, nonNegative),
                            _mm_and_si128(overLimit, limit));
    }
};

}  // namespace

void sharpen5RowSse2(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                     const int32_t* below, int32_t* out, int32_t width) {
    sharpen5RowVector<Sse2Lanes>(weights, above, row, below, out, width);
}

void sharpen5RowStreamingSse2(const SharpenWeights& weights, const int32_t* above,
                              const int32_t* row, const int32_t* below, int32_t* out,
                              int32_t width) {
    sharpen5RowVector<Sse2Lanes, true>(weights, above, row, below, out, width);
}

void sharpen9RowSse2(const SharpenWeights& weights, const int32_t* sumsAbove,
                     const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row,
                     int32_t width) {
    sharpen9RowVector<Sse2Lanes>(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

void sharpen5RowNarrowSse2(const SharpenWeights& weights, const uint8_t* above,
                       const uint8_t* row, const uint8_t* below, uint8_t* out, int32_t width) {
    sharpen5RowVector<Sse2Lanes>(weights, above, row, below, out, width);
}

// Only whole 16-byte blocks are streamed; leftover groups of four go through storeBytes after the
// fence, and the scalar kernel ends the row.
void sharpen5RowNarrowStreamingSse2(const SharpenWeights& weights, const uint8_t* above,
                                const uint8_t* row, const uint8_t* below, uint8_t* out,
                                int32_t width) {
    sharpen5RowVector<Sse2Lanes, true>(weights, above, row, below, out, width);
}

void sharpen5RowWideToNarrowSse2(const SharpenWeights& weights, const int32_t* above,
                             const int32_t* row, const int32_t* below, uint8_t* out,
                             int32_t width) {
    sharpen5RowVector<Sse2Lanes>(weights, above, row, below, out, width);
}

// The 16-bit sums are zero-extended and added in 32-bit lanes, as the products with the weights
// need that width.
void sharpen9RowNarrowSse2(const SharpenWeights& weights, const uint16_t* sumsAbove,
                       const uint16_t* sumsAt, const uint16_t* sumsBelow, uint8_t* row,
                       int32_t width) {
    sharpen9RowVector<Sse2Lanes>(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

void sharpen5RowMidToNarrowSse2(const SharpenWeights& weights, const int16_t* above,
                              const int16_t* row, const int16_t* below, uint8_t* out,
                              int32_t width) {
    sharpen5RowVector<Sse2Lanes>(weights, above, row, below, out, width);
}

void sharpen9RowMidSse2(const SharpenWeights& weights, const int32_t* sumsAbove,
                      const int32_t* sumsAt, const int32_t* sumsBelow, int16_t* row,
                      int32_t width) {
    sharpen9RowVector<Sse2Lanes>(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

}  // namespace pixwell
