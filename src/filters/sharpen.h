// The 5-point and 9-point sharpening filters and the rules of their row
// kernels (filters/kernels.h), written once for every storage form.
#pragma once

#include <cstdint>

#include "filters/sharpen_weights.h"
#include "image/image.h"

namespace pixwell {

// Both return 0, E_INVALIDARG (no picture) or E_OUTOFMEMORY (object as it
// was). An amount that compares equal to 0 returns 0 before anything else.
int32_t sharpen5(Pixwell& image, float amount);
int32_t sharpen9(Pixwell& image, float amount);

// Whether Sharpen5 stores its result in the narrow form. Every value it
// writes is 0 (the frame) or clamped to 0..255, so the rule is "always";
// while other modules may still be handed only wide pictures, it is
// "when the source is narrow".
bool sharpen5WritesNarrow(const Pixwell& source);
// Sharpen5 with the result's form chosen by the caller (sharpen5 passes
// sharpen5WritesNarrow). A narrow source always gives a narrow result.
int32_t sharpen5Into(Pixwell& image, float amount, bool narrowResult);

// 5-point stencil on one interior row: out[x] for x = 1 .. width - 2 from
// the old rows above, at and below, in either storage form (the values are
// the same 32-bit integers). width >= 3.
template <typename In, typename Out>
inline void sharpen5RowOf(const SharpenWeights& weights, const In* above, const In* row,
                          const In* below, Out* out, int32_t width) {
    for (int32_t x = 1; x < width - 1; ++x) {
        const int32_t edgeSum = wrapAdd(wrapAdd(int32_t{above[x]}, int32_t{below[x]}),
                                        wrapAdd(int32_t{row[x - 1]}, int32_t{row[x + 1]}));
        out[x] = static_cast<Out>(sharpenedValue(weights, row[x], edgeSum));
    }
}

// Horizontal three-sums of one row: sums[x] = row[x - 1] + row[x] + row[x + 1]
// for x = 1 .. width - 2, wrapping. width >= 3.
void threeSumRow(const int32_t* row, int32_t* sums, int32_t width);
// The same sums of a narrow row: at most 765, so 16 bits hold them and
// nothing wraps.
void threeSumRowNarrow(const uint8_t* row, uint16_t* sums, int32_t width);

// 9-point stencil on one interior row, in place: the 3x3 box sum is the
// three-sums of the rows above, at and below (all taken before the channel
// was touched). Columns 1 .. width - 2. width >= 3.
template <typename Sum, typename Sample>
inline void sharpen9RowOf(const SharpenWeights& weights, const Sum* sumsAbove,
                          const Sum* sumsAt, const Sum* sumsBelow, Sample* row, int32_t width) {
    for (int32_t x = 1; x < width - 1; ++x) {
        const int32_t boxSum =
            wrapAdd(wrapAdd(int32_t{sumsAbove[x]}, int32_t{sumsAt[x]}), int32_t{sumsBelow[x]});
        row[x] = static_cast<Sample>(sharpenedValue(weights, row[x], boxSum));
    }
}

}  // namespace pixwell
