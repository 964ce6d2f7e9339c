// The row kernels of the threshold methods on vectors of neighboring
// pixels, for the vector variants. `Lanes` supplies the instruction set,
// each variant file the primitives of the kernels it holds:
// Bytes, for the fixed threshold:
//   Lanes::kBytes                 pixels per vector of bytes (a multiple of 8)
//   Lanes::byteLimit(t)           t in every byte, moved into the signed range
//   Lanes::lightBytes(p, limit)   kBytes bytes from p, all ones where p[i] > t
//   Lanes::storeBits(bits, light) kBytes / 8 bytes of bits, the leftmost
//                                 pixel in the top bit of each
// 32-bit integers (Lanes::Words, kWords lanes), for the window sums:
//   Lanes::broadcast(u), widen(p) kWords bytes from p, zero-extended
//   Lanes::load(p), store(p, v)   unaligned, from and to uint32_t storage
//   Lanes::add, sub, multiply     wrapping, lane by lane
//   Lanes::runningSums(v)         lane i the sum of lanes 0 .. i, wrapping
//   Lanes::lastLane(v)            the last lane in every lane
// Doubles (Lanes::Doubles, kDoubles lanes, kDoubles dividing 8), for the
// adaptive rule:
//   Lanes::broadcast(d), countsOf(p) kDoubles int32_t from p
//   Lanes::valuesOf(p)            kDoubles bytes from p, exactly
//   Lanes::unsignedOf(p)          kDoubles uint32_t from p, as exactDouble
//   Lanes::add, sub, mul, div, max
//   Lanes::lightMask(margin, square, bound)
//                                 bit i set where margin > 0 and
//                                 square > bound in lane i (ordered compares)
//   Lanes::store(p, v)            to kDoubles aligned doubles
// Every double step is the scalar step in the scalar order, lane by lane
// (the four basic operations round the same in every lane), and every sum
// agrees with the scalar one modulo 2^32; the pixels after the last whole
// vector go through the scalar kernels.
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set, and no copy of this code may be shared between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "binarize/bit_order.h"
#include "binarize/kernels.h"

