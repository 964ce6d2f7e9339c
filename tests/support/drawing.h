// What the suites, the host scenario, the fuzz targets and the benchmarks
// draw their pictures with (no GoogleTest here): a gray picture, the
// suites' random numbers and an integer quadrilateral test, so that every
// target draws the same pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

struct Gray {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> values;

    uint8_t& at(int32_t x, int32_t y) { return values[static_cast<size_t>(y) * width + x]; }
};

// A linear congruential step; the low bits, which repeat soonest, are dropped.
inline uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Whether pixel (x, y) lies inside the clockwise quadrilateral `quad` (x, y
// from the top-left); 64-bit products, so any int32_t corners are exact.
inline bool insideQuad(const int32_t* quad, int32_t x, int32_t y) {
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        const int64_t cross = int64_t{quad[2 * n] - quad[2 * k]} * (y - quad[2 * k + 1]) -
                              int64_t{quad[2 * n + 1] - quad[2 * k + 1]} * (x - quad[2 * k]);
        if (cross < 0) return false;
    }
    return true;
}

}  // namespace support
