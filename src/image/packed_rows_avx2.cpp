// Three-byte pixels and planes, sixteen pixels (48 bytes) at a time: byte
// shuffles sort the bytes of three 16-byte pieces by channel, or merge
// three channels back into pixels. Pure data movement, so every byte is the
// scalar one. The pixels after the last whole group go through the scalar
// row functions.
#include <immintrin.h>

#include <cstddef>

#include "image/packed_rows.h"

namespace pixwell {
namespace {

constexpr int kGroup = 16;

// The shuffle patterns, worked out at compile time (no run-time set-up).
struct ShufflePatterns {
    // sort[piece][channel]: from piece `piece` of 48 interleaved bytes, the
    // bytes of `channel` at their pixel's position (-128: none).
    int8_t sort[3][3][16];
    // merge[piece][channel]: into piece `piece` of 48 interleaved bytes,
    // from the 16 bytes of `channel`.
    int8_t merge[3][3][16];
};

constexpr ShufflePatterns makePatterns() {
    ShufflePatterns patterns{};
    for (int piece = 0; piece < 3; ++piece) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int i = 0; i < 16; ++i) {
                const int fromByte = 3 * i + channel - 16 * piece;
                patterns.sort[piece][channel][i] =
                    static_cast<int8_t>((fromByte >= 0 && fromByte < 16) ? fromByte : -128);
                const int toByte = 16 * piece + i;
                patterns.merge[piece][channel][i] =
                    static_cast<int8_t>(toByte % 3 == channel ? toByte / 3 : -128);
            }
        }
    }
    return patterns;
}

alignas(16) constexpr ShufflePatterns kPatterns = makePatterns();

struct ShuffleMasks {
    __m128i sort[3][3];
    __m128i merge[3][3];
};

inline ShuffleMasks masks() {
    ShuffleMasks table;
    for (int piece = 0; piece < 3; ++piece) {
        for (int channel = 0; channel < 3; ++channel) {
            table.sort[piece][channel] =
                _mm_load_si128(reinterpret_cast<const __m128i*>(kPatterns.sort[piece][channel]));
            table.merge[piece][channel] =
                _mm_load_si128(reinterpret_cast<const __m128i*>(kPatterns.merge[piece][channel]));
        }
    }
    return table;
}

struct Pieces {
    __m128i piece[3];
};

inline Pieces loadPieces(const uint8_t* bytes) {
    return {{_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32))}};
}

// The sixteen bytes of one channel (byte `channel` of every pixel).
inline __m128i sortedChannel(const ShuffleMasks& table, const Pieces& pieces, int channel) {
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(pieces.piece[0], table.sort[0][channel]),
                     _mm_shuffle_epi8(pieces.piece[1], table.sort[1][channel])),
        _mm_shuffle_epi8(pieces.piece[2], table.sort[2][channel]));
}

inline void storeMerged(const ShuffleMasks& table, const __m128i channels[3], uint8_t* bytes) {
    for (int piece = 0; piece < 3; ++piece) {
        const __m128i merged = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(channels[0], table.merge[piece][0]),
                         _mm_shuffle_epi8(channels[1], table.merge[piece][1])),
            _mm_shuffle_epi8(channels[2], table.merge[piece][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * piece), merged);
    }
}

// Low 8 bits of sixteen values.
inline __m128i lowBytes(const int32_t* values) {
    const __m256i mask = _mm256_set1_epi32(0xFF);
    const __m256i first =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)), mask);
    const __m256i second =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 8)), mask);
    // Both packs work within 128-bit halves; the permute puts them in order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second),
                                                   _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

inline void storeWidened(__m128i bytes, int32_t* values) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), _mm256_cvtepu8_epi32(bytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 8),
                        _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
}

}  // namespace

void loadPackedRow3Avx2(const uint8_t* source, int32_t width, int32_t* const planes[3]) {
    const ShuffleMasks table = masks();
    int32_t x = 0;
    for (; x + kGroup <= width; x += kGroup) {
        const Pieces pieces = loadPieces(source + static_cast<ptrdiff_t>(x) * 3);
        for (int k = 0; k < 3; ++k) {
            storeWidened(sortedChannel(table, pieces, 2 - k), planes[k] + x);
        }
    }
    int32_t* const rest[3] = {planes[0] + x, planes[1] + x, planes[2] + x};
    loadPackedRow3(source + static_cast<ptrdiff_t>(x) * 3, width - x, rest);
}

void storePackedRow3Avx2(const int32_t* const planes[3], int32_t width, uint8_t* target) {
    const ShuffleMasks table = masks();
    int32_t x = 0;
    for (; x + kGroup <= width; x += kGroup) {
        const __m128i channels[3] = {lowBytes(planes[2] + x), lowBytes(planes[1] + x),
                                     lowBytes(planes[0] + x)};
        storeMerged(table, channels, target + static_cast<ptrdiff_t>(x) * 3);
    }
    const int32_t* const rest[3] = {planes[0] + x, planes[1] + x, planes[2] + x};
    storePackedRow3(rest, width - x, target + static_cast<ptrdiff_t>(x) * 3);
}

void reversePixelBytes3Avx2(const uint8_t* source, int32_t width, uint8_t* target) {
    const ShuffleMasks table = masks();
    int32_t x = 0;
    for (; x + kGroup <= width; x += kGroup) {
        const Pieces pieces = loadPieces(source + static_cast<ptrdiff_t>(x) * 3);
        const __m128i channels[3] = {sortedChannel(table, pieces, 2),
                                     sortedChannel(table, pieces, 1),
                                     sortedChannel(table, pieces, 0)};
        storeMerged(table, channels, target + static_cast<ptrdiff_t>(x) * 3);
    }
    reversePixelBytes3(source + static_cast<ptrdiff_t>(x) * 3, width - x,
                       target + static_cast<ptrdiff_t>(x) * 3);
}

}  // namespace pixwell
