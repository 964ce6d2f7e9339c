// The dark-pixel counts on vectors of neighboring pixels, for the vector
// variants. `Lanes` supplies the instruction set:
// Wide planes, 32-bit lanes (Lanes::Vector, kLanes of them):
//   Lanes::broadcast(v), zero()
//   Lanes::clampedLoad(p)         kLanes values from p, each clamped to 0..255
//   Lanes::load(p), store(p, v)   unaligned, from and to int32_t storage
//   Lanes::add(a, b), sub(a, b)
//   Lanes::greater(a, b)          -1 in each lane where a > b, 0 elsewhere
//   Lanes::sumLanes(v)            the sum of the lanes
// Narrow planes, kByteLanes pixels a step in 16-bit lanes (Lanes::Shorts;
// a sum of three bytes is at most 765):
//   Lanes::broadcastShorts(v), zeroShorts()
//   Lanes::addBytes(sums, p)      kByteLanes bytes from p added to the sums
//   Lanes::greaterShorts(a, b)
//   Lanes::subtractMask(p, mask)  p[i] -= mask lane i, for kByteLanes int32_t
// and the running count of dark masks (Lanes::Tally), in whatever lanes
// count them fastest:
//   Lanes::emptyTally(), tallied(tally, mask)
//   Lanes::kTallyRounds           masks a tally takes before it could overflow
//   Lanes::tallyTotals(tally)     its counts as 32-bit lanes (a Vector)
// A dark lane's mask is -1, so subtracting it counts the pixel: the same
// integers as the scalar code, lane by lane. The pixels after the last
// whole vector go through the scalar kernels.
//
// Internal linkage on purpose: each variant file is compiled for its own
// instruction set, and no copy of this code may be shared between them.
#pragma once

#include <cstdint>

#include "border/dark_lines.h"
#include "border/kernels.h"

namespace pixwell {
namespace {

// -1 in each lane whose pixel is dark, 0 elsewhere.
template <typename Lanes>
inline typename Lanes::Vector darkMask(const DarkRowSource& row, int32_t index,
                                       typename Lanes::Vector limit) {
    auto sum = Lanes::clampedLoad(row.planes[0] + index);
    if (row.channelCount > 1) sum = Lanes::add(sum, Lanes::clampedLoad(row.planes[1] + index));
    if (row.channelCount > 2) sum = Lanes::add(sum, Lanes::clampedLoad(row.planes[2] + index));
    return Lanes::greater(limit, sum);
}

template <typename Lanes>
inline int32_t countDarkPixelsVector(const DarkRowSource& row, int32_t count) {
    const auto limit = Lanes::broadcast(row.limit);
    auto lanes = Lanes::zero();
    int32_t i = 0;
    for (; i + Lanes::kLanes <= count; i += Lanes::kLanes) {
        lanes = Lanes::sub(lanes, darkMask<Lanes>(row, i, limit));
    }
    return Lanes::sumLanes(lanes) + countDarkPixels(advancedRows(row, i), count - i);
}

template <typename Lanes>
inline void addDarkPixelsVector(const DarkRowSource& row, int32_t count, int32_t* counts) {
    const auto limit = Lanes::broadcast(row.limit);
    int32_t i = 0;
    for (; i + Lanes::kLanes <= count; i += Lanes::kLanes) {
        Lanes::store(counts + i, Lanes::sub(Lanes::load(counts + i), darkMask<Lanes>(row, i, limit)));
    }
    addDarkPixels(advancedRows(row, i), count - i, counts + i);
}

// -1 in each 16-bit lane whose pixel is dark, pixel order.
template <typename Lanes>
inline typename Lanes::Shorts darkByteMask(const DarkByteRowSource& row, int32_t index,
                                           typename Lanes::Shorts limit) {
    auto sum = Lanes::zeroShorts();
    for (int32_t channel = 0; channel < row.channelCount; ++channel) {
        sum = Lanes::addBytes(sum, row.planes[channel] + index);
    }
    return Lanes::greaterShorts(limit, sum);
}

// Inlined into the variant early: inlined late, GCC's loop passes give the
// tally loop an extra exit and copies (for SSE2 the round counter stays).
template <typename Lanes>
[[gnu::always_inline]] inline int32_t countDarkBytesVector(const DarkByteRowSource& row, int32_t count) {
    const auto limit = Lanes::broadcastShorts(static_cast<int16_t>(row.limit));
    auto totals = Lanes::zero();
    int32_t i = 0;
    while (i + Lanes::kByteLanes <= count) {
        auto tally = Lanes::emptyTally();
        for (int32_t round = 0; round < Lanes::kTallyRounds && i + Lanes::kByteLanes <= count;
             ++round, i += Lanes::kByteLanes) {
            tally = Lanes::tallied(tally, darkByteMask<Lanes>(row, i, limit));
        }
        totals = Lanes::add(totals, Lanes::tallyTotals(tally));
    }
    return Lanes::sumLanes(totals) + countDarkBytes(advancedRows(row, i), count - i);
}

template <typename Lanes>
inline void addDarkBytesVector(const DarkByteRowSource& row, int32_t count, int32_t* counts) {
    const auto limit = Lanes::broadcastShorts(static_cast<int16_t>(row.limit));
    int32_t i = 0;
    for (; i + Lanes::kByteLanes <= count; i += Lanes::kByteLanes) {
        Lanes::subtractMask(counts + i, darkByteMask<Lanes>(row, i, limit));
    }
    addDarkBytes(advancedRows(row, i), count - i, counts + i);
}

}  // namespace
}  // namespace pixwell
