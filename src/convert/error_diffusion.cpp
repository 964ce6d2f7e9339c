#include <cstddef>

#include "convert/convert.h"
#include "convert/host_block.h"
#include "convert/strides.h"

namespace pixwell {
namespace {

// Shares are added modulo 256, never clamped: a sum past 255 wraps low,
// one below 0 wraps high.
inline void addShare(uint8_t& target, int32_t share) {
    target = static_cast<uint8_t>(target + share);
}

// One row, left to right. `below` is the next row, or null for the last.
void diffuseRow(int32_t width, uint8_t* row, uint8_t* below, uint8_t* bits) {
    uint32_t accumulator = 0;
    uint32_t mask = 0x80;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t value = row[x];
        const bool light = value > 128;
        // Error -126..128; C++ division truncates toward zero, so the share
        // unit is -7..8 and the remainder is dropped.
        const int32_t share = (light ? value - 255 : value) / 16;
        const bool hasRight = x + 1 < width;
        if (hasRight) {
            addShare(row[x + 1], 7 * share);
        }
        if (below != nullptr) {
            if (x > 0) {
                addShare(below[x - 1], 3 * share);
            }
            addShare(below[x], 5 * share);
            if (hasRight) {
                addShare(below[x + 1], share);
            }
        }
        if (light) {
            accumulator |= mask;
        }
        mask >>= 1;
        if (mask == 0) {
            *bits++ = static_cast<uint8_t>(accumulator);
            accumulator = 0;
            mask = 0x80;
        }
    }
    if (mask != 0x80) {
        *bits = static_cast<uint8_t>(accumulator);
    }
}

}  // namespace

void diffuseRows(int32_t width, int32_t height, int64_t rowStride, uint8_t* rows,
                 uint64_t bitRowStride, uint8_t* bits) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows + static_cast<ptrdiff_t>(y * rowStride);
        // Shares that would go below the last row are dropped.
        uint8_t* below = y + 1 < height ? row + static_cast<ptrdiff_t>(rowStride) : nullptr;
        diffuseRow(width, row, below,
                   bits + static_cast<size_t>(static_cast<uint64_t>(y) * bitRowStride));
    }
}

uint8_t* convert8bppTo1bpp(int32_t width, int32_t height, int32_t stride,
                           int32_t bytesPerPixel, uint8_t* pixels) {
    if (!conversionArgumentsValid(width, height, stride, bytesPerPixel, pixels)) {
        return nullptr;
    }
    const uint64_t rowStride = bitStride(width);
    if (!blockFitsIn32Bits(rowStride, height)) {
        return nullptr;
    }
    // The block comes first: when it cannot be had, the caller's rows,
    // which are the error accumulator, must still be as they were.
    uint8_t* block = allocateHostBlock(static_cast<uint32_t>(rowStride * height));
    if (block == nullptr) {
        return nullptr;
    }
    diffuseRows(width, height, stride, pixels, rowStride, block);
    return block;
}

}  // namespace pixwell
