// Cropping a picture to its non-black content.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace pixwell {

// Inclusive bounds of the crop, in the coordinates of the picture before it.
struct CropBox {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

// The content box trimmed to multiples of 4 on both sides. False when no
// column or no row counts as content: the picture is then left as it is.
bool findContentBox(const Pixwell& image, CropBox& box);

int32_t removeBlackMargin(Pixwell& image);

}  // namespace pixwell
