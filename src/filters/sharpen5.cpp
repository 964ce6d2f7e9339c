#include <cstddef>
#include <cstring>

#include "common/alloc.h"
#include "common/dispatch.h"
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

// Planes from this size on are written past the caches: a plane and its
// result together no longer fit in them, and each result line would
// otherwise be read in only to be overwritten.
constexpr size_t kStreamingPlaneBytes = size_t{16} << 20;

// The new plane is not cleared first: every interior value is computed, so
// only the one-pixel frame (and any values beyond width * height) is set
// to 0 here.
void sharpen5Plane(const SharpenWeights& weights, const int32_t* oldPlane, int32_t* newPlane,
                   int32_t width, int32_t height, int32_t pixelCount) {
    if (width < 3 || height < 3) {
        std::memset(newPlane, 0, static_cast<size_t>(pixelCount) * sizeof(int32_t));
        return;
    }
    const size_t used = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::memset(newPlane + used, 0, (static_cast<size_t>(pixelCount) - used) * sizeof(int32_t));
    const auto rowKernel = used * sizeof(int32_t) >= kStreamingPlaneBytes
                               ? rowKernels().sharpen5RowStreaming
                               : rowKernels().sharpen5Row;
    std::memset(newPlane, 0, static_cast<size_t>(width) * sizeof(int32_t));
    for (int32_t y = 1; y < height - 1; ++y) {
        const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * width;
        int32_t* out = newPlane + rowStart;
        out[0] = 0;
        rowKernel(weights, oldPlane + rowStart - width, oldPlane + rowStart,
                  oldPlane + rowStart + width, out, width);
        out[width - 1] = 0;
    }
    std::memset(newPlane + used - width, 0, static_cast<size_t>(width) * sizeof(int32_t));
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
    if (channels <= 0) {
        return 0;  // no channel to sharpen (a 1- or 4-bit file)
    }

    // One new plane is all the call needs: it takes channel 0's result, and
    // each old plane, once read, takes the next channel's. It is obtained
    // before anything changes, so running out of memory leaves the object
    // exactly as it was.
    const ObtainedPlane obtained = obtainPlane(image, planeBytes(image.pixelCount, kWideSample));
    if (obtained.plane == nullptr) {
        return E_OUTOFMEMORY;
    }
    int32_t* freePlane = static_cast<int32_t*>(obtained.plane);
    int64_t freeCapacity = obtained.capacity;
    PlaneSet newPlanes;
    for (int k = 0; k < kPlaneCount; ++k) {
        keepPlane(image, k, newPlanes);
    }
    for (int32_t c = 0; c < channels; ++c) {
        sharpen5Plane(weights, widePlane(image, c), freePlane, image.width, image.height,
                      image.pixelCount);
        newPlanes.planes[c] = freePlane;
        newPlanes.capacities[c] = freeCapacity;
        freePlane = widePlane(image, c);
        freeCapacity = image.planeCapacity[c];
    }
    installPicture(image, newPlanes, image.width, image.height, image.pixelCount,
                   kWideSample);
    return 0;
}

}  // namespace pixwell
