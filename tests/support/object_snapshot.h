// Everything of an image object that a failed call must leave as it was:
// the fields (the storage form too), the plane addresses and the values of
// the planes in use (a plane of a channel not in use holds values nobody
// wrote or reads).
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "support/plane_access.h"

namespace support {

struct Snapshot {
    int32_t channelCount, width, height, pixelCount, dpiX, dpiY, sampleSize;
    float resolutionScale;
    const void* planes[3];
    std::vector<int32_t> values[3];

    explicit Snapshot(const Pixwell& image)
        : channelCount(image.channelCount), width(image.width), height(image.height),
          pixelCount(image.pixelCount), dpiX(image.dpiX), dpiY(image.dpiY),
          sampleSize(image.sampleSize),
          resolutionScale(image.resolutionScale),
          planes{image.planes[0], image.planes[1], image.planes[2]} {
        for (int k = 0; k < 3; ++k) {
            if (image.planes[k] != nullptr && k < image.channelCount) {
                values[k] = planeValues(image, k);
            }
        }
    }

    bool operator==(const Snapshot&) const = default;
};

}  // namespace support
