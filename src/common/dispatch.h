// The one table of row kernels: every operation with vector variants calls
// its row kernel through here. The table is filled once per process, from
// the highest vector level the processor runs; each entry is the best
// variant at that level (a lower one where a module has none of its own).
#pragma once

#include <cstdint>

#include "border/dark_lines.h"
#include "binarize/adaptive_rows.h"
#include "binarize/binarize.h"
#include "common/cpu.h"
#include "filters/sharpen_weights.h"
#include "geometry/kernels.h"
#include "geometry/resample.h"
#include "skew/skew.h"

namespace pixwell {

struct RowKernels {
    VectorLevel level;
    // filters/sharpen.h
    void (*sharpen5Row)(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                        const int32_t* below, int32_t* out, int32_t width);
    // the same values, written past the caches (for planes larger than they hold)
    void (*sharpen5RowStreaming)(const SharpenWeights& weights, const int32_t* above,
                                 const int32_t* row, const int32_t* below, int32_t* out,
                                 int32_t width);
    void (*sharpen9Row)(const SharpenWeights& weights, const int32_t* sumsAbove,
                        const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row,
                        int32_t width);
    // the same on narrow planes, and Sharpen5 from wide rows into a narrow plane
    void (*sharpen5RowNarrow)(const SharpenWeights& weights, const uint8_t* above,
                              const uint8_t* row, const uint8_t* below, uint8_t* out,
                              int32_t width);
    void (*sharpen5RowNarrowStreaming)(const SharpenWeights& weights, const uint8_t* above,
                                       const uint8_t* row, const uint8_t* below, uint8_t* out,
                                       int32_t width);
    void (*sharpen5RowWideToNarrow)(const SharpenWeights& weights, const int32_t* above,
                                    const int32_t* row, const int32_t* below, uint8_t* out,
                                    int32_t width);
    void (*sharpen9RowNarrow)(const SharpenWeights& weights, const uint16_t* sumsAbove,
                              const uint16_t* sumsAt, const uint16_t* sumsBelow, uint8_t* row,
                              int32_t width);
    // filters/sharpness.h
    void (*accumulateRowEnergies)(const int32_t* row, int32_t length, double* bandEnergy,
                                  double* lowEnergy);
    // geometry/resample.h: a whole output row
    bool (*resampleRow)(int32_t method, int32_t channelCount, const SourceView& source,
                        const ResamplePlan& plan, int32_t row, const TargetPlanes& target);
    // geometry/resample_unturned.h: the two passes of cubic without a turn
    void (*cubicRowPass)(const void* sourceRow, int32_t sampleSize, const int32_t* firstSamples,
                         const double* fractions, int32_t count, double* out);
    void (*cubicColumnPass)(const double* const rows[4], double t, const int32_t* masks,
                            int32_t outside, int32_t count, void* out, int32_t sampleSize);
    // convert/convert.h
    void (*grayRow)(const uint8_t* source, int32_t width, uint8_t* gray);
    // image/packed_rows.h
    void (*loadPackedRow3)(const uint8_t* source, int32_t width, int32_t* const planes[3]);
    void (*storePackedRow3)(const int32_t* const planes[3], int32_t width, uint8_t* target);
    void (*reversePixelBytes3)(const uint8_t* source, int32_t width, uint8_t* target);
    // border/dark_lines.h
    int32_t (*countDarkPixels)(const DarkRowSource& row, int32_t count);
    void (*addDarkPixels)(const DarkRowSource& row, int32_t count, int32_t* counts);
    // skew/skew.h
    void (*skewAddClampedRow)(const int32_t* values, int32_t count, int32_t* sums);
    void (*skewAddStripToProfile)(const int32_t* padded, int32_t rows, int32_t fraction,
                                  int32_t* profile);
    uint64_t (*skewProfileContrast)(const int32_t* profile, int32_t length);
    uint64_t (*skewSmoothedContrast)(int32_t* fine, int64_t length);
    void (*skewWeighCells)(const int32_t* sums, int32_t reduction, int32_t count,
                           uint32_t reciprocal, const uint8_t* weights, uint8_t* cells);
    // binarize/binarize.h and binarize/adaptive_rows.h
    void (*thresholdRow)(const uint8_t* row, int32_t width, int32_t threshold, uint8_t* bits);
    void (*updateColumns)(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                          uint32_t* sums, uint32_t* squares);
    void (*adaptiveRow)(const AdaptiveRow& pass, uint8_t* bits);
    double (*maxVarianceRow)(const AdaptiveRow& pass);
    void (*windowRowSums)(const WindowSums& row);
    // image/packed_rows.h: planes of bytes
    void (*loadPackedRow3Narrow)(const uint8_t* source, int32_t width, uint8_t* const planes[3]);
    void (*storePackedRow3Narrow)(const uint8_t* const planes[3], int32_t width,
                                  uint8_t* target);
    // The narrow-plane (uint8_t) kernels of border/dark_lines.h and skew/skew.h;
    // the scalar ones unless the level has its own.
    int32_t (*countDarkBytes)(const DarkByteRowSource& row,
                              int32_t count) = pixwell::countDarkBytes;
    void (*addDarkBytes)(const DarkByteRowSource& row, int32_t count,
                         int32_t* counts) = pixwell::addDarkBytes;
    void (*skewAddByteRow)(const uint8_t* values, int32_t count,
                           int32_t* sums) = pixwell::addByteRow;
};

// The kernels in use. Operations read the entries they need once per call.
const RowKernels& rowKernels();

// The kernels of `level`, or of the processor's level when that is lower:
// a level the processor lacks is never handed out.
RowKernels rowKernelsFor(VectorLevel level);

namespace dispatch_detail {
// The table itself, for the test-only hook (common/dispatch_testing.h).
RowKernels& installedRowKernels();
}  // namespace dispatch_detail

}  // namespace pixwell
