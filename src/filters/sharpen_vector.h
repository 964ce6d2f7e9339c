// Both sharpening stencils on vectors of neighboring pixels, for the
// vector variants. `Lanes` supplies the instruction set:
//   Lanes::Vector                 a vector of 32-bit integers
//   Lanes::kLanes                 pixels per vector
//   Lanes::broadcast(v)           v in every lane
//   Lanes::load(p), store(p, v)   unaligned
//   Lanes::add(a, b)              wrapping, lane by lane
//   Lanes::sharpened(center, neighbor, pixels, neighborSums)
//                                 the scalar result rule lane by lane: the
//                                 wrapping 32-bit products and difference,
//                                 arithmetic shift by 10, clamp to 0..255
//   Lanes::stream(p, v), fence()  a store past the caches to a vector-aligned
//                                 address, and the fence that orders such stores
// The sums are formed in the scalar order, so every value is the scalar one;
// the columns after the last whole vector go through the scalar kernel.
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
template <typename Lanes, bool kStream, typename NeighborSum>
inline int32_t sharpenColumnsVector(const SharpenWeights& weights, const int32_t* row,
                                    int32_t* out, int32_t width, int32_t first,
                                    NeighborSum neighborSum) {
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

// kStream: the output row is written with streaming stores, for planes
// too large to stay in the caches, where reading each output line in before
// overwriting it would cost a third of the memory traffic.
template <typename Lanes, bool kStream = false>
inline void sharpen5RowVector(const SharpenWeights& weights, const int32_t* above,
                              const int32_t* row, const int32_t* below, int32_t* out,
                              int32_t width) {
    using Vector = typename Lanes::Vector;
    // Columns up to the first whole vector of the output row that starts
    // on a vector boundary, as the streaming stores need.
    int32_t first = 1;
    if constexpr (kStream) {
        constexpr uintptr_t kAlign = sizeof(Vector);
        const uintptr_t start = reinterpret_cast<uintptr_t>(out + 1);
        const auto lead = static_cast<int32_t>(((kAlign - start % kAlign) % kAlign) / sizeof(int32_t));
        const int32_t headEnd = lead < width - 2 ? 1 + lead : width - 1;
        sharpen5Row(weights, above, row, below, out, headEnd + 1);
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
    sharpen5Row(weights, above + shift, row + shift, below + shift, out + shift, width - shift);
}

// In place: each box sum is formed from the sums rows, never from `row`.
template <typename Lanes>
inline void sharpen9RowVector(const SharpenWeights& weights, const int32_t* sumsAbove,
                              const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row,
                              int32_t width) {
    const int32_t x = sharpenColumnsVector<Lanes, false>(weights, row, row, width, 1, [=](int32_t at) {
        return Lanes::add(Lanes::add(Lanes::load(sumsAbove + at), Lanes::load(sumsAt + at)),
                          Lanes::load(sumsBelow + at));
    });
    const int32_t shift = x - 1;
    sharpen9Row(weights, sumsAbove + shift, sumsAt + shift, sumsBelow + shift, row + shift,
                width - shift);
}

}  // namespace
}  // namespace pixwell
