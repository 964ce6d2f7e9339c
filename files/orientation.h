// EXIF orientation: read from an EXIF block, and applied to decoded rows so
// a photo taken with the camera on its side comes out upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "raster.h"

namespace pixwell_cli {

// The Orientation tag (1..8) of the first directory of an EXIF block (a
// TIFF structure, with or without the "Exif\0\0" prefix of JPEG's APP1);
// 1 when it has none or the block is damaged (a wrong tag must not make a
// picture unreadable).
int32_t exifOrientation(const uint8_t* block, size_t length);

// Turns or mirrors the 8-bit rows of a top-down page as its `orientation`
// says; orientations 5 to 8 exchange width and height (and resolution).
void applyOrientation(const std::string& name, Raster& page);

}  // namespace pixwell_cli
