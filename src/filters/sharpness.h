// The sharpness measure: band-pass over low-pass energy along the rows of
// a window's axis-aligned bounding box.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "image/image.h"

namespace pixwell {

// Stores the measure through `sharpness` when it is not null; returns 0.
int32_t getSharpness(const Pixwell& image, float centerX, float centerY, float windowWidth,
                     float windowHeight, float angle, int32_t* sharpness);

// The bounding box, both ends included, clipped to the picture. The counts
// are 64-bit because a box from unclipped, far-apart ends may be negative
// and huge.
struct SharpnessBox {
    int32_t x0;
    int32_t x1;
    int32_t y0;
    int32_t y1;
    int64_t columns;
    int64_t rows;
};

SharpnessBox sharpnessBox(const Pixwell& image, float centerX, float centerY,
                          float windowWidth, float windowHeight, float angle);

// Adds both filters' squared outputs at positions 0 .. length - 31 of one
// mean-free row to the energies, position by position in order.
// length >= 31. Runs the variant of the kernel table (common/dispatch.h).
void accumulateRowEnergies(const int32_t* row, int32_t length, double* bandEnergy,
                           double* lowEnergy);

// The variants, each with the same bits as the scalar one: the vector ones
// compute the filter outputs of neighboring positions side by side, each
// lane in the scalar order, and still add the squares to the energies one
// position after the other.
void accumulateRowEnergiesScalar(const int32_t* row, int32_t length, double* bandEnergy,
                                 double* lowEnergy);
#if PIXWELL_HAVE_X86_VARIANTS
void accumulateRowEnergiesSse2(const int32_t* row, int32_t length, double* bandEnergy,
                               double* lowEnergy);
void accumulateRowEnergiesAvx2(const int32_t* row, int32_t length, double* bandEnergy,
                               double* lowEnergy);
void accumulateRowEnergiesAvx512(const int32_t* row, int32_t length, double* bandEnergy,
                                 double* lowEnergy);
#endif

}  // namespace pixwell
