#include <cstddef>

#include "convert/convert.h"
#include "convert/host_block.h"
#include "convert/strides.h"

namespace pixwell {
namespace {

// All ones for a light pixel (above 128), else 0. Light and dark pixels
// alternate unpredictably in the middle tones, so the decision is taken as
// a mask rather than a branch.
constexpr int32_t lightMask(int32_t value) {
    return (128 - value) >> 31;
}

// The share unit of a pixel: its error (value - 255 if light, else value;
// -126..128) divided by 16, truncated toward zero as C++ divides, so -7..8
// with the remainder dropped.
constexpr int32_t shareUnit(int32_t value) {
    return (value - (lightMask(value) & 255)) / 16;
}

// The right neighbor's 7 sixteenths (-49..56), plus a bias that keeps it
// positive, for every sum of a source byte and a biased share. The row
// recursion runs through this share alone, so one table load replaces the
// wrap to 8 bits, the threshold, the truncating division and the product on
// that serial path; the decided byte is the sum's low 8 bits after the bias
// is taken off again.
constexpr int32_t kShareBias = 64;
constexpr int32_t kBiasedSums = 255 + 56 + kShareBias + 1;

struct BiasedRightShares {
    uint8_t bySum[kBiasedSums];
};

constexpr BiasedRightShares biasedRightSharesTable() {
    BiasedRightShares shares{};
    for (int32_t sum = 0; sum < kBiasedSums; ++sum) {
        const int32_t value = (sum - kShareBias) & 255;
        shares.bySum[sum] = static_cast<uint8_t>(7 * shareUnit(value) + kShareBias);
    }
    return shares;
}

constexpr BiasedRightShares kBiasedRightShares = biasedRightSharesTable();

// The share unit of the byte a biased sum decides, for the rows below.
struct DecidedUnits {
    int8_t bySum[kBiasedSums];
};

constexpr DecidedUnits decidedUnitsTable() {
    DecidedUnits units{};
    for (int32_t sum = 0; sum < kBiasedSums; ++sum) {
        units.bySum[sum] = static_cast<int8_t>(shareUnit((sum - kShareBias) & 255));
    }
    return units;
}

constexpr DecidedUnits kDecidedUnits = decidedUnitsTable();

// Shares are added modulo 256, never clamped, and addition modulo 256 does
// not depend on the order of the terms. So the row is first decided left to
// right with only the right neighbor's share carried along (the one serial
// part); the shares below and the bits then follow from the decided values,
// each byte below taking its three shares in one write. The bytes end as if
// every share had been added on its own.
void decideRow(int32_t width, uint8_t* row) {
    int32_t biasedShare = kShareBias;  // nothing comes from the left of the first pixel
    for (int32_t x = 0; x < width; ++x) {
        const int32_t sum = row[x] + biasedShare;
        row[x] = static_cast<uint8_t>(sum - kShareBias);
        biasedShare = kBiasedRightShares.bySum[sum];
    }
}

// Below-right of x - 1, below of x, below-left of x + 1 reach below[x]. The
// first pixel has no pixel to its lower left, the last none to its lower
// right.
void shareBelow(int32_t width, const uint8_t* row, uint8_t* below) {
    if (width == 1) {
        below[0] = static_cast<uint8_t>(below[0] + 5 * shareUnit(row[0]));
        return;
    }
    below[0] = static_cast<uint8_t>(below[0] + 5 * shareUnit(row[0]) + 3 * shareUnit(row[1]));
    for (int32_t x = 1; x < width - 1; ++x) {
        below[x] = static_cast<uint8_t>(below[x] + shareUnit(row[x - 1]) +
                                        5 * shareUnit(row[x]) + 3 * shareUnit(row[x + 1]));
    }
    below[width - 1] = static_cast<uint8_t>(below[width - 1] + shareUnit(row[width - 2]) +
                                            5 * shareUnit(row[width - 1]));
}

// One bit per decided value, most significant first, 1 for light.
void packBits(int32_t width, const uint8_t* row, uint8_t* bits) {
    int32_t x = 0;
    for (; x <= width - 8; x += 8) {
        uint32_t byte = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
            byte = (byte << 1) | (row[x + bit] > 128 ? 1u : 0u);
        }
        *bits++ = static_cast<uint8_t>(byte);
    }
    if (x < width) {
        uint32_t byte = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
            byte = (byte << 1) | (x + bit < width && row[x + bit] > 128 ? 1u : 0u);
        }
        *bits = static_cast<uint8_t>(byte);
    }
}

