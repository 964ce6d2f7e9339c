// The library's image object as a picture of the plain geometry reading.
#pragma once

#include "image/image.h"
#include "reference/geometry_reference.h"
#include "support/plane_access.h"

namespace support {

inline reference::Picture toReference(const Pixwell& image) {
    reference::Picture picture;
    picture.channelCount = image.channelCount;
    picture.width = image.width;
    picture.height = image.height;
    picture.pixelCount = image.pixelCount;
    for (int k = 0; k < 3; ++k) {
        picture.planes[k] = support::planeValues(image, k);
    }
    return picture;
}

}  // namespace support
