// The row kernels of the skew measure: each signature once, the scalar
// kernel (the reference) and the vector variants declared from it, and the
// table the measure calls them through. Integer only, so that every variant
// gives the same values whatever the order of its additions.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace pixwell {

// sums[x] += clamp(values[x], 0, 255) for x < count.
using AddClampedRowKernel = void(const int32_t* values, int32_t count, int32_t* sums);
// The same for a narrow plane: sums[x] += values[x] (already in 0..255).
using AddByteRowKernel = void(const uint8_t* values, int32_t count, int32_t* sums);
// One strip into the profile: profile[y] += (16 - fraction) * padded[y + 1]
// + fraction * padded[y] for y = 0 .. rows, where padded holds rows + 2
// counts, the first and the last 0.
using AddStripToProfileKernel = void(const int32_t* padded, int32_t rows, int32_t fraction,
                                     int32_t* profile);
// The sum of (profile[j + 1] - profile[j])^2 over j < length - 1, modulo 2^64,
// each difference taken modulo 2^32 (as a signed 32-bit value).
using ProfileContrastKernel = uint64_t(const int32_t* profile, int32_t length);
// Smooths a profile at 1/16 rows twice by a running box of 16 (in place)
// and returns the sum of squared differences 16 values apart, modulo 2^64
// (sums and differences modulo 2^32).
using SmoothedContrastKernel = uint64_t(int32_t* fine, int64_t length);
// cells[c] = weights[(s * reciprocal) >> 24] for c < count, s the sum of
// sums[c * reduction .. c * reduction + reduction - 1] (modulo 2^32).
using WeighCellsKernel = void(const int32_t* sums, int32_t reduction, int32_t count,
                              uint32_t reciprocal, const uint8_t* weights, uint8_t* cells);

AddClampedRowKernel addClampedRow;
AddByteRowKernel addByteRow;
AddStripToProfileKernel addStripToProfile;
ProfileContrastKernel profileContrast;
SmoothedContrastKernel smoothedContrast;
WeighCellsKernel weighCells;

#if PIXWELL_HAVE_X86_VARIANTS
AddClampedRowKernel addClampedRowAvx2;
AddByteRowKernel addByteRowAvx2;
AddStripToProfileKernel addStripToProfileAvx2;
ProfileContrastKernel profileContrastAvx2;
SmoothedContrastKernel smoothedContrastAvx2;
WeighCellsKernel weighCellsAvx2;
#endif

struct SkewKernels {
    AddClampedRowKernel* addClampedRow;
    AddByteRowKernel* addByteRow;
    AddStripToProfileKernel* addStripToProfile;
    ProfileContrastKernel* profileContrast;
    SmoothedContrastKernel* smoothedContrast;
    WeighCellsKernel* weighCells;
};

// The kernels in use (common/dispatch.h). Operations read the entries they
// need once per call.
const SkewKernels& skewKernels();

}  // namespace pixwell
