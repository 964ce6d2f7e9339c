// The error diffusion an OpenCV user writes by hand (OpenCV has none), for
// the conversion benchmarks and the OpenCV pipeline alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// Error diffusion with 7, 3, 5 and 1 sixteenths in the rows themselves,
// threshold 128, one bit per pixel, most significant bit first.
inline void plainDiffusion(uint8_t* rows, int32_t width, int32_t height, int32_t stride,
                           uint8_t* bits, int32_t bitStride) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows + static_cast<size_t>(y) * stride;
        uint8_t* below = row + stride;
        uint8_t* out = bits + static_cast<size_t>(y) * bitStride;
        for (int32_t x = 0; x < width; ++x) {
            const int value = row[x];
            const int error = value > 128 ? value - 255 : value;
            if (value > 128) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            const int e = error / 16;
            if (x + 1 < width) row[x + 1] = static_cast<uint8_t>(row[x + 1] + 7 * e);
            if (y + 1 < height) {
                if (x > 0) below[x - 1] = static_cast<uint8_t>(below[x - 1] + 3 * e);
                below[x] = static_cast<uint8_t>(below[x] + 5 * e);
                if (x + 1 < width) below[x + 1] = static_cast<uint8_t>(below[x + 1] + e);
            }
        }
    }
}

inline int32_t bitStrideOf(int32_t width) { return (((width + 7) >> 3) + 3) & ~3; }
inline int32_t grayStrideOf(int32_t width) { return (width + 3) & ~3; }

}  // namespace bench
