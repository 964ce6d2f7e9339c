// The row kernels of the tolerant border search (border/dark_lines.h gives
// the rule of a dark pixel): each signature once, the scalar kernel (the
// reference) and the vector variants declared from it, and the table the
// search calls them through. Every variant gives the scalar counts.
#pragma once

#include <cstdint>

#include "border/dark_lines.h"
#include "common/cpu.h"

namespace pixwell {

// The number of dark pixels among the `count` pixels from the planes' start.
using CountDarkPixelsKernel = int32_t(const DarkRowSource& row, int32_t count);
// counts[i] += 1 for each dark pixel i of the `count` pixels.
using AddDarkPixelsKernel = void(const DarkRowSource& row, int32_t count, int32_t* counts);
// The same for narrow planes.
using CountDarkBytesKernel = int32_t(const DarkByteRowSource& row, int32_t count);
using AddDarkBytesKernel = void(const DarkByteRowSource& row, int32_t count, int32_t* counts);

CountDarkPixelsKernel countDarkPixels;
AddDarkPixelsKernel addDarkPixels;
// 16-bit planes, rare enough (a bilinear turn's extrapolation) to need no
// vector variant: plain functions, outside the table.
int32_t countDarkMidPixels(const DarkRows<int16_t>& row, int32_t count);
void addDarkMidPixels(const DarkRows<int16_t>& row, int32_t count, int32_t* counts);
CountDarkBytesKernel countDarkBytes;
AddDarkBytesKernel addDarkBytes;

#if PIXWELL_HAVE_X86_VARIANTS
CountDarkPixelsKernel countDarkPixelsSse2, countDarkPixelsAvx2;
AddDarkPixelsKernel addDarkPixelsSse2, addDarkPixelsAvx2;
CountDarkBytesKernel countDarkBytesSse2, countDarkBytesAvx2;
AddDarkBytesKernel addDarkBytesSse2, addDarkBytesAvx2;
#endif

struct BorderKernels {
    CountDarkPixelsKernel* countDarkPixels;
    AddDarkPixelsKernel* addDarkPixels;
    CountDarkBytesKernel* countDarkBytes;
    AddDarkBytesKernel* addDarkBytes;
};

// The kernels in use (common/dispatch.h). Operations read the entries they
// need once per call.
const BorderKernels& borderKernels();

}  // namespace pixwell
