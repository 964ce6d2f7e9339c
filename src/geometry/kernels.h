// The row kernels of the resampler: each signature once, the scalar kernel
// (the reference) and the vector variants declared from it, and the table
// the fills call them through. Every variant gives the scalar bits.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "geometry/resample.h"

namespace pixwell {

// A whole output row as resampleRowScalar fills it from column 0 (the
// variants four or eight pixels at a time); false when a value did not fit
// a narrow target.
using ResampleRowKernel = bool(int32_t method, int32_t channelCount, const SourceView& source,
                               const ResamplePlan& plan, int32_t row, const TargetPlanes& target);
// The two passes of cubic without a turn (geometry/resample_unturned.h).
// Rows and outputs are in the form sampleSize gives (bytes or 32-bit
// values). Row pass: out[k] = Catmull-Rom of sourceRow[firstSamples[k] ..
// + 3] at fractions[k], for k < count.
using CubicRowPassKernel = void(const void* sourceRow, int32_t sampleSize,
                                const int32_t* firstSamples, const double* fractions,
                                int32_t count, double* out);
// Column pass: out[k] = clamp(trunc(Catmull-Rom of rows[0..3][k] at t)) where
// masks[k] is all ones, `outside` where it is 0, for k < count.
using CubicColumnPassKernel = void(const double* const rows[4], double t, const int32_t* masks,
                                   int32_t outside, int32_t count, void* out,
                                   int32_t sampleSize);

ResampleRowKernel resampleRowScalarWhole;
CubicRowPassKernel cubicRowPassScalar;
CubicColumnPassKernel cubicColumnPassScalar;

#if PIXWELL_HAVE_X86_VARIANTS
ResampleRowKernel resampleRowAvx2, resampleRowAvx512;
CubicRowPassKernel cubicRowPassAvx2, cubicRowPassAvx512;
CubicColumnPassKernel cubicColumnPassAvx2, cubicColumnPassAvx512;
#endif

struct GeometryKernels {
    ResampleRowKernel* resampleRow;
    CubicRowPassKernel* cubicRowPass;
    CubicColumnPassKernel* cubicColumnPass;
};

// The kernels in use (common/dispatch.h). Operations read the entries they
// need once per call.
const GeometryKernels& geometryKernels();

}  // namespace pixwell
