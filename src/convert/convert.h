// Bit-depth conversions of raw rows: 24-bit color to 8-bit gray, 8-bit
// gray to 1-bit by error diffusion, and both at once. Each returns a
// zero-filled block the host owns, or nullptr.
#pragma once

#include <cstdint>

namespace pixwell {

uint8_t* convert24bppTo8bpp(int32_t width, int32_t height, int32_t stride,
                            int32_t bytesPerPixel, const uint8_t* pixels);
uint8_t* convert8bppTo1bpp(int32_t width, int32_t height, int32_t stride,
                           int32_t bytesPerPixel, uint8_t* pixels);
uint8_t* convert24bppTo1bpp(int32_t width, int32_t height, int32_t stride,
                            int32_t bytesPerPixel, const uint8_t* pixels);

// Row-level steps, on arguments already checked and sized.

// Writes the mean of each pixel's three bytes into the first `width` bytes
// of each gray row; the bytes after them are not written.
void grayRows(int32_t width, int32_t height, int64_t sourceStride, const uint8_t* source,
              uint64_t grayRowStride, uint8_t* gray);

// Thresholds the 8-bit rows into packed 1-bit rows, diffusing each pixel's
// error into the rows themselves. Only the first `width` bytes of each row
// are read or written, and the bytes after a row's packed bits are not written.
void diffuseRows(int32_t width, int32_t height, int64_t rowStride, uint8_t* rows,
                 uint64_t bitRowStride, uint8_t* bits);
// One row of diffuseRows: `below` is the next row, or null for the last.
void diffuseRow(int32_t width, uint8_t* row, uint8_t* below, uint8_t* bits);
// Two rows of diffuseRows, `row` and `next` (faster than one after the
// other): `belowNext` is the row after them, or null when `next` is the last.
void diffuseRowPair(int32_t width, uint8_t* row, uint8_t* next, uint8_t* belowNext,
                    uint8_t* bits, uint8_t* nextBits);

}  // namespace pixwell
