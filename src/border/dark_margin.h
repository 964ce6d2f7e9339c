// The content box of a picture inside a dark but not black border, and the
// crop to it (the tolerant counterpart of the black-margin removal).
#pragma once

#include <cstdint>

#include "image/image.h"

namespace pixwell {

// A line is border while at least kBorderShare of its pixels are dark.
constexpr int32_t kBorderShareNumerator = 3;
constexpr int32_t kBorderShareDenominator = 4;

// The box in the coordinates of the picture: columns left .. left + width - 1,
// rows top .. top + height - 1.
struct ContentBox {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// 0 with the content box; 1 when every line is border (the box is then the
// whole picture); E_INVALIDARG for no picture or a threshold outside 0..255.
int32_t findDarkMarginBox(const Pixwell& image, int32_t threshold, ContentBox& box);

// The exports: a null object is E_INVALIDARG; null out-pointers are skipped;
// the box is stored on results 0 and 1 only.
int32_t queryDarkMarginBox(const Pixwell* image, int32_t threshold, int32_t* left, int32_t* top,
                           int32_t* width, int32_t* height);
// Crops to findDarkMarginBox's box, in place; its result.
int32_t removeDarkMargin(Pixwell* image, int32_t threshold);

}  // namespace pixwell
