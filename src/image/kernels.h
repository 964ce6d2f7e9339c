// The row kernels of the picture's interface: one row of three-channel
// pixels of three bytes between the interleaved form and the planes, with
// byte p of a pixel belonging to plane 2 - p. Each signature once, the
// scalar kernel (the reference) and the vector variants declared from it,
// and the table the loaders and storers pick them from.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace pixwell {

// planes[k][x] = source[3 * x + 2 - k], zero-extended, for x < width.
using LoadPackedRow3Kernel = void(const uint8_t* source, int32_t width, int32_t* const planes[3]);
// target[3 * x + k] = low 8 bits of planes[2 - k][x], for x < width.
using StorePackedRow3Kernel = void(const int32_t* const planes[3], int32_t width,
                                   uint8_t* target);
// target[3 * x + k] = source[3 * x + 2 - k] for x < width: the first and
// third byte of every pixel exchanged.
using ReversePixelBytes3Kernel = void(const uint8_t* source, int32_t width, uint8_t* target);
// The same for planes of bytes: loading sorts the bytes by channel,
// planes[k][x] = source[3 * x + 2 - k]; storing merges them back,
// target[3 * x + k] = planes[2 - k][x].
using LoadPackedRow3NarrowKernel = void(const uint8_t* source, int32_t width,
                                        uint8_t* const planes[3]);
using StorePackedRow3NarrowKernel = void(const uint8_t* const planes[3], int32_t width,
                                         uint8_t* target);

LoadPackedRow3Kernel loadPackedRow3;
StorePackedRow3Kernel storePackedRow3;
ReversePixelBytes3Kernel reversePixelBytes3;
LoadPackedRow3NarrowKernel loadPackedRow3Narrow;
StorePackedRow3NarrowKernel storePackedRow3Narrow;

#if PIXWELL_HAVE_X86_VARIANTS
LoadPackedRow3Kernel loadPackedRow3Avx2;
StorePackedRow3Kernel storePackedRow3Avx2;
ReversePixelBytes3Kernel reversePixelBytes3Avx2;
LoadPackedRow3NarrowKernel loadPackedRow3NarrowSse2, loadPackedRow3NarrowAvx2;
StorePackedRow3NarrowKernel storePackedRow3NarrowSse2, storePackedRow3NarrowAvx2;
#endif

struct ImageKernels {
    LoadPackedRow3Kernel* loadPackedRow3;
    StorePackedRow3Kernel* storePackedRow3;
    ReversePixelBytes3Kernel* reversePixelBytes3;
    LoadPackedRow3NarrowKernel* loadPackedRow3Narrow;
    StorePackedRow3NarrowKernel* storePackedRow3Narrow;
};

// The kernels in use (common/dispatch.h). Operations read the entries they
// need once per call.
const ImageKernels& imageKernels();

}  // namespace pixwell
