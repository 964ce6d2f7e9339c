// One row of three-channel pixels of three bytes between the interleaved
// form and the planes, with byte p of a pixel belonging to plane 2 - p.
// The scalar functions are the reference for the vector variants, which the
// loaders pick at run time.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace pixwell {

// planes[k][x] = source[3 * x + 2 - k], zero-extended, for x < width.
void loadPackedRow3(const uint8_t* source, int32_t width, int32_t* const planes[3]);

// target[3 * x + k] = low 8 bits of planes[2 - k][x], for x < width.
void storePackedRow3(const int32_t* const planes[3], int32_t width, uint8_t* target);

// target[3 * x + k] = source[3 * x + 2 - k] for x < width: the first and
// third byte of every pixel exchanged.
void reversePixelBytes3(const uint8_t* source, int32_t width, uint8_t* target);

// The same for planes of bytes: loading sorts the bytes by channel,
// planes[k][x] = source[3 * x + 2 - k]; storing merges them back,
// target[3 * x + k] = planes[2 - k][x].
void loadPackedRow3Narrow(const uint8_t* source, int32_t width, uint8_t* const planes[3]);
void storePackedRow3Narrow(const uint8_t* const planes[3], int32_t width, uint8_t* target);

#if PIXWELL_HAVE_X86_VARIANTS
void loadPackedRow3NarrowSse2(const uint8_t* source, int32_t width, uint8_t* const planes[3]);
void storePackedRow3NarrowSse2(const uint8_t* const planes[3], int32_t width, uint8_t* target);
void loadPackedRow3Avx2(const uint8_t* source, int32_t width, int32_t* const planes[3]);
void storePackedRow3Avx2(const int32_t* const planes[3], int32_t width, uint8_t* target);
void reversePixelBytes3Avx2(const uint8_t* source, int32_t width, uint8_t* target);
void loadPackedRow3NarrowAvx2(const uint8_t* source, int32_t width, uint8_t* const planes[3]);
void storePackedRow3NarrowAvx2(const uint8_t* const planes[3], int32_t width, uint8_t* target);
#endif

}  // namespace pixwell
