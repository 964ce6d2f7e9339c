// Loading raw interleaved rows into the planes, shared by the raw-row and
// BMP loaders.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace pixwell {

// The storage form of every loaded picture: loaded values are bytes, so
// all loaders (raw rows and every BMP variant) write narrow planes.
constexpr bool loadsNarrow() { return true; }

constexpr int32_t loadedSampleSize() { return loadsNarrow() ? kNarrowSample : kWideSample; }

// As setBitmap, but also accepts 0 bytes per pixel (a 1- or 4-bit BMP file):
// the size is set and the planes are sized, but no channel is loaded. The
// planes are written in `sampleSize` form.
void loadRows(Pixwell& image, int32_t width, int32_t height, int32_t stride,
              int32_t bytesPerPixel, const uint8_t* pixels, int32_t sampleSize);

// setBitmap with the planes in `sampleSize` form rather than the loaded
// form: the hook through which tests load both forms whatever
// loadsNarrow() says.
int32_t setBitmapInForm(Pixwell& image, int32_t width, int32_t height, int32_t stride,
                        int32_t bytesPerPixel, const uint8_t* pixels, int32_t sampleSize);

}  // namespace pixwell
