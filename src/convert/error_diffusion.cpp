#include <cstddef>

#include "convert/convert.h"
#include "convert/host_block.h"
#include "convert/strides.h"

namespace pixwell {
namespace {

// All ones for a light pixel (above 128), else 0. Light and dark pixels
// alternate unpredictably in the middle tones, so the decision is taken as
// a mask rather than a branch.
inline int32_t lightMask(int32_t value) {
    return (128 - value) >> 31;
}

// The share unit of a pixel: its error (value - 255 if light, else value;
// -126..128) divided by 16, truncated toward zero as C++ divides, so -7..8
// with the remainder dropped.
inline int32_t shareUnit(int32_t value, int32_t light) {
    return (value - (light & 255)) / 16;
}

// One row, left to right. `below` is the next row, or null for the last.
// Shares are added modulo 256, never clamped. Addition modulo 256 does not
// depend on the order of the terms, so each byte takes all of its shares at
// once: the right neighbor's 7 sixteenths travel to the next pixel in a
// register, and each byte below gets its three shares in one write once the
// pixel to its lower right has been decided. The bytes end as if every share
// had been added on its own.
void diffuseRow(int32_t width, uint8_t* row, uint8_t* below, uint8_t* bits) {
    uint32_t accumulator = 0;
    uint32_t mask = 0x80;
    int32_t fromLeft = 0;      // 7 x the share unit of the pixel to the left
    int32_t unitTwoBack = 0;   // share units of the two pixels before x
    int32_t unitOneBack = 0;
    for (int32_t x = 0; x < width; ++x) {
        const auto value = static_cast<uint8_t>(row[x] + fromLeft);
        row[x] = value;
        const int32_t light = lightMask(value);
        const int32_t unit = shareUnit(value, light);
        fromLeft = 7 * unit;
        if (below != nullptr && x > 0) {
            // Below-right of x - 2, below of x - 1, below-left of x.
            below[x - 1] = static_cast<uint8_t>(below[x - 1] + unitTwoBack + 5 * unitOneBack +
                                                3 * unit);
        }
        unitTwoBack = unitOneBack;
        unitOneBack = unit;
        accumulator |= mask & static_cast<uint32_t>(light);
        mask >>= 1;
        if (mask == 0) {
            *bits++ = static_cast<uint8_t>(accumulator);
            accumulator = 0;
            mask = 0x80;
        }
    }
    if (below != nullptr) {
        // The last pixel has no pixel to its lower right, and its share to the
        // right is dropped.
        below[width - 1] =
            static_cast<uint8_t>(below[width - 1] + unitTwoBack + 5 * unitOneBack);
    }
    if (mask != 0x80) {
        *bits = static_cast<uint8_t>(accumulator);
    }
}

}  // namespace

void diffuseRows(int32_t width, int32_t height, int64_t rowStride, uint8_t* rows,
                 uint64_t bitRowStride, uint8_t* bits) {
    // Each row is reached one stride from the row before, and only rows that
    // exist: in a 32-bit process the rows may pass 2 GiB, where y strides from
    // the first row no longer fit a pointer offset.
    uint8_t* row = rows;
    uint8_t* bitRow = bits;
    for (int32_t y = 0; y < height; ++y) {
        // Shares that would go below the last row are dropped.
        uint8_t* below = y + 1 < height ? row + rowStride : nullptr;
        diffuseRow(width, row, below, bitRow);
        if (below != nullptr) {
            row = below;
            bitRow += static_cast<size_t>(bitRowStride);  // the block fits in 32 bits
        }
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
