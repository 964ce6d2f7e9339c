// Both sharpening stencils on vectors of neighboring pixels, for the
// vector variants. `Lanes` supplies the instruction set:
//   Lanes::Vector                 a vector of 32-bit integers
//   Lanes::kLanes                 pixels per vector
//   Lanes::broadcast(v)           v in every lane
//   Lanes::load(p)                kLanes values from int32_t, int16_t,
//                                 uint16_t or uint8_t storage, widened to 32 bits
//   Lanes::store(p, v)            unaligned, to int32_t storage
//   Lanes::storeHalves(p, v)      v's kLanes values (0..255) as int16_t
//   Lanes::storeBytes(p, v)       v's kLanes values (0..255) as bytes
//   Lanes::storeBytes4(p, v), streamBytes4(p, v)
//                                 four vectors' values (0..255) as one vector
//                                 of bytes, unaligned or past the caches
//   Lanes::add(a, b)              wrapping, lane by lane
//   Lanes::sharpened(center, neighbor, pixels, neighborSums)
//                                 the scalar result rule lane by lane: the
//                                 wrapping 32-bit products and difference,
//                                 arithmetic shift by 10, clamp to 0..255
//   Lanes::stream(p, v), fence()  a store past the caches to a vector-aligned
//                                 address, and the fence that orders such stores
// The sums are formed in the scalar order, so every value is the scalar one;
// the columns after the last whole vector go through the scalar kernel.
// Narrow samples are widened in registers and the products stay 32-bit
// wrapping multiplies: a weight can be any int32 (huge amounts), and the
// wide results are reproduced exactly.
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set, and no copy of this code may be shared between them.
#pragma once

#include <cstdint>

#include "filters/sharpen.h"

