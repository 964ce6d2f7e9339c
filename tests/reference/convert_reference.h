// A plain, unoptimised model of the bit-depth conversions, written apart
// from the library so the randomised tests compare two separate readings
// of the rules. Sizes are small; everything is int and std::vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

inline size_t grayStride(int width) {
    return static_cast<size_t>((width + 3) / 4 * 4);
}

inline size_t bitStride(int width) {
    const int bytes = (width + 7) / 8;
    return static_cast<size_t>((bytes + 3) / 4 * 4);
}

// 24-bit rows at `stride` to gray rows at grayStride(width); padding stays 0.
inline std::vector<uint8_t> grayFrom24(int width, int height, int stride,
                                       const std::vector<uint8_t>& source) {
    std::vector<uint8_t> gray(grayStride(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * stride + 3 * x;
            const int sum = source[at] + source[at + 1] + source[at + 2];
            gray[y * grayStride(width) + x] = static_cast<uint8_t>(sum / 3);
        }
    }
    return gray;
}

// Adds `amount` to a byte modulo 256.
inline void addModulo256(std::vector<uint8_t>& bytes, size_t at, int amount) {
    const int sum = (bytes[at] + amount) % 256;
    bytes[at] = static_cast<uint8_t>(sum < 0 ? sum + 256 : sum);
}

// Error diffusion of the 8-bit rows in `rows` (changed in place) into 1-bit
// rows at bitStride(width); padding bits and bytes stay 0.
inline std::vector<uint8_t> bitsFrom8(int width, int height, int stride,
                                      std::vector<uint8_t>& rows) {
    std::vector<uint8_t> bits(bitStride(width) * height, 0);
    auto at = [stride](int x, int y) { return static_cast<size_t>(y) * stride + x; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int value = rows[at(x, y)];
            int error;
            if (value > 128) {
                bits[y * bitStride(width) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                error = value - 255;
            } else {
                error = value;
            }
            // Truncation toward zero, written out so it does not rest on
            // the language's rule for negative division.
            const int magnitude = (error < 0 ? -error : error) / 16;
            const int e = error < 0 ? -magnitude : magnitude;
            const bool right = x + 1 < width;
            const bool down = y + 1 < height;
            if (right) addModulo256(rows, at(x + 1, y), 7 * e);
            if (down && x > 0) addModulo256(rows, at(x - 1, y + 1), 3 * e);
            if (down) addModulo256(rows, at(x, y + 1), 5 * e);
            if (down && right) addModulo256(rows, at(x + 1, y + 1), 1 * e);
        }
    }
    return bits;
}

inline std::vector<uint8_t> bitsFrom24(int width, int height, int stride,
                                       const std::vector<uint8_t>& source) {
    std::vector<uint8_t> gray = grayFrom24(width, height, stride, source);
    return bitsFrom8(width, height, static_cast<int>(grayStride(width)), gray);
}

}  // namespace reference
