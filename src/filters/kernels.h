// The row kernels of the filters: each signature once, the scalar kernel
// (the reference) and the vector variants declared from it, and the table
// the operations call them through. Every variant gives the scalar bits.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "filters/sharpen_weights.h"

namespace pixwell {

// The 5-point stencil on one interior row (filters/sharpen.h gives the
// rule): out[x] for x = 1 .. width - 2 from the old rows above, at and
// below. Wide rows, narrow rows, and wide rows into a narrow result.
using Sharpen5RowKernel = void(const SharpenWeights& weights, const int32_t* above,
                               const int32_t* row, const int32_t* below, int32_t* out,
                               int32_t width);
using Sharpen5RowNarrowKernel = void(const SharpenWeights& weights, const uint8_t* above,
                                     const uint8_t* row, const uint8_t* below, uint8_t* out,
                                     int32_t width);
using Sharpen5RowWideToNarrowKernel = void(const SharpenWeights& weights, const int32_t* above,
                                           const int32_t* row, const int32_t* below,
                                           uint8_t* out, int32_t width);
// 16-bit rows (a bilinear turn's extrapolation) into a narrow result.
using Sharpen5RowMidToNarrowKernel = void(const SharpenWeights& weights, const int16_t* above,
                                          const int16_t* row, const int16_t* below,
                                          uint8_t* out, int32_t width);
// The 9-point stencil on one interior row, in place, from the three-sums of
// the rows above, at and below; narrow rows take the 16-bit sums, 16-bit
// rows the 32-bit ones.
using Sharpen9RowKernel = void(const SharpenWeights& weights, const int32_t* sumsAbove,
                               const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row,
                               int32_t width);
using Sharpen9RowNarrowKernel = void(const SharpenWeights& weights, const uint16_t* sumsAbove,
                                     const uint16_t* sumsAt, const uint16_t* sumsBelow,
                                     uint8_t* row, int32_t width);
using Sharpen9RowMidKernel = void(const SharpenWeights& weights, const int32_t* sumsAbove,
                                  const int32_t* sumsAt, const int32_t* sumsBelow, int16_t* row,
                                  int32_t width);
// Adds both sharpness filters' squared outputs at positions 0 .. length - 31
// of one mean-free row to the energies, position by position in order.
// length >= 31. The vector variants compute the filter outputs of
// neighboring positions side by side, each lane in the scalar order, and
// still add the squares one position after the other.
using RowEnergiesKernel = void(const int32_t* row, int32_t length, double* bandEnergy,
                               double* lowEnergy);

Sharpen5RowKernel sharpen5Row;
Sharpen5RowNarrowKernel sharpen5RowNarrow;
Sharpen5RowWideToNarrowKernel sharpen5RowWideToNarrow;
Sharpen9RowKernel sharpen9Row;
Sharpen9RowNarrowKernel sharpen9RowNarrow;
Sharpen5RowMidToNarrowKernel sharpen5RowMidToNarrow;
Sharpen9RowMidKernel sharpen9RowMid;
RowEnergiesKernel accumulateRowEnergiesScalar;

#if PIXWELL_HAVE_X86_VARIANTS
// The streaming variants write the same values past the caches, for planes
// larger than the caches hold.
Sharpen5RowKernel sharpen5RowSse2, sharpen5RowAvx2, sharpen5RowAvx512;
Sharpen5RowKernel sharpen5RowStreamingSse2, sharpen5RowStreamingAvx2,
    sharpen5RowStreamingAvx512;
Sharpen5RowNarrowKernel sharpen5RowNarrowSse2, sharpen5RowNarrowAvx2, sharpen5RowNarrowAvx512;
Sharpen5RowNarrowKernel sharpen5RowNarrowStreamingSse2, sharpen5RowNarrowStreamingAvx2,
    sharpen5RowNarrowStreamingAvx512;
Sharpen5RowWideToNarrowKernel sharpen5RowWideToNarrowSse2, sharpen5RowWideToNarrowAvx2,
    sharpen5RowWideToNarrowAvx512;
Sharpen9RowKernel sharpen9RowSse2, sharpen9RowAvx2, sharpen9RowAvx512;
Sharpen9RowNarrowKernel sharpen9RowNarrowSse2, sharpen9RowNarrowAvx2, sharpen9RowNarrowAvx512;
Sharpen5RowMidToNarrowKernel sharpen5RowMidToNarrowSse2, sharpen5RowMidToNarrowAvx2,
    sharpen5RowMidToNarrowAvx512;
Sharpen9RowMidKernel sharpen9RowMidSse2, sharpen9RowMidAvx2, sharpen9RowMidAvx512;
RowEnergiesKernel accumulateRowEnergiesSse2, accumulateRowEnergiesAvx2,
    accumulateRowEnergiesAvx512;
#endif

struct FilterKernels {
    Sharpen5RowKernel* sharpen5Row;
    Sharpen5RowKernel* sharpen5RowStreaming;
    Sharpen5RowNarrowKernel* sharpen5RowNarrow;
    Sharpen5RowNarrowKernel* sharpen5RowNarrowStreaming;
    Sharpen5RowWideToNarrowKernel* sharpen5RowWideToNarrow;
    Sharpen9RowKernel* sharpen9Row;
    Sharpen9RowNarrowKernel* sharpen9RowNarrow;
    Sharpen5RowMidToNarrowKernel* sharpen5RowMidToNarrow;
    Sharpen9RowMidKernel* sharpen9RowMid;
    RowEnergiesKernel* accumulateRowEnergies;
};

// The kernels in use (common/dispatch.h). Operations read the entries they
// need once per call.
const FilterKernels& filterKernels();

}  // namespace pixwell
