// Three-byte pixels and planes, sixteen pixels (48 bytes) at a time: byte
// shuffles (image/packed_rows_shuffle.h) sort the bytes of three 16-byte
// pieces by channel, or merge three channels back into pixels. Pure data movement, so every byte is the
// scalar one. The pixels after the last whole group go through the scalar
// row functions.
#include <immintrin.h>

#include <cstddef>

#include "image/kernels.h"
#include "image/packed_rows_shuffle.h"

namespace pixwell {
namespace {

constexpr int kGroup = 16;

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
    const PixelShuffleMasks table = pixelShuffleMasks();
    int32_t x = 0;
    for (; x + kGroup <= width; x += kGroup) {
        const PixelPieces pieces = loadPixelPieces(source + static_cast<ptrdiff_t>(x) * 3);
        for (int k = 0; k < 3; ++k) {
            storeWidened(sortedChannel(table, pieces, 2 - k), planes[k] + x);
        }
    }
    int32_t* const rest[3] = {planes[0] + x, planes[1] + x, planes[2] + x};
    loadPackedRow3(source + static_cast<ptrdiff_t>(x) * 3, width - x, rest);
}

void storePackedRow3Avx2(const int32_t* const planes[3], int32_t width, uint8_t* target) {
    const PixelShuffleMasks table = pixelShuffleMasks();
    int32_t x = 0;
    for (; x + kGroup <= width; x += kGroup) {
        const __m128i channels[3] = {lowBytes(planes[2] + x), lowBytes(planes[1] + x),
                                     lowBytes(planes[0] + x)};
        storeMergedPixels(table, channels, target + static_cast<ptrdiff_t>(x) * 3);
    }
    const int32_t* const rest[3] = {planes[0] + x, planes[1] + x, planes[2] + x};
    storePackedRow3(rest, width - x, target + static_cast<ptrdiff_t>(x) * 3);
}

void reversePixelBytes3Avx2(const uint8_t* source, int32_t width, uint8_t* target) {
    const PixelShuffleMasks table = pixelShuffleMasks();
    int32_t x = 0;
    for (; x + kGroup <= width; x += kGroup) {
        const PixelPieces pieces = loadPixelPieces(source + static_cast<ptrdiff_t>(x) * 3);
        const __m128i channels[3] = {sortedChannel(table, pieces, 2),
                                     sortedChannel(table, pieces, 1),
                                     sortedChannel(table, pieces, 0)};
        storeMergedPixels(table, channels, target + static_cast<ptrdiff_t>(x) * 3);
    }
    reversePixelBytes3(source + static_cast<ptrdiff_t>(x) * 3, width - x,
                       target + static_cast<ptrdiff_t>(x) * 3);
}

// Planes of bytes take 32 pixels a step: two groups of 48 bytes side by
// side, one in each 128-bit lane, sorted or merged by the same patterns in
// both lanes, so each channel's 32 bytes are one store or one load.
namespace {

constexpr int kLaneGroups = 2 * kGroup;

struct LaneShuffleMasks {
    __m256i sort[3][3];
    __m256i merge[3][3];
};

LaneShuffleMasks laneShuffleMasks(const PixelShuffleMasks& table) {
    LaneShuffleMasks lanes;
    for (int piece = 0; piece < 3; ++piece) {
        for (int channel = 0; channel < 3; ++channel) {
            lanes.sort[piece][channel] = _mm256_broadcastsi128_si256(table.sort[piece][channel]);
            lanes.merge[piece][channel] =
                _mm256_broadcastsi128_si256(table.merge[piece][channel]);
        }
    }
    return lanes;
}

// Piece `piece` of the group at `bytes` in the low lane, of the next group
// in the high lane.
inline __m256i loadLanePiece(const uint8_t* bytes, int piece) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bytes + 48 + 16 * piece),
                               reinterpret_cast<const __m128i*>(bytes + 16 * piece));
}

}  // namespace

void loadPackedRow3NarrowAvx2(const uint8_t* source, int32_t width, uint8_t* const planes[3]) {
    const PixelShuffleMasks table = pixelShuffleMasks();
    const LaneShuffleMasks lanes = laneShuffleMasks(table);
    int32_t x = 0;
    for (; x + kLaneGroups <= width; x += kLaneGroups) {
        const uint8_t* bytes = source + static_cast<ptrdiff_t>(x) * 3;
        const __m256i pieces[3] = {loadLanePiece(bytes, 0), loadLanePiece(bytes, 1),
                                   loadLanePiece(bytes, 2)};
        for (int k = 0; k < 3; ++k) {
            const int channel = 2 - k;
            const __m256i sorted = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(pieces[0], lanes.sort[0][channel]),
                                _mm256_shuffle_epi8(pieces[1], lanes.sort[1][channel])),
                _mm256_shuffle_epi8(pieces[2], lanes.sort[2][channel]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes[k] + x), sorted);
        }
    }
    for (; x + kGroup <= width; x += kGroup) {
        const PixelPieces pieces = loadPixelPieces(source + static_cast<ptrdiff_t>(x) * 3);
        for (int k = 0; k < 3; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + x),
                             sortedChannel(table, pieces, 2 - k));
        }
    }
    uint8_t* const rest[3] = {planes[0] + x, planes[1] + x, planes[2] + x};
    loadPackedRow3Narrow(source + static_cast<ptrdiff_t>(x) * 3, width - x, rest);
}

void storePackedRow3NarrowAvx2(const uint8_t* const planes[3], int32_t width, uint8_t* target) {
    const PixelShuffleMasks table = pixelShuffleMasks();
    const LaneShuffleMasks lanes = laneShuffleMasks(table);
    int32_t x = 0;
    for (; x + kLaneGroups <= width; x += kLaneGroups) {
        // Channel c of the pixels is byte c, from plane 2 - c.
        const __m256i channels[3] = {
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[2] + x)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[1] + x)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[0] + x))};
        uint8_t* bytes = target + static_cast<ptrdiff_t>(x) * 3;
        for (int piece = 0; piece < 3; ++piece) {
            const __m256i merged = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(channels[0], lanes.merge[piece][0]),
                                _mm256_shuffle_epi8(channels[1], lanes.merge[piece][1])),
                _mm256_shuffle_epi8(channels[2], lanes.merge[piece][2]));
            _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(bytes + 48 + 16 * piece),
                                 reinterpret_cast<__m128i*>(bytes + 16 * piece), merged);
        }
    }
    for (; x + kGroup <= width; x += kGroup) {
        const __m128i channels[3] = {
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[2] + x)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[1] + x)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[0] + x))};
        storeMergedPixels(table, channels, target + static_cast<ptrdiff_t>(x) * 3);
    }
    const uint8_t* const rest[3] = {planes[0] + x, planes[1] + x, planes[2] + x};
    storePackedRow3Narrow(rest, width - x, target + static_cast<ptrdiff_t>(x) * 3);
}

}  // namespace pixwell