namespace pixwell {
namespace {

// Columns `first` onward while a whole vector fits before the last column:
// out[x] = the stencil's result from row[x] and the neighbor sum that
// `neighborSum(x)` gives. Returns the first column not done. kStream: the
// output is written with streaming stores (out + first on a vector boundary).
template <typename Lanes, bool kStream, typename In, typename NeighborSum>
inline int32_t sharpenColumnsVector(const SharpenWeights& weights, const In* row, int32_t* out,
                                    int32_t width, int32_t first, NeighborSum neighborSum) {
    using Vector = typename Lanes::Vector;
    const Vector center = Lanes::broadcast(weights.center);
    const Vector neighbor = Lanes::broadcast(weights.neighbor);
    int32_t x = first;
    for (; x + Lanes::kLanes <= width - 1; x += Lanes::kLanes) {
        const Vector pixels = Lanes::load(row + x);
        const Vector sharpened = Lanes::sharpened(center, neighbor, pixels, neighborSum(x));
        if constexpr (kStream) {
            Lanes::stream(out + x, sharpened);
        } else {
            Lanes::store(out + x, sharpened);
        }
    }
    if constexpr (kStream) {
        // Streaming stores are weakly ordered: they are made visible before
        // the row is handed back, as ordinary stores would be.
        Lanes::fence();
    }
    return x;
}

// The same into a narrow row: four vectors make one vector of bytes, so
// each store is a whole vector (and a streaming one covers whole lines);
// single vectors then take the columns up to the last whole one. In place
// (out == row) is fine: each block's pixels are loaded before it is stored.
template <typename Lanes, bool kStream, typename In, typename NeighborSum>
inline int32_t sharpenColumnsVector(const SharpenWeights& weights, const In* row, uint8_t* out,
                                    int32_t width, int32_t first, NeighborSum neighborSum) {
    using Vector = typename Lanes::Vector;
    constexpr int32_t kBlock = 4 * Lanes::kLanes;
    const Vector center = Lanes::broadcast(weights.center);
    const Vector neighbor = Lanes::broadcast(weights.neighbor);
    const auto sharpenedAt = [&](int32_t at) {
        return Lanes::sharpened(center, neighbor, Lanes::load(row + at), neighborSum(at));
    };
    int32_t x = first;
    for (; x + kBlock <= width - 1; x += kBlock) {
        const Vector firstQuarter = sharpenedAt(x);
        const Vector secondQuarter = sharpenedAt(x + Lanes::kLanes);
        const Vector thirdQuarter = sharpenedAt(x + 2 * Lanes::kLanes);
        const Vector lastQuarter = sharpenedAt(x + 3 * Lanes::kLanes);
        if constexpr (kStream) {
            Lanes::streamBytes4(out + x, firstQuarter, secondQuarter, thirdQuarter, lastQuarter);
        } else {
            Lanes::storeBytes4(out + x, firstQuarter, secondQuarter, thirdQuarter, lastQuarter);
        }
    }
    if constexpr (kStream) {
        Lanes::fence();
    }
    for (; x + Lanes::kLanes <= width - 1; x += Lanes::kLanes) {
        Lanes::storeBytes(out + x, sharpenedAt(x));
    }
    return x;
}

// The same into a 16-bit row, in place or not.
template <typename Lanes, bool kStream, typename In, typename NeighborSum>
inline int32_t sharpenColumnsVector(const SharpenWeights& weights, const In* row, int16_t* out,
                                    int32_t width, int32_t first, NeighborSum neighborSum) {
    static_assert(!kStream, "16-bit rows are written in place");
    using Vector = typename Lanes::Vector;
    const Vector center = Lanes::broadcast(weights.center);
    const Vector neighbor = Lanes::broadcast(weights.neighbor);
    int32_t x = first;
    for (; x + Lanes::kLanes <= width - 1; x += Lanes::kLanes) {
        const Vector pixels = Lanes::load(row + x);
        Lanes::storeHalves(out + x, Lanes::sharpened(center, neighbor, pixels, neighborSum(x)));
    }
    return x;
}

// kStream: the output row is written with streaming stores, for planes
// too large to stay in the caches, where reading each output line in before
// overwriting it would cost a third of the memory traffic.
template <typename Lanes, bool kStream = false, typename In, typename Out>
inline void sharpen5RowVector(const SharpenWeights& weights, const In* above, const In* row,
                              const In* below, Out* out, int32_t width) {
    using Vector = typename Lanes::Vector;
    // Columns up to the first whole vector of the output row that starts
    // on a vector boundary, as the streaming stores need.
    int32_t first = 1;
    if constexpr (kStream) {
        constexpr uintptr_t kAlign = sizeof(Vector);
        const uintptr_t start = reinterpret_cast<uintptr_t>(out + 1);
        const auto lead = static_cast<int32_t>(((kAlign - start % kAlign) % kAlign) / sizeof(Out));
        const int32_t headEnd = lead < width - 2 ? 1 + lead : width - 1;
        sharpen5RowOf(weights, above, row, below, out, headEnd + 1);
        first = headEnd;
    }
    const int32_t x =
        sharpenColumnsVector<Lanes, kStream>(weights, row, out, width, first, [=](int32_t at) {
            return Lanes::add(Lanes::add(Lanes::load(above + at), Lanes::load(below + at)),
                              Lanes::add(Lanes::load(row + at - 1), Lanes::load(row + at + 1)));
        });
    // Columns x .. width - 2 remain: the scalar kernel, shifted so that its
    // first column is x.
    const int32_t shift = x - 1;
    sharpen5RowOf(weights, above + shift, row + shift, below + shift, out + shift, width - shift);
}

// In place: each box sum is formed from the sums rows, never from `row`.
template <typename Lanes, typename Sum, typename Sample>
inline void sharpen9RowVector(const SharpenWeights& weights, const Sum* sumsAbove,
                              const Sum* sumsAt, const Sum* sumsBelow, Sample* row,
                              int32_t width) {
    const int32_t x = sharpenColumnsVector<Lanes, false>(weights, row, row, width, 1, [=](int32_t at) {
        return Lanes::add(Lanes::add(Lanes::load(sumsAbove + at), Lanes::load(sumsAt + at)),
                          Lanes::load(sumsBelow + at));
    });
    const int32_t shift = x - 1;
    sharpen9RowOf(weights, sumsAbove + shift, sumsAt + shift, sumsBelow + shift, row + shift,
                  width - shift);
}

}  // namespace
}  // namespace pixwell
