// Gray rows sixteen pixels at a time: byte shuffles
// (image/packed_rows_shuffle.h) sort 48 bytes by their place in the pixel,
// the three bytes are added as 16-bit integers, and the sum (at most 765)
// is divided by 3 through the high half of its product with 21846, which is the truncated quotient for every sum up to 765 (the
// test checks all of them). Integer arithmetic throughout, same bytes.
#include <immintrin.h>

#include <cstddef>

#include "convert/kernels.h"
#include "image/packed_rows_shuffle.h"

namespace pixwell {
namespace {

constexpr int kGroup = 16;

// Byte `place` of sixteen pixels, widened to 16 bits.
inline __m256i placeWords(const PixelShuffleMasks& table, const PixelPieces& pieces, int place) {
    return _mm256_cvtepu8_epi16(sortedChannel(table, pieces, place));
}

}  // namespace

void grayRowAvx2(const uint8_t* source, int32_t width, uint8_t* gray) {
    const PixelShuffleMasks table = pixelShuffleMasks();
    const __m256i third = _mm256_set1_epi16(21846);
    int32_t x = 0;
    // Byte offsets are unsigned and address-wide: a row of more than 2^31 / 3
    // pixels (no planes are needed here) passes 2^31 bytes in a 32-bit process.
    for (; x <= width - kGroup; x += kGroup) {
        const uint8_t* bytes = source + static_cast<size_t>(x) * 3;
        const PixelPieces pieces = loadPixelPieces(bytes);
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
