// The row kernel of the conversions: its signature once, the scalar kernel
// (the reference) and the vector variant declared from it, and the table
// the conversions call it through.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace pixwell {

// One row: gray[x] = (b0 + b1 + b2) / 3 of pixel x's three bytes, for
// x < width. The vector variant gives the same bytes.
using GrayRowKernel = void(const uint8_t* source, int32_t width, uint8_t* gray);

GrayRowKernel grayRow;
#if PIXWELL_HAVE_X86_VARIANTS
GrayRowKernel grayRowAvx2;
#endif

struct ConvertKernels {
    GrayRowKernel* grayRow;
};

// The kernels in use (common/dispatch.h). Operations read the entries they
// need once per call.
const ConvertKernels& convertKernels();

}  // namespace pixwell
