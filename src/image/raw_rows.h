// Loading raw interleaved rows into the planes, shared by the raw-row and
// BMP loaders.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace pixwell {

// As setBitmap, but also accepts 0 bytes per pixel (a 1- or 4-bit BMP file):
// the size is set and the planes are sized, but no channel is loaded.
void loadRows(Pixwell& image, int32_t width, int32_t height, int32_t stride,
              int32_t bytesPerPixel, const uint8_t* pixels);

}  // namespace pixwell
