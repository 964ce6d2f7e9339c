// The 5-point and 9-point sharpening filters and their row kernels. The
// row kernels are the scalar reference for any vector variant.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "filters/sharpen_weights.h"
#include "image/image.h"

namespace pixwell {

// Both return 0, E_INVALIDARG (no picture) or E_OUTOFMEMORY (object as it
// was). An amount that compares equal to 0 returns 0 before anything else.
int32_t sharpen5(Pixwell& image, float amount);
int32_t sharpen9(Pixwell& image, float amount);

// 5-point stencil on one interior row: out[x] for x = 1 .. width - 2 from
// the old rows above, at and below. width >= 3.
void sharpen5Row(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                 const int32_t* below, int32_t* out, int32_t width);

// Vector variants of the 5-point row kernel, with the same bits.
#if PIXWELL_HAVE_X86_VARIANTS
void sharpen5RowSse2(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                     const int32_t* below, int32_t* out, int32_t width);
void sharpen5RowAvx2(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                     const int32_t* below, int32_t* out, int32_t width);
void sharpen5RowAvx512(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                       const int32_t* below, int32_t* out, int32_t width);
// The same values written with streaming stores (past the caches), for
// planes larger than the caches hold.
void sharpen5RowStreamingSse2(const SharpenWeights& weights, const int32_t* above,
                              const int32_t* row, const int32_t* below, int32_t* out,
                              int32_t width);
void sharpen5RowStreamingAvx2(const SharpenWeights& weights, const int32_t* above,
                              const int32_t* row, const int32_t* below, int32_t* out,
                              int32_t width);
void sharpen5RowStreamingAvx512(const SharpenWeights& weights, const int32_t* above,
                                const int32_t* row, const int32_t* below, int32_t* out,
                                int32_t width);
#endif

// Horizontal three-sums of one row: sums[x] = row[x - 1] + row[x] + row[x + 1]
// for x = 1 .. width - 2, wrapping. width >= 3.
void threeSumRow(const int32_t* row, int32_t* sums, int32_t width);

// 9-point stencil on one interior row, in place: the 3x3 box sum is the
// three-sums of the rows above, at and below (all taken before the channel
// was touched). Columns 1 .. width - 2. width >= 3.
void sharpen9Row(const SharpenWeights& weights, const int32_t* sumsAbove,
                 const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row, int32_t width);

// Vector variants of the 9-point row kernel, with the same bits.
#if PIXWELL_HAVE_X86_VARIANTS
void sharpen9RowSse2(const SharpenWeights& weights, const int32_t* sumsAbove,
                     const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row, int32_t width);
void sharpen9RowAvx2(const SharpenWeights& weights, const int32_t* sumsAbove,
                     const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row, int32_t width);
void sharpen9RowAvx512(const SharpenWeights& weights, const int32_t* sumsAbove,
                       const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row,
                       int32_t width);
#endif

}  // namespace pixwell
