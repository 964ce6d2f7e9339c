/*
 * Plain loops that move one row between packed pixels and planes, or swap bytes within pixels. The
 * AVX2 kernels call them for the pixels after their last whole group, so a width of 0 is normal
 * and touches nothing, and results must match the vector ones byte for byte.
 */
#include "image/kernels.h"

#include <cstddef>

namespace pixwell {

void loadPackedRow3(const uint8_t* source, int32_t width, int32_t* const planes[3]) {
    for (int32_t x = 0; x < width; ++x) {
        // Widened before multiplying, since x * 3 overflows 32 bits from x = 715827883.
        const uint8_t* pixel = source + static_cast<ptrdiff_t>(x) * 3;
        planes[0][x] = pixel[2];
        planes[1][x] = pixel[1];
        planes[2][x] = pixel[0];
    }
}

void storePackedRow3(const int32_t* const planes[3], int32_t width, uint8_t* target) {
    for (int32_t x = 0; x < width; ++x) {
        uint8_t* pixel = target + static_cast<ptrdiff_t>(x) * 3;
        // Low 8 bits, not clamped.
        pixel[0] = static_cast<uint8_t>(planes[2][x]);
        pixel[1] = static_cast<uint8_t>(planes[1][x]);
        pixel[2] = static_cast<uint8_t>(planes[0][x]);
    }
}

void reversePixelBytes3(const uint8_t* source, int32_t width, uint8_t* target) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* from = source + static_cast<ptrdiff_t>(x) * 3;
        uint8_t* to = target + static_cast<ptrdiff_t>(x) * 3;
        // Source and target must be different rows: from[0] is read after to[0] is written, so 1 2
        // 3 in place would become 3 2 3.
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
}

void loadPackedRow3Narrow(const uint8_t* source, int32_t width, uint8_t* const planes[3]) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* pixel = source + static_cast<ptrdiff_t>(x) * 3;
        planes[0][x] = pixel[2];
        planes[1][x] = pixel[1];
        planes[2][x] = pixel[0];
    }
}

void storePackedRow3Narrow(const uint8_t* const planes[3], int32_t width, uint8_t* target) {
    for (int32_t x = 0; x < width; ++x) {
        uint8_t* pixel = target + static_cast<ptrdiff_t>(x) * 3;
        // Plane values 10, 20, 30 are written as 30 20 10.
        pixel[0] = planes[2][x];
        pixel[1] = planes[1][x];
        pixel[2] = planes[0][x];
    }
}

}  // namespace pixwell
