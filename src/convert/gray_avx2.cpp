// Gray rows sixteen pixels at a time: byte shuffles sort 48 bytes by their
// place in the pixel, the three bytes are added as 16-bit integers, and the
// sum (at most 765) is divided by 3 through the high half of its product
// with 21846, which is the truncated quotient for every sum up to 765 (the
// test checks all of them). Integer arithmetic throughout, same bytes.
#include <immintrin.h>

#include <cstddef>

#include "convert/convert.h"

namespace pixwell {
namespace {

constexpr int kGroup = 16;

// sortPattern[piece][place]: from piece `piece` of 48 interleaved bytes,
// byte `place` of every pixel at the pixel's position (-128: none). Worked
// out at compile time.
struct SortPatterns {
    int8_t bytes[3][3][16];
};

constexpr SortPatterns makePatterns() {
    SortPatterns patterns{};
    for (int piece = 0; piece < 3; ++piece) {
        for (int place = 0; place < 3; ++place) {
            for (int i = 0; i < 16; ++i) {
                const int from = 3 * i + place - 16 * piece;
                patterns.bytes[piece][place][i] =
                    static_cast<int8_t>((from >= 0 && from < 16) ? from : -128);
            }
        }
    }
    return patterns;
}

alignas(16) constexpr SortPatterns kPatterns = makePatterns();

struct SortMasks {
    __m128i mask[3][3];
};

inline SortMasks sortMasks() {
    SortMasks table;
    for (int piece = 0; piece < 3; ++piece) {
        for (int place = 0; place < 3; ++place) {
            table.mask[piece][place] =
                _mm_load_si128(reinterpret_cast<const __m128i*>(kPatterns.bytes[piece][place]));
        }
    }
    return table;
}

// Byte `place` of sixteen pixels, widened to 16 bits.
inline __m256i placeWords(const SortMasks& table, const __m128i pieces[3], int place) {
    const __m128i bytes = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(pieces[0], table.mask[0][place]),
                     _mm_shuffle_epi8(pieces[1], table.mask[1][place])),
        _mm_shuffle_epi8(pieces[2], table.mask[2][place]));
    return _mm256_cvtepu8_epi16(bytes);
}

}  // namespace

void grayRowAvx2(const uint8_t* source, int32_t width, uint8_t* gray) {
    const SortMasks table = sortMasks();
    const __m256i third = _mm256_set1_epi16(21846);
    int32_t x = 0;
    // Byte offsets are unsigned and address-wide: a row of more than 2^31 / 3
    // pixels (no planes are needed here) passes 2^31 bytes in a 32-bit process.
    for (; x + kGroup <= width; x += kGroup) {
        const uint8_t* bytes = source + static_cast<size_t>(x) * 3;
        const __m128i pieces[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32))};
        const __m256i sum = _mm256_add_epi16(
            _mm256_add_epi16(placeWords(table, pieces, 0), placeWords(table, pieces, 1)),
            placeWords(table, pieces, 2));
        const __m256i quotient = _mm256_mulhi_epu16(sum, third);
        const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(quotient),
                                                _mm256_extracti128_si256(quotient, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + x), packed);
    }
    grayRow(source + static_cast<size_t>(x) * 3, width - x, gray + x);
}

}  // namespace pixwell
