// Four pixels at a time, as the AVX2 variant does with eight; SSE2 has no
// 32-bit min and max, so each clamp is a compare and a select. Narrow
// planes: sixteen pixels at a time in two registers of 16-bit lanes.
#include <emmintrin.h>

#include <cstdint>

#include "border/dark_lines_vector.h"
#include "border/kernels.h"

namespace pixwell {
namespace {

struct Sse2Lanes {
    using Vector = __m128i;
    static constexpr int32_t kLanes = 4;

    static Vector broadcast(int32_t value) { return _mm_set1_epi32(value); }
    static Vector zero() { return _mm_setzero_si128(); }
    static Vector clampedLoad(const int32_t* values) {
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
        const __m128i high = _mm_set1_epi32(255);
        const __m128i positive =
            _mm_and_si128(value, _mm_cmpgt_epi32(value, _mm_setzero_si128()));
        const __m128i above = _mm_cmpgt_epi32(positive, high);
        return _mm_or_si128(_mm_andnot_si128(above, positive), _mm_and_si128(above, high));
    }
    static Vector load(const int32_t* values) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    }
    static void store(int32_t* values, Vector v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values), v);
    }
    static Vector add(Vector a, Vector b) { return _mm_add_epi32(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm_sub_epi32(a, b); }
    static Vector greater(Vector a, Vector b) { return _mm_cmpgt_epi32(a, b); }
    static int32_t sumLanes(Vector v) {
        const __m128i half = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
        return _mm_cvtsi128_si32(_mm_add_epi32(half, _mm_shuffle_epi32(half, 0xb1)));
    }

    // Pixels 0..7 in `low`, 8..15 in `high`.
    struct Shorts {
        __m128i low;
        __m128i high;
    };
    static constexpr int32_t kByteLanes = 16;

    static Shorts broadcastShorts(int16_t value) {
        return {_mm_set1_epi16(value), _mm_set1_epi16(value)};
    }
    static Shorts zeroShorts() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
    static Shorts addBytes(Shorts sums, const uint8_t* values) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
        const __m128i zero = _mm_setzero_si128();
        return {_mm_add_epi16(sums.low, _mm_unpacklo_epi8(bytes, zero)),
                _mm_add_epi16(sums.high, _mm_unpackhi_epi8(bytes, zero))};
    }
    static Shorts greaterShorts(Shorts a, Shorts b) {
        return {_mm_cmpgt_epi16(a.low, b.low), _mm_cmpgt_epi16(a.high, b.high)};
    }
    // Sixteen masks packed to bytes of 0 or 1, added across each half into
    // 64-bit lanes, which no page can overflow. Their totals read as 32-bit
    // lanes are the counts and zeros.
    using Tally = __m128i;
    static constexpr int32_t kTallyRounds = INT32_MAX;
    static Tally emptyTally() { return _mm_setzero_si128(); }
    static Tally tallied(Tally tally, Shorts mask) {
        const __m128i dark = _mm_and_si128(_mm_packs_epi16(mask.low, mask.high), _mm_set1_epi8(1));
        return _mm_add_epi64(tally, _mm_sad_epu8(dark, _mm_setzero_si128()));
    }
    static Vector tallyTotals(Tally tally) { return tally; }
    // Each 16-bit mask doubled into a 32-bit one, four pixels a store.
    static void subtractMask(int32_t* counts, Shorts mask) {
        const __m128i masks[4] = {
            _mm_unpacklo_epi16(mask.low, mask.low), _mm_unpackhi_epi16(mask.low, mask.low),
            _mm_unpacklo_epi16(mask.high, mask.high), _mm_unpackhi_epi16(mask.high, mask.high)};
        for (int part = 0; part < 4; ++part) {
            store(counts + 4 * part, sub(load(counts + 4 * part), masks[part]));
        }
    }
};

}  // namespace

int32_t countDarkPixelsSse2(const DarkRowSource& row, int32_t count) {
    return countDarkPixelsVector<Sse2Lanes>(row, count);
}

void addDarkPixelsSse2(const DarkRowSource& row, int32_t count, int32_t* counts) {
    addDarkPixelsVector<Sse2Lanes>(row, count, counts);
}

int32_t countDarkBytesSse2(const DarkByteRowSource& row, int32_t count) {
    return countDarkBytesVector<Sse2Lanes>(row, count);
}

void addDarkBytesSse2(const DarkByteRowSource& row, int32_t count, int32_t* counts) {
    addDarkBytesVector<Sse2Lanes>(row, count, counts);
}

}  // namespace pixwell