// Two rows at once: `row` is decided as decideRow does, and each of its
// decided bytes hands its shares down to `next` at once, so that `next` is
// decided one pixel behind it in the same pass. The two serial chains are
// independent from one pixel to the next, so they run side by side rather
// than one after the other; every byte gets the same shares as in
// decideRow, shareBelow, decideRow. Width at least 2.
void decideRowPair(int32_t width, uint8_t* row, uint8_t* next) {
    int32_t rowShare = kShareBias;
    int32_t nextShare = kShareBias;
    auto decideInRow = [&](int32_t x) {
        const int32_t sum = row[x] + rowShare;
        row[x] = static_cast<uint8_t>(sum - kShareBias);
        rowShare = kBiasedRightShares.bySum[sum];
        return static_cast<int32_t>(kDecidedUnits.bySum[sum]);
    };
    auto decideInNext = [&](int32_t x, int32_t shares) {
        const int32_t sum = static_cast<uint8_t>(next[x] + shares) + nextShare;
        next[x] = static_cast<uint8_t>(sum - kShareBias);
        nextShare = kBiasedRightShares.bySum[sum];
    };
    // Units of row[x - 2] and row[x - 1]: next[x - 1] takes 1, 5 and 3 of
    // the units above-left, above and above-right of it.
    int32_t unitLeft = decideInRow(0);
    int32_t unitAbove = decideInRow(1);
    decideInNext(0, 5 * unitLeft + 3 * unitAbove);
    for (int32_t x = 2; x < width; ++x) {
        const int32_t unitRight = decideInRow(x);
        decideInNext(x - 1, unitLeft + 5 * unitAbove + 3 * unitRight);
        unitLeft = unitAbove;
        unitAbove = unitRight;
    }
    decideInNext(width - 1, unitLeft + 5 * unitAbove);
}

}  // namespace

void diffuseRowPair(int32_t width, uint8_t* row, uint8_t* next, uint8_t* belowNext,
                    uint8_t* bits, uint8_t* nextBits) {
    if (width < 2) {
        diffuseRow(width, row, next, bits);
        diffuseRow(width, next, belowNext, nextBits);
        return;
    }
    decideRowPair(width, row, next);
    if (belowNext != nullptr) {
        shareBelow(width, next, belowNext);
    }
    packBits(width, row, bits);
    packBits(width, next, nextBits);
}

void diffuseRow(int32_t width, uint8_t* row, uint8_t* below, uint8_t* bits) {
    decideRow(width, row);
    if (below != nullptr) {
        shareBelow(width, row, below);
    }
    packBits(width, row, bits);
}

void diffuseRows(int32_t width, int32_t height, int64_t rowStride, uint8_t* rows,
                 uint64_t bitRowStride, uint8_t* bits) {
    // Each row is reached one stride from the row before, and only rows that
    // exist: in a 32-bit process the rows may pass 2 GiB, where y strides from
    // the first row no longer fit a pointer offset.
    uint8_t* row = rows;
    uint8_t* bitRow = bits;
    const size_t bitStep = static_cast<size_t>(bitRowStride);  // the block fits in 32 bits
    int32_t y = 0;
    for (; y + 1 < height; y += 2) {
        uint8_t* next = row + rowStride;
        uint8_t* nextBits = bitRow + bitStep;
        // Shares that would go below the last row are dropped.
        uint8_t* belowNext = y + 2 < height ? next + rowStride : nullptr;
        diffuseRowPair(width, row, next, belowNext, bitRow, nextBits);
        if (belowNext != nullptr) {
            row = belowNext;
            bitRow = nextBits + bitStep;
        }
    }
    if (y < height) {
        diffuseRow(width, row, nullptr, bitRow);
    }
}

uint8_t* convert8bppTo1bpp(int32_t width, int32_t height, int32_t stride,
                           int32_t bytesPerPixel, uint8_t* pixels) {
    if (!conversionArgumentsValid(width, height, stride, bytesPerPixel, pixels)) {
        return nullptr;
    }
    const uint64_t rowStride = bitStride(width);
    // The block comes first: when it cannot be had, the caller's rows,
    // which are the error accumulator, must still be as they were.
    uint8_t* block = allocateHostRows(rowStride, height);
    if (block == nullptr) {
        return nullptr;
    }
    diffuseRows(width, height, stride, pixels, rowStride, block);
    return block;
}

}  // namespace pixwell
