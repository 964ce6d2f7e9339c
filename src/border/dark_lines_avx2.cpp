// Eight pixels at a time: each value clamped with min and max, the channels
// added (at most 765, no overflow), compared with the limit. Narrow planes:
// sixteen pixels at a time in one register of 16-bit lanes.
#include <immintrin.h>

#include "border/dark_lines_vector.h"
#include "border/kernels.h"

namespace pixwell {
namespace {

struct Avx2Lanes {
    using Vector = __m256i;
    static constexpr int32_t kLanes = 8;

    static Vector broadcast(int32_t value) { return _mm256_set1_epi32(value); }
    static Vector zero() { return _mm256_setzero_si256(); }
    // Raising to 0 before capping at 255 turns -5 into 0 and 300 into 255, so a negative value in
    // one channel cannot cancel brightness in another.
    static Vector clampedLoad(const int32_t* values) {
        return _mm256_min_epi32(_mm256_max_epi32(load(values), _mm256_setzero_si256()),
                                _mm256_set1_epi32(255));
    }
    static Vector load(const int32_t* values) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    }
    static void store(int32_t* values, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), v);
    }
    static Vector add(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    static Vector sub(Vector a, Vector b) { return _mm256_sub_epi32(a, b); }
    static Vector greater(Vector a, Vector b) { return _mm256_cmpgt_epi32(a, b); }
    // Folds the register in halves: the upper 128 bits onto the lower, then the two 64-bit halves,
    // then neighboring lanes. Lanes 1..8 become 6 8 10 12, then 16 20 in the low pair, then 36 in
    // lane 0.
    static int32_t sumLanes(Vector v) {
        const __m128i half =
            _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        const __m128i quarter = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4e));
        return _mm_cvtsi128_si32(_mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, 0xb1)));
    }

    using Shorts = __m256i;
    static constexpr int32_t kByteLanes = 16;

    static Shorts broadcastShorts(int16_t value) { return _mm256_set1_epi16(value); }
    static Shorts zeroShorts() { return _mm256_setzero_si256(); }
    // Reads exactly 16 bytes, so the caller must have that many pixels left. Zero extension keeps
    // 200 as 200 and the lanes in pixel order, which subtractMask relies on.
    static Shorts addBytes(Shorts sums, const uint8_t* values) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
        return _mm256_add_epi16(sums, _mm256_cvtepu8_epi16(bytes));
    }
    // The compare is signed, which suits sums and limits up to 765.
    static Shorts greaterShorts(Shorts a, Shorts b) { return _mm256_cmpgt_epi16(a, b); }
    // Each mask taken off 16-bit lanes, emptied into 32-bit ones before
    // 32767 rounds can overflow them.
    using Tally = __m256i;
    static constexpr int32_t kTallyRounds = 32767;
    static Tally emptyTally() { return _mm256_setzero_si256(); }
    static Tally tallied(Tally tally, Shorts mask) { return _mm256_sub_epi16(tally, mask); }
    // Multiplying by one adds neighboring 16-bit counts into 32-bit lanes, at most 65534 each. The
    // counts are read as signed, so a lane that reached 32768 would be taken as -32768.
    static Vector tallyTotals(Tally tally) {
        return _mm256_madd_epi16(tally, _mm256_set1_epi16(1));
    }
    // Sign extension keeps a mask of -1 as -1; widened with zeros it would subtract 65535. The low
    // half updates counts 0..7, the high half 8..15.
    static void subtractMask(int32_t* counts, Shorts mask) {
        const __m256i masks[2] = {_mm256_cvtepi16_epi32(_mm256_castsi256_si128(mask)),
                                  _mm256_cvtepi16_epi32(_mm256_extracti128_si256(mask, 1))};
        for (int part = 0; part < 2; ++part) {
            store(counts + 8 * part, sub(load(counts + 8 * part), masks[part]));
        }
    }
};

}  // namespace

// Reached through the kernel table only from the avx2 level up, since a CPU without AVX2 cannot
// run these instructions.
int32_t countDarkPixelsAvx2(const DarkRowSource& row, int32_t count) {
    return countDarkPixelsVector<Avx2Lanes>(row, count);
}

void addDarkPixelsAvx2(const DarkRowSource& row, int32_t count, int32_t* counts) {
    addDarkPixelsVector<Avx2Lanes>(row, count, counts);
}

// For 100 pixels, six steps cover 96 and the scalar kernel counts the last four.
int32_t countDarkBytesAvx2(const DarkByteRowSource& row, int32_t count) {
    return countDarkBytesVector<Avx2Lanes>(row, count);
}

void addDarkBytesAvx2(const DarkByteRowSource& row, int32_t count, int32_t* counts) {
    addDarkBytesVector<Avx2Lanes>(row, count, counts);
}

}  // namespace pixwell
