// Whole BMP files in memory: the reader and the writer of the image object.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace pixwell {

// Results of setBitmapImage.
constexpr int32_t kBmpLoaded = 0;
constexpr int32_t kBmpUnreadable = 1;
constexpr int32_t kBmpCompressed = 2;

int32_t setBitmapImage(Pixwell& image, const uint8_t* bmpData, int32_t bmpSize);
// setBitmapImage with the planes in `sampleSize` form, for tests of both
// forms (image/raw_rows.h).
int32_t setBitmapImageInForm(Pixwell& image, const uint8_t* bmpData, int32_t bmpSize,
                             int32_t sampleSize);
int32_t getBitmapImage(Pixwell& image, uint32_t* bmpBufferSize, uint8_t* bmpBuffer);

}  // namespace pixwell
