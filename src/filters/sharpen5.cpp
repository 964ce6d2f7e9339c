#include <cstddef>
#include <cstring>

#include "common/alloc.h"
#include "filters/sharpen.h"

namespace pixwell {

void sharpen5Row(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                 const int32_t* below, int32_t* out, int32_t width) {
    for (int32_t x = 1; x < width - 1; ++x) {
        const int32_t edgeSum =
            wrapAdd(wrapAdd(above[x], below[x]), wrapAdd(row[x - 1], row[x + 1]));
        out[x] = sharpenedValue(weights, row[x], edgeSum);
    }
}

namespace {

void sharpen5Plane(const SharpenWeights& weights, const int32_t* oldPlane, int32_t* newPlane,
                   int32_t width, int32_t height) {
    if (width < 3 || height < 3) {
        return;
    }
    for (int32_t y = 1; y < height - 1; ++y) {
        const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * width;
        sharpen5Row(weights, oldPlane + rowStart - width, oldPlane + rowStart,
                    oldPlane + rowStart + width, newPlane + rowStart, width);
    }
}

}  // namespace

int32_t sharpen5(Pixwell& image, float amount) {
    if (amount == 0.0f) {
        return 0;
    }
    if (image.pixelCount == 0) {
        return E_INVALIDARG;
    }
    const SharpenWeights weights = sharpen5Weights(amount);
    const int32_t channels = image.channelCount;

    // Every new plane is obtained before anything changes, so running out
    // of memory leaves the object exactly as it was.
    int32_t* newPlanes[kPlaneCount] = {nullptr, nullptr, nullptr};
    for (int32_t c = 0; c < channels; ++c) {
        newPlanes[c] = allocateValues(static_cast<uint64_t>(image.pixelCount));
        if (newPlanes[c] == nullptr) {
            releasePlanes(newPlanes);
            return E_OUTOFMEMORY;
        }
    }

    const size_t planeBytes = static_cast<size_t>(image.pixelCount) * sizeof(int32_t);
    for (int32_t c = 0; c < channels; ++c) {
        // The frame (and any tail beyond width * height) stays 0.
        std::memset(newPlanes[c], 0, planeBytes);
        sharpen5Plane(weights, image.planes[c], newPlanes[c], image.width, image.height);
        releaseBytes(image.planes[c]);
        image.planes[c] = newPlanes[c];
    }
    return 0;
}

}  // namespace pixwell
