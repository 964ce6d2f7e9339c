// The bodies of the skew row kernels, compiled once per instruction set
// (skew_rows.cpp, skew_avx2.cpp). Integer sums: the compiler may vectorise
// them in any order and the values stay the same.
#pragma once

#include <cstdint>

namespace pixwell {
namespace skew_rows {

// a - b modulo 2^32: a 32 x 32-bit square then costs one multiplication on
// the 32-bit target. Profiles of any page stay far from the wrap.
inline int32_t wrappedDifference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline void addClampedRow(const int32_t* values, int32_t count, int32_t* sums) {
    for (int32_t x = 0; x < count; ++x) {
        const int32_t value = values[x];
        sums[x] += value < 0 ? 0 : (value > 255 ? 255 : value);
    }
}

inline void addByteRow(const uint8_t* values, int32_t count, int32_t* sums) {
    for (int32_t x = 0; x < count; ++x) {
        sums[x] += values[x];
    }
}

inline void addStripToProfile(const int32_t* padded, int32_t rows, int32_t fraction,
                              int32_t* profile) {
    const int32_t upper = 16 - fraction;
    for (int32_t y = 0; y <= rows; ++y) {
        profile[y] += upper * padded[y + 1] + fraction * padded[y];
    }
}

inline uint64_t profileContrast(const int32_t* profile, int32_t length) {
    uint64_t sum = 0;
    for (int32_t j = 0; j + 1 < length; ++j) {
        const int32_t step = wrappedDifference(profile[j + 1], profile[j]);
        sum += static_cast<uint64_t>(static_cast<int64_t>(step) * step);
    }
    return sum;
}

template <int kReduction>
inline void weighCellsOf(const int32_t* sums, int32_t reduction, int32_t count,
                         uint32_t reciprocal, const uint8_t* weights, uint8_t* cells) {
    const int32_t step = kReduction > 0 ? kReduction : reduction;
    for (int32_t c = 0; c < count; ++c) {
        uint32_t sum = 0;
        for (int32_t dx = 0; dx < step; ++dx) {
            sum += static_cast<uint32_t>(sums[c * step + dx]);
        }
        cells[c] = weights[(sum * reciprocal) >> 24];
    }
}

inline void weighCells(const int32_t* sums, int32_t reduction, int32_t count,
                       uint32_t reciprocal, const uint8_t* weights, uint8_t* cells) {
    switch (reduction) {
    case 1: return weighCellsOf<1>(sums, reduction, count, reciprocal, weights, cells);
    case 2: return weighCellsOf<2>(sums, reduction, count, reciprocal, weights, cells);
    case 3: return weighCellsOf<3>(sums, reduction, count, reciprocal, weights, cells);
    case 4: return weighCellsOf<4>(sums, reduction, count, reciprocal, weights, cells);
    default: return weighCellsOf<0>(sums, reduction, count, reciprocal, weights, cells);
    }
}

// The phase-averaged contrast of a profile at 1/16 rows (skew.cpp): two
// running box sums of 16, then the squared differences 16 apart. The first
// and last 16 values of `fine` must be 0 and stay untouched... the sums
// carry through the whole length, so every placement is counted.
inline uint64_t smoothedContrast(int32_t* fine, int64_t length) {
    // In place: fine[m] becomes the box sum of fine[m - 15 .. m], then the
    // box sum of those; values before the start count as 0.
    // The sums wrap (in uint32) rather than overflow: only pictures far
    // beyond any page come near.
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t running = 0;
        uint32_t window[16] = {};
        for (int64_t m = 0; m < length; ++m) {
            const uint32_t value = static_cast<uint32_t>(fine[m]);
            running += value - window[m & 15];
            window[m & 15] = value;
            fine[m] = static_cast<int32_t>(running);
        }
    }
    uint64_t sum = 0;
    for (int64_t m = 0; m + 16 < length; ++m) {
        const int32_t step = wrappedDifference(fine[m + 16], fine[m]);
        sum += static_cast<uint64_t>(static_cast<int64_t>(step) * step);
    }
    return sum;
}

}  // namespace skew_rows
}  // namespace pixwell