namespace pixwell {
namespace {

template <typename Lanes>
inline void thresholdRowVector(const uint8_t* row, int32_t width, int32_t threshold,
                               uint8_t* bits) {
    const auto limit = Lanes::byteLimit(threshold);
    int32_t x = 0;
    for (; x <= width - Lanes::kBytes; x += Lanes::kBytes) {
        Lanes::storeBits(bits + x / 8, Lanes::lightBytes(row + static_cast<size_t>(x), limit));
    }
    thresholdRow(row + static_cast<size_t>(x), width - x, threshold, bits + x / 8);
}

template <typename Lanes>
inline void updateColumnsVector(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                                uint32_t* sums, uint32_t* squares) {
    if (entering == nullptr || leaving == nullptr) {
        // Only while the window grows or shrinks at the top and bottom.
        updateColumns(entering, leaving, width, sums, squares);
        return;
    }
    int32_t x = 0;
    for (; x <= width - Lanes::kWords; x += Lanes::kWords) {
        const auto in = Lanes::widen(entering + static_cast<size_t>(x));
        const auto out = Lanes::widen(leaving + static_cast<size_t>(x));
        Lanes::store(sums + x, Lanes::sub(Lanes::add(Lanes::load(sums + x), in), out));
        // in^2 - out^2 as one product, (in - out)(in + out): the same value.
        Lanes::store(squares + x,
                     Lanes::add(Lanes::load(squares + x),
                                Lanes::multiply(Lanes::sub(in, out), Lanes::add(in, out))));
    }
    updateColumns(entering + x, leaving + x, width - x, sums + x, squares + x);
}

// The step from the window of x - 1 to that of x: column x + half enters
// and column x - half - 1 leaves, where they exist.
inline uint32_t steppedWindow(const uint32_t* columns, int32_t width, int32_t half, int32_t x,
                              uint32_t previous) {
    const uint32_t entering = x < width - half ? columns[x + half] : 0u;
    const uint32_t leaving = x - half - 1 >= 0 ? columns[x - half - 1] : 0u;
    return previous + entering - leaving;
}

// Window sums are the running sum of the steps (entering minus leaving
// column): kWords steps at a time as a vector of running sums, carried from
// the window before, for both rows of columns in one loop so that their
// carry chains overlap. The sums agree modulo 2^32, so exactly.
template <typename Lanes>
inline void windowRowSumsVector(const WindowSums& row) {
    const int32_t width = row.width;
    const int32_t half = row.half;
    uint32_t sum = 0;
    uint32_t square = 0;
    for (int32_t x = 0; x <= half && x < width; ++x) {
        sum += row.sums[x];
        square += row.squares[x];
    }
    row.windowSums[0] = sum;
    row.windowSquares[0] = square;
    // Columns x + half and x - half - 1 both exist for half < x < width - half.
    int32_t x = 1;
    for (; x <= half && x < width; ++x) {
        row.windowSums[x] = steppedWindow(row.sums, width, half, x, row.windowSums[x - 1]);
        row.windowSquares[x] =
            steppedWindow(row.squares, width, half, x, row.windowSquares[x - 1]);
    }
    auto sumCarry = Lanes::broadcast(row.windowSums[x - 1]);
    auto squareCarry = Lanes::broadcast(row.windowSquares[x - 1]);
    for (; x <= width - half - Lanes::kWords; x += Lanes::kWords) {
        const size_t entering = static_cast<size_t>(x + half);
        const size_t leaving = static_cast<size_t>(x - half - 1);
        const auto steps = [&](const uint32_t* columns) {
            return Lanes::sub(Lanes::load(columns + entering), Lanes::load(columns + leaving));
        };
        // The carry takes the steps' total, which does not wait for it: only
        // one addition a group stays on the chain from group to group.
        const auto sums = Lanes::runningSums(steps(row.sums));
        const auto squares = Lanes::runningSums(steps(row.squares));
        Lanes::store(row.windowSums + x, Lanes::add(sums, sumCarry));
        Lanes::store(row.windowSquares + x, Lanes::add(squares, squareCarry));
        sumCarry = Lanes::add(sumCarry, Lanes::lastLane(sums));
        squareCarry = Lanes::add(squareCarry, Lanes::lastLane(squares));
    }
    for (; x < width; ++x) {
        row.windowSums[x] = steppedWindow(row.sums, width, half, x, row.windowSums[x - 1]);
        row.windowSquares[x] =
            steppedWindow(row.squares, width, half, x, row.windowSquares[x - 1]);
    }
}

// The window sizes of kDoubles pixels and the products of the size alone.
template <typename Lanes>
struct WindowCounts {
    typename Lanes::Doubles count;         // n
    typename Lanes::Doubles countSquared;  // n * n
    typename Lanes::Doubles rangedCount;   // R * n
};

template <typename Lanes>
inline WindowCounts<Lanes> windowCounts(typename Lanes::Doubles count,
                                        typename Lanes::Doubles range) {
    return {count, Lanes::mul(count, count), Lanes::mul(range, count)};
}

// The values and window sums of kDoubles pixels from x.
template <typename Lanes>
struct WindowPixels {
    typename Lanes::Doubles value;    // v
    typename Lanes::Doubles sum;      // s
    typename Lanes::Doubles squares;  // q
};

template <typename Lanes>
inline WindowPixels<Lanes> windowPixels(const AdaptiveRow& pass, int32_t x) {
    return {Lanes::valuesOf(pass.row + static_cast<size_t>(x)), Lanes::unsignedOf(pass.sums + x),
            Lanes::unsignedOf(pass.squares + x)};
}

// The adaptive rule of kDoubles pixels: bit i for lane i.
template <typename Lanes>
inline uint32_t lightLanes(const WindowPixels<Lanes>& pixels, const WindowCounts<Lanes>& counts,
                           typename Lanes::Doubles range, typename Lanes::Doubles strength,
                           typename Lanes::Doubles oneMinusStrength) {
    const auto variance = Lanes::sub(Lanes::mul(counts.count, pixels.squares),
                                     Lanes::mul(pixels.sum, pixels.sum));
    const auto margin =
        Lanes::sub(Lanes::mul(counts.countSquared, Lanes::mul(pixels.value, range)),
                   Lanes::mul(Lanes::mul(counts.rangedCount, pixels.sum), oneMinusStrength));
    const auto scaledSum = Lanes::mul(pixels.sum, strength);
    return Lanes::lightMask(margin, Lanes::mul(margin, margin),
                            Lanes::mul(Lanes::mul(scaledSum, scaledSum), variance));
}

// One byte of bits (eight pixels) a step. The column counts rise, stay at
// their largest (the middle's) and fall: a group whose first and last
// windows are that wide is all inside, and its counts and the products of
// the counts alone are taken once for the row. They are the same operations
// on the same values, so the same roundings.
template <typename Lanes>
inline void adaptiveRowVector(const AdaptiveRow& pass, uint8_t* bits) {
    constexpr int32_t kParts = 8 / Lanes::kDoubles;
    const auto rows = Lanes::broadcast(static_cast<double>(pass.rows));
    const auto range = Lanes::broadcast(pass.range);
    const auto strength = Lanes::broadcast(pass.strength);
    const auto oneMinusStrength = Lanes::broadcast(pass.oneMinusStrength);
    const int32_t widest = pass.width > 0 ? pass.columns[pass.width / 2] : 0;
    const WindowCounts<Lanes> inside = windowCounts<Lanes>(
        Lanes::mul(rows, Lanes::broadcast(static_cast<double>(widest))), range);
    int32_t x = 0;
    for (; x <= pass.width - 8; x += 8) {
        uint32_t light = 0;
        for (int32_t part = 0; part < kParts; ++part) {
            const int32_t at = x + part * Lanes::kDoubles;
            const WindowPixels<Lanes> pixels = windowPixels<Lanes>(pass, at);
            WindowCounts<Lanes> counts = inside;
            if (pass.columns[x] != widest || pass.columns[x + 7] != widest) {
                counts = windowCounts<Lanes>(Lanes::mul(rows, Lanes::countsOf(pass.columns + at)),
                                             range);
            }
            light |= lightLanes<Lanes>(pixels, counts, range, strength, oneMinusStrength)
                     << (part * Lanes::kDoubles);
        }
        bits[x / 8] = kReversedBytes.of[light];
    }
    adaptiveRowTail(pass, x, bits);
}

template <typename Lanes>
inline double maxVarianceRowVector(const AdaptiveRow& pass) {
    const auto rows = Lanes::broadcast(static_cast<double>(pass.rows));
    auto largest = Lanes::broadcast(0.0);
    int32_t x = 0;
    for (; x <= pass.width - Lanes::kDoubles; x += Lanes::kDoubles) {
        const auto count = Lanes::mul(rows, Lanes::countsOf(pass.columns + x));
        const auto sum = Lanes::unsignedOf(pass.sums + x);
        const auto squares = Lanes::unsignedOf(pass.squares + x);
        const auto variance =
            Lanes::div(Lanes::sub(Lanes::mul(count, squares), Lanes::mul(sum, sum)),
                       Lanes::mul(count, count));
        largest = Lanes::max(largest, variance);
    }
    alignas(sizeof(largest)) double lanes[Lanes::kDoubles];
    Lanes::store(lanes, largest);
    double value = 0.0;
    for (double lane : lanes) value = lane > value ? lane : value;
    return maxVarianceTail(pass, x, value);
}

}  // namespace
}  // namespace pixwell
