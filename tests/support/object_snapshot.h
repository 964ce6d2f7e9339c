// An image object's state, for the suites and the fuzz targets alike (no
// GoogleTest here): the fields (the storage form too), the plane addresses
// and the values of the planes in use (a plane of a channel not in use holds
// values nobody wrote or reads).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace support {

struct Snapshot {
    int32_t channelCount, width, height, pixelCount, dpiX, dpiY, sampleSize;
    float resolutionScale;
    const void* planes[3];
    std::vector<int32_t> values[3];  // pixelCount values of each plane in use

    explicit Snapshot(const Pixwell& image)
        : channelCount(image.channelCount), width(image.width), height(image.height),
          pixelCount(image.pixelCount), dpiX(image.dpiX), dpiY(image.dpiY),
          sampleSize(image.sampleSize),
          resolutionScale(image.resolutionScale),
          planes{image.planes[0], image.planes[1], image.planes[2]} {
        for (int k = 0; k < 3; ++k) {
            if (image.planes[k] != nullptr && k < image.channelCount) {
                values[k].resize(static_cast<size_t>(image.pixelCount));
                for (size_t i = 0; i < values[k].size(); ++i) {
                    values[k][i] = pixwell::planeValue(image, k, static_cast<int64_t>(i));
                }
            }
        }
    }

    // The very object as it was: a call that failed or only read it.
    bool operator==(const Snapshot&) const = default;

    // Channel k of pixel (x, y).
    int32_t at(int k, int32_t x, int32_t y) const {
        return values[k][static_cast<size_t>(y) * width + x];
    }

    // The same picture in any planes and either storage form, as another
    // object may hold it: size, resolution, channels and every pixel's values.
    bool samePicture(const Snapshot& other) const {
        if (width != other.width || height != other.height || dpiX != other.dpiX ||
            dpiY != other.dpiY || resolutionScale != other.resolutionScale ||
            channelCount != other.channelCount) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            if (pixelValues(k) != other.pixelValues(k)) {
                return false;
            }
        }
        return true;
    }

    // Plane k's values that belong to pixels (a plane may hold more).
    std::vector<int32_t> pixelValues(int k) const {
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        const auto end = values[k].begin() + static_cast<ptrdiff_t>(std::min(pixels, values[k].size()));
        return {values[k].begin(), end};
    }
};

}  // namespace support
