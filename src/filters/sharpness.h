// The sharpness measure: band-pass over low-pass energy along the rows of
// a window's axis-aligned bounding box.
#pragma once

#include <cstdint>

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

}  // namespace pixwell
