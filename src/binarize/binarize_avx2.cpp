// The AVX2 row kernels of the threshold methods. Threshold packing: an
// unsigned compare of 32 bytes, each group of eight reversed so the byte
// mask has the leftmost pixel on top. Column sums: eight columns at a time
// in 32-bit lanes, the same wrapping additions. The adaptive rule: the
// scalar double steps on four pixels per register, two registers per byte
// of bits (the four basic operations round the same in every lane).
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "binarize/kernels.h"
#include "binarize/bit_order.h"

namespace pixwell {
namespace {

// The exact double of four unsigned 32-bit values, as exactDouble takes it.
inline __m256d unsignedDoubles(__m128i values) {
    const __m128i shifted = _mm_xor_si128(values, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(shifted), _mm256_set1_pd(2147483648.0));
}

struct Lanes {
    __m256d rows;
    __m256d range;
    __m256d strength;
    __m256d oneMinusStrength;
};

// Four pixels from x: bit i of the result for pixel x + i.
inline int lightLanes(const AdaptiveRow& pass, const Lanes& lanes, int32_t x) {
    int32_t four;
    std::memcpy(&four, pass.row + static_cast<size_t>(x), 4);
    const __m256d value = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
    const __m256d columns = _mm256_cvtepi32_pd(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pass.columns + x)));
    const __m256d sum = unsignedDoubles(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pass.sums + x)));
    const __m256d squares = unsignedDoubles(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pass.squares + x)));
    const __m256d count = _mm256_mul_pd(lanes.rows, columns);
    const __m256d variance = _mm256_sub_pd(_mm256_mul_pd(count, squares), _mm256_mul_pd(sum, sum));
    const __m256d margin = _mm256_sub_pd(
        _mm256_mul_pd(_mm256_mul_pd(count, count), _mm256_mul_pd(value, lanes.range)),
        _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(lanes.range, count), sum),
                      lanes.oneMinusStrength));
    const __m256d scaledSum = _mm256_mul_pd(sum, lanes.strength);
    const __m256d light = _mm256_and_pd(
        _mm256_cmp_pd(margin, _mm256_setzero_pd(), _CMP_GT_OQ),
        _mm256_cmp_pd(_mm256_mul_pd(margin, margin),
                      _mm256_mul_pd(_mm256_mul_pd(scaledSum, scaledSum), variance), _CMP_GT_OQ));
    return _mm256_movemask_pd(light);
}

}  // namespace

void thresholdRowAvx2(const uint8_t* row, int32_t width, int32_t threshold, uint8_t* bits) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(threshold ^ 0x80));
    // Within each 128-bit lane, bytes 7..0 then 15..8.
    const __m256i reverseGroups = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                                   9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12,
                                                   11, 10, 9, 8);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i values =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + static_cast<size_t>(x)));
        const __m256i light = _mm256_cmpgt_epi8(_mm256_xor_si256(values, flip), limit);
        const uint32_t mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_shuffle_epi8(light, reverseGroups)));
        // Little-endian: byte j of the mask is pixels 8j .. 8j + 7.
        const uint8_t packed[4] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8),
                                   static_cast<uint8_t>(mask >> 16),
                                   static_cast<uint8_t>(mask >> 24)};
        std::memcpy(bits + x / 8, packed, 4);
    }
    thresholdRow(row + static_cast<size_t>(x), width - x, threshold, bits + x / 8);
}

void updateColumnsAvx2(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                       uint32_t* sums, uint32_t* squares) {
    if (entering == nullptr || leaving == nullptr) {
        // Only while the window grows or shrinks at the top and bottom.
        updateColumns(entering, leaving, width, sums, squares);
        return;
    }
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i in = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entering + static_cast<size_t>(x))));
        const __m256i out = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(leaving + static_cast<size_t>(x))));
        __m256i* sum = reinterpret_cast<__m256i*>(sums + x);
        __m256i* square = reinterpret_cast<__m256i*>(squares + x);
        _mm256_storeu_si256(sum, _mm256_sub_epi32(_mm256_add_epi32(_mm256_loadu_si256(sum), in),
                                                  out));
        // in^2 - out^2 as one product, (in - out)(in + out): the same value.
        _mm256_storeu_si256(
            square, _mm256_add_epi32(_mm256_loadu_si256(square),
                                     _mm256_mullo_epi32(_mm256_sub_epi32(in, out),
                                                        _mm256_add_epi32(in, out))));
    }
    updateColumns(entering + x, leaving + x, width - x, sums + x, squares + x);
}

