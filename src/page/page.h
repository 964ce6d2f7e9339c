// Phone photos of pages: the page's quadrilateral found on the table, and
// the four-point warp that makes it an upright rectangle.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace pixwell {

// The exports' operations (include/PixwellAPI.h states each rule).
int32_t findPageQuad(const Pixwell* image, int32_t* corners, int32_t* confidence);
int32_t warpQuad(Pixwell* image, const float* corners, int32_t width, int32_t height,
                 int32_t method, int32_t fillValue);

// The eight coefficients that take output pixel (u, v) of a width x height
// rectangle to the quadrilateral's source position: x = (a u + (b v + c)) /
// (g u + (h v + 1)), y = (d u + (e v + f)) / (the same). False when a
// corner is not finite, three lie on a line, or a coefficient is not finite.
struct QuadMap {
    double a, b, c, d, e, f, g, h;
};
bool quadMap(const float* corners, int32_t width, int32_t height, QuadMap& map);

// The output size a quadrilateral gives: the longer of each pair of
// opposite sides, rounded, plus one (corners are pixel centers).
void quadSize(const float* corners, int32_t& width, int32_t& height);

}  // namespace pixwell
