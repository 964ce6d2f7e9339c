// The rotate-and-scale resampler and its axis-aligned window copy.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "geometry/kernels.h"
#include "image/image.h"

namespace pixwell {

// Everything the fill needs, worked out once per call from the arguments
// and the source size.
struct ResamplePlan {
    int32_t newWidth;
    int32_t newHeight;
    int64_t pixelCount;
    double cosStep;  // cos(angle) / scale: source pixels per output column
    double sinStep;  // sin(angle) / scale
    int32_t originX;
    int32_t originY;
    int32_t method;  // the caller's method, or the window copy when nearly identity
    int32_t outsideValue;  // what an output position outside the kernel's reach takes
};

// Validates the arguments and computes the output size, steps, origin and
// the method that runs; outsideValue starts at 0. Returns 0, E_INVALIDARG (zero scale, non-finite
// argument, no picture, negative output size) or E_OUTOFMEMORY (more than
// 2^31 - 1 output values).
int32_t planResample(const Pixwell& image, float centerX, float centerY, float windowWidth,
                     float windowHeight, float angle, float scale, int32_t method,
                     ResamplePlan& plan);

// Fills output row `row` (plan.newWidth values at row * plan.newWidth) of
// target planes 0 .. channelCount - 1 through the kernel of `method` (0..3),
// from column firstColumn to the end of the row. Positions are computed
// afresh for every pixel; outside positions give plan.outsideValue.
void resampleRowScalar(int32_t method, int32_t channelCount, const SourceView& source,
                       const ResamplePlan& plan, int32_t row, int32_t firstColumn,
                       int32_t* const target[kPlaneCount]);

// resampleRowScalar from column 0: the scalar entry of the kernel table.
void resampleRowScalarWhole(int32_t method, int32_t channelCount, const SourceView& source,
                            const ResamplePlan& plan, int32_t row,
                            int32_t* const target[kPlaneCount]);

#if PIXWELL_HAVE_X86_VARIANTS
// The whole row as resampleRowScalar fills it, with the same bits, four
// pixels at a time.
void resampleRowAvx2(int32_t method, int32_t channelCount, const SourceView& source,
                     const ResamplePlan& plan, int32_t row, int32_t* const target[kPlaneCount]);
// The same, eight pixels at a time.
void resampleRowAvx512(int32_t method, int32_t channelCount, const SourceView& source,
                       const ResamplePlan& plan, int32_t row,
                       int32_t* const target[kPlaneCount]);
#endif

// Copies the axis-aligned window at the origin, moved inside across the
// left and top borders and cut at the right and bottom ones; reduces width
// and height accordingly (never below 0).
void windowCopy(const SourceView& source, int32_t channelCount, int32_t originX, int32_t originY,
                int32_t& width, int32_t& height, int32_t* const target[kPlaneCount]);

int32_t resample(Pixwell& image, float centerX, float centerY, float windowWidth,
                 float windowHeight, float angle, float scale, int32_t method);

// Resample with outsideValue (0..255, else E_INVALIDARG) where Resample puts
// 0; resample() is this with 0.
int32_t resampleFill(Pixwell& image, float centerX, float centerY, float windowWidth,
                     float windowHeight, float angle, float scale, int32_t method,
                     int32_t outsideValue);

}  // namespace pixwell
