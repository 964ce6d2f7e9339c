// Three-byte pixels and planes of bytes without byte shuffles, 32 pixels
// (96 bytes, six 16-byte pieces) at a time. Interleaving the bytes of
// pieces u and u + 3 (unpacklo/unpackhi) five times over sorts the 96
// bytes by channel, 32 of each in pixel order; splitting each pair back
// into its even and odd bytes five times undoes it. Pure data movement, so
// every byte is the scalar one. The pixels after the last whole step go
// through the scalar row functions.
#include <emmintrin.h>

#include <cstddef>

#include "image/kernels.h"

namespace pixwell {
namespace {

constexpr int kStep = 32;
constexpr int kRounds = 5;

// One round of the sort: pieces u and u + 3 interleaved byte by byte.
inline void interleavePieces(__m128i pieces[6]) {
    const __m128i next[6] = {
        _mm_unpacklo_epi8(pieces[0], pieces[3]), _mm_unpackhi_epi8(pieces[0], pieces[3]),
        _mm_unpacklo_epi8(pieces[1], pieces[4]), _mm_unpackhi_epi8(pieces[1], pieces[4]),
        _mm_unpacklo_epi8(pieces[2], pieces[5]), _mm_unpackhi_epi8(pieces[2], pieces[5])};
    for (int u = 0; u < 6; ++u) {
        pieces[u] = next[u];
    }
}

// The even bytes of the 32 bytes of `low` then `high`, and the odd ones.
inline __m128i evenBytes(__m128i low, __m128i high) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    return _mm_packus_epi16(_mm_and_si128(low, lowBytes), _mm_and_si128(high, lowBytes));
}

inline __m128i oddBytes(__m128i low, __m128i high) {
    return _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
}

// One round of the merge, the inverse of interleavePieces.
inline void splitPieces(__m128i pieces[6]) {
    const __m128i next[6] = {
        evenBytes(pieces[0], pieces[1]), evenBytes(pieces[2], pieces[3]),
        evenBytes(pieces[4], pieces[5]), oddBytes(pieces[0], pieces[1]),
        oddBytes(pieces[2], pieces[3]),  oddBytes(pieces[4], pieces[5])};
    for (int u = 0; u < 6; ++u) {
        pieces[u] = next[u];
    }
}

}  // namespace

void loadPackedRow3NarrowSse2(const uint8_t* source, int32_t width, uint8_t* const planes[3]) {
    int32_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        const uint8_t* bytes = source + static_cast<ptrdiff_t>(x) * 3;
        __m128i pieces[6];
        for (int u = 0; u < 6; ++u) {
            pieces[u] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * u));
        }
        for (int round = 0; round < kRounds; ++round) {
            interleavePieces(pieces);
        }
        // Pieces 2c and 2c + 1: byte c of pixels 0..15 and 16..31.
        for (int k = 0; k < 3; ++k) {
            const int channel = 2 - k;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + x), pieces[2 * channel]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + x + 16),
                             pieces[2 * channel + 1]);
        }
    }
    uint8_t* const rest[3] = {planes[0] + x, planes[1] + x, planes[2] + x};
    loadPackedRow3Narrow(source + static_cast<ptrdiff_t>(x) * 3, width - x, rest);
}

void storePackedRow3NarrowSse2(const uint8_t* const planes[3], int32_t width, uint8_t* target) {
    int32_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        __m128i pieces[6];
        for (int k = 0; k < 3; ++k) {
            const int channel = 2 - k;
            pieces[2 * channel] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[k] + x));
            pieces[2 * channel + 1] =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[k] + x + 16));
        }
        for (int round = 0; round < kRounds; ++round) {
            splitPieces(pieces);
        }
        uint8_t* bytes = target + static_cast<ptrdiff_t>(x) * 3;
        for (int u = 0; u < 6; ++u) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * u), pieces[u]);
        }
    }
    const uint8_t* const rest[3] = {planes[0] + x, planes[1] + x, planes[2] + x};
    storePackedRow3Narrow(rest, width - x, target + static_cast<ptrdiff_t>(x) * 3);
}

}  // namespace pixwell
