// Byte shuffles between three-byte pixels and their channels, sixteen
// pixels (48 bytes, three 16-byte pieces) at a time: the patterns, worked
// out at compile time, and the sort and merge steps. Shared by the vector
// variants that take pixels apart (gray conversion, plane loading) or put
// them together (plane storing, byte reversal). Needs SSSE3 or later.
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set, and no copy of this code may be shared between them.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace pixwell {
namespace {

struct PixelShufflePatterns {
    // sort[piece][channel]: from piece `piece` of 48 interleaved bytes, the
    // bytes of `channel` at their pixel's position (-128: none).
    int8_t sort[3][3][16];
    // merge[piece][channel]: into piece `piece` of 48 interleaved bytes,
    // from the 16 bytes of `channel`.
    int8_t merge[3][3][16];
};

constexpr PixelShufflePatterns makePixelShufflePatterns() {
    PixelShufflePatterns patterns{};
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

alignas(16) constexpr PixelShufflePatterns kPixelShufflePatterns = makePixelShufflePatterns();

struct PixelShuffleMasks {
    __m128i sort[3][3];
    __m128i merge[3][3];
};

inline PixelShuffleMasks pixelShuffleMasks() {
    PixelShuffleMasks table;
    for (int piece = 0; piece < 3; ++piece) {
        for (int channel = 0; channel < 3; ++channel) {
            table.sort[piece][channel] = _mm_load_si128(
                reinterpret_cast<const __m128i*>(kPixelShufflePatterns.sort[piece][channel]));
            table.merge[piece][channel] = _mm_load_si128(
                reinterpret_cast<const __m128i*>(kPixelShufflePatterns.merge[piece][channel]));
        }
    }
    return table;
}

struct PixelPieces {
    __m128i piece[3];
};

inline PixelPieces loadPixelPieces(const uint8_t* bytes) {
    return {{_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32))}};
}

// The sixteen bytes of one channel (byte `channel` of every pixel).
inline __m128i sortedChannel(const PixelShuffleMasks& table, const PixelPieces& pieces,
                             int channel) {
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(pieces.piece[0], table.sort[0][channel]),
                     _mm_shuffle_epi8(pieces.piece[1], table.sort[1][channel])),
        _mm_shuffle_epi8(pieces.piece[2], table.sort[2][channel]));
}

// Sixteen pixels from the sixteen bytes of each channel, into 48 bytes.
inline void storeMergedPixels(const PixelShuffleMasks& table, const __m128i channels[3],
                              uint8_t* bytes) {
    for (int piece = 0; piece < 3; ++piece) {
        const __m128i merged = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(channels[0], table.merge[piece][0]),
                         _mm_shuffle_epi8(channels[1], table.merge[piece][1])),
            _mm_shuffle_epi8(channels[2], table.merge[piece][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * piece), merged);
    }
}

}  // namespace
}  // namespace pixwell
