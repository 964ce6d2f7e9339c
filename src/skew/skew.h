// The skew measure: the slope of a page's text lines, found from the
// projection profiles of an ink map along sheared lines.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "image/image.h"

namespace pixwell {

// The export's operation (include/PixwellAPI.h states the rule).
int32_t measureSkew(const Pixwell* object, float maxAngle, float* angle, int32_t* confidence);

// Sub-row positions of the profile: a strip's shift is in 1/16 rows.
constexpr int32_t kSkewSubRows = 16;

// The row kernels (common/dispatch.h), integer only, so that every variant
// gives the same values whatever the order of its additions.
// sums[x] += clamp(values[x], 0, 255) for x < count.
void addClampedRow(const int32_t* values, int32_t count, int32_t* sums);
// The same for a narrow plane: sums[x] += values[x] (already in 0..255).
void addByteRow(const uint8_t* values, int32_t count, int32_t* sums);
// One strip into the profile: profile[y] += (16 - fraction) * padded[y + 1]
// + fraction * padded[y] for y = 0 .. rows, where padded holds rows + 2
// counts, the first and the last 0.
void addStripToProfile(const int32_t* padded, int32_t rows, int32_t fraction, int32_t* profile);
// The sum of (profile[j + 1] - profile[j])^2 over j < length - 1, modulo 2^64,
// each difference taken modulo 2^32 (as a signed 32-bit value).
uint64_t profileContrast(const int32_t* profile, int32_t length);

// Smooths a profile at 1/16 rows twice by a running box of 16 (in place)
// and returns the sum of squared differences 16 values apart, modulo 2^64
// (sums and differences modulo 2^32).
uint64_t smoothedContrast(int32_t* fine, int64_t length);

// cells[c] = weights[(s * reciprocal) >> 24] for c < count, s the sum of
// sums[c * reduction .. c * reduction + reduction - 1] (modulo 2^32).
void weighCells(const int32_t* sums, int32_t reduction, int32_t count, uint32_t reciprocal,
                const uint8_t* weights, uint8_t* cells);

#if PIXWELL_HAVE_X86_VARIANTS
void addClampedRowAvx2(const int32_t* values, int32_t count, int32_t* sums);
void addByteRowAvx2(const uint8_t* values, int32_t count, int32_t* sums);
void addStripToProfileAvx2(const int32_t* padded, int32_t rows, int32_t fraction,
                           int32_t* profile);
uint64_t profileContrastAvx2(const int32_t* profile, int32_t length);
uint64_t smoothedContrastAvx2(int32_t* fine, int64_t length);
void weighCellsAvx2(const int32_t* sums, int32_t reduction, int32_t count, uint32_t reciprocal,
                    const uint8_t* weights, uint8_t* cells);
#endif

}  // namespace pixwell