void adaptiveRowAvx2(const AdaptiveRow& pass, uint8_t* bits) {
    const Lanes lanes{_mm256_set1_pd(static_cast<double>(pass.rows)), _mm256_set1_pd(pass.range),
                      _mm256_set1_pd(pass.strength), _mm256_set1_pd(pass.oneMinusStrength)};
    int32_t x = 0;
    for (; x + 8 <= pass.width; x += 8) {
        const int mask = lightLanes(pass, lanes, x) | (lightLanes(pass, lanes, x + 4) << 4);
        bits[x / 8] = kReversedBytes.of[mask];
    }
    adaptiveRowTail(pass, x, bits);
}

}  // namespace pixwell

namespace pixwell {

double maxVarianceRowAvx2(const AdaptiveRow& pass) {
    const __m256d rows = _mm256_set1_pd(static_cast<double>(pass.rows));
    __m256d largest = _mm256_setzero_pd();
    int32_t x = 0;
    for (; x + 4 <= pass.width; x += 4) {
        const __m256d columns = _mm256_cvtepi32_pd(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pass.columns + x)));
        const __m256d sum = unsignedDoubles(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pass.sums + x)));
        const __m256d squares = unsignedDoubles(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pass.squares + x)));
        const __m256d count = _mm256_mul_pd(rows, columns);
        const __m256d variance =
            _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(count, squares), _mm256_mul_pd(sum, sum)),
                          _mm256_mul_pd(count, count));
        largest = _mm256_max_pd(largest, variance);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, largest);
    double value = 0.0;
    for (double lane : lanes) value = lane > value ? lane : value;
    return maxVarianceTail(pass, x, value);
}

}  // namespace pixwell

namespace pixwell {
namespace {

// Eight running sums from one carry: the local prefix of v, plus the carry.
inline __m256i prefixOfEight(__m256i v, __m256i carry) {
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
    const __m256i lowTotal = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(3));
    v = _mm256_add_epi32(v, _mm256_blend_epi32(_mm256_setzero_si256(), lowTotal, 0xF0));
    return _mm256_add_epi32(v, carry);
}

// The step from the window of x - 1 to that of x: column x + half enters
// and column x - half - 1 leaves, where they exist.
inline uint32_t stepped(const uint32_t* columns, int32_t width, int32_t half, int32_t x,
                        uint32_t previous) {
    const uint32_t entering = x + half < width ? columns[x + half] : 0u;
    const uint32_t leaving = x - half - 1 >= 0 ? columns[x - half - 1] : 0u;
    return previous + entering - leaving;
}

}  // namespace

// Window sums are the running sum of the steps (entering minus leaving
// column): eight steps at a time as a vector prefix sum, carried from the
// window before, for both rows of columns in one loop so that their carry
// chains overlap. The sums agree modulo 2^32, so exactly.
void windowRowSumsAvx2(const WindowSums& row) {
    const int32_t width = row.width;
    const int32_t half = row.half;
    uint32_t sum = 0;
    uint32_t square = 0;
    for (int32_t x = 0; x <= half && x < width; ++x) {
        sum += row.sums[x];
        square += row.squares[x];
    }
    row.windowSums[0] = sum;
    row.windowSquares[0] = square;
    // Columns x + half and x - half - 1 both exist for half < x < width - half.
    int32_t x = 1;
    for (; x <= half && x < width; ++x) {
        row.windowSums[x] = stepped(row.sums, width, half, x, row.windowSums[x - 1]);
        row.windowSquares[x] = stepped(row.squares, width, half, x, row.windowSquares[x - 1]);
    }
    const __m256i last = _mm256_set1_epi32(7);
    __m256i sumCarry = _mm256_set1_epi32(static_cast<int>(row.windowSums[x - 1]));
    __m256i squareCarry = _mm256_set1_epi32(static_cast<int>(row.windowSquares[x - 1]));
    for (; x + 8 <= width - half; x += 8) {
        const size_t entering = static_cast<size_t>(x + half);
        const size_t leaving = static_cast<size_t>(x - half - 1);
        auto steps = [&](const uint32_t* columns) {
            return _mm256_sub_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + entering)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + leaving)));
        };
        // The carry takes the eight steps' total, which does not wait for it:
        // only one addition a group stays on the chain from group to group.
        const __m256i sums = prefixOfEight(steps(row.sums), _mm256_setzero_si256());
        const __m256i squares = prefixOfEight(steps(row.squares), _mm256_setzero_si256());
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.windowSums + x),
                            _mm256_add_epi32(sums, sumCarry));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.windowSquares + x),
                            _mm256_add_epi32(squares, squareCarry));
        sumCarry = _mm256_add_epi32(sumCarry, _mm256_permutevar8x32_epi32(sums, last));
        squareCarry = _mm256_add_epi32(squareCarry, _mm256_permutevar8x32_epi32(squares, last));
    }
    for (; x < width; ++x) {
        row.windowSums[x] = stepped(row.sums, width, half, x, row.windowSums[x - 1]);
        row.windowSquares[x] = stepped(row.squares, width, half, x, row.windowSquares[x - 1]);
    }
}

}  // namespace pixwell
