#include <cstddef>
#include <cstring>

#include "common/alloc.h"
#include "filters/kernels.h"
#include "filters/sharpen.h"

namespace pixwell {

void sharpen5Row(const SharpenWeights& weights, const int32_t* above, const int32_t* row,
                 const int32_t* below, int32_t* out, int32_t width) {
    sharpen5RowOf(weights, above, row, below, out, width);
}

void sharpen5RowNarrow(const SharpenWeights& weights, const uint8_t* above, const uint8_t* row,
                       const uint8_t* below, uint8_t* out, int32_t width) {
    sharpen5RowOf(weights, above, row, below, out, width);
}

void sharpen5RowWideToNarrow(const SharpenWeights& weights, const int32_t* above,
                             const int32_t* row, const int32_t* below, uint8_t* out,
                             int32_t width) {
    sharpen5RowOf(weights, above, row, below, out, width);
}

void sharpen5RowMidToNarrow(const SharpenWeights& weights, const int16_t* above,
                            const int16_t* row, const int16_t* below, uint8_t* out,
                            int32_t width) {
    sharpen5RowOf(weights, above, row, below, out, width);
}

bool sharpen5WritesNarrow(const Pixwell&) {
    return true;
}

namespace {

// Planes from this size on are written past the caches: a plane and its
// result together no longer fit in them, and each result line would
// otherwise be read in only to be overwritten.
constexpr size_t kStreamingPlaneBytes = size_t{16} << 20;

template <typename In, typename Out>
using Sharpen5RowPointer = void (*)(const SharpenWeights&, const In*, const In*, const In*, Out*,
                                    int32_t);

// The table's kernel for each pair of forms; streaming only where the
// result is written over a plane of its own form (a wide or 16-bit source
// into a narrow result follows an extrapolating resample).
template <typename In, typename Out>
Sharpen5RowPointer<In, Out> sharpen5Kernel(bool streaming) {
    const FilterKernels& kernels = filterKernels();
    if constexpr (sizeof(In) == sizeof(Out) && sizeof(Out) == sizeof(int32_t)) {
        return streaming ? kernels.sharpen5RowStreaming : kernels.sharpen5Row;
    } else if constexpr (sizeof(In) == 2) {
        return kernels.sharpen5RowMidToNarrow;
    } else if constexpr (sizeof(In) == sizeof(Out)) {
        return streaming ? kernels.sharpen5RowNarrowStreaming : kernels.sharpen5RowNarrow;
    } else {
        return kernels.sharpen5RowWideToNarrow;
    }
}

// The new plane is not cleared first: every interior value is computed, so
// only the one-pixel frame (and any values beyond width * height) is set
// to 0 here.
template <typename In, typename Out>
void sharpen5Plane(const SharpenWeights& weights, const In* oldPlane, Out* newPlane,
                   int32_t width, int32_t height, int32_t pixelCount) {
    if (width < 3 || height < 3) {
        std::memset(newPlane, 0, static_cast<size_t>(pixelCount) * sizeof(Out));
        return;
    }
    const size_t used = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::memset(newPlane + used, 0, (static_cast<size_t>(pixelCount) - used) * sizeof(Out));
    const auto rowKernel = sharpen5Kernel<In, Out>(used * sizeof(Out) >= kStreamingPlaneBytes);
    std::memset(newPlane, 0, static_cast<size_t>(width) * sizeof(Out));
    for (int32_t y = 1; y < height - 1; ++y) {
        const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * width;
        Out* out = newPlane + rowStart;
        out[0] = 0;
        rowKernel(weights, oldPlane + rowStart - width, oldPlane + rowStart,
                  oldPlane + rowStart + width, out, width);
        out[width - 1] = 0;
    }
    std::memset(newPlane + used - width, 0, static_cast<size_t>(width) * sizeof(Out));
}

// The result in the source's own form. One new plane is all the call
// needs: it takes channel 0's result, and each old plane, once read, takes
// the next channel's. It is obtained before anything changes, so running
// out of memory leaves the object exactly as it was.
template <typename Sample>
int32_t sharpen5Rotating(Pixwell& image, const SharpenWeights& weights, int32_t sampleSize) {
    const ObtainedPlane obtained = obtainPlane(image, planeBytes(image.pixelCount, sampleSize));
    if (obtained.plane == nullptr) {
        return E_OUTOFMEMORY;
    }
    Sample* freePlane = static_cast<Sample*>(obtained.plane);
    int64_t freeCapacity = obtained.capacity;
    PlaneSet newPlanes;
    for (int k = 0; k < kPlaneCount; ++k) {
        keepPlane(image, k, newPlanes);
    }
    for (int32_t c = 0; c < image.channelCount; ++c) {
        sharpen5Plane(weights, planeOf<Sample>(image, c), freePlane, image.width, image.height,
                      image.pixelCount);
        newPlanes.planes[c] = freePlane;
        newPlanes.capacities[c] = freeCapacity;
        freePlane = planeOf<Sample>(image, c);
        freeCapacity = image.planeCapacity[c];
    }
    installPicture(image, newPlanes, image.width, image.height, image.pixelCount, sampleSize);
    return 0;
}

// A wide or 16-bit (the bilinear kernel's extrapolation) source into a
// narrow result: the old planes are four or two times too large to hold it,
// so all three planes are new (spares of the right size where there are
// some), obtained before anything changes. The old planes then become
// spares or are released, as for any new picture.
template <typename Sample>
int32_t sharpen5IntoNarrow(Pixwell& image, const SharpenWeights& weights) {
    PlaneSet newPlanes;
    if (!obtainPlanes(image, planeBytes(image.pixelCount, kNarrowSample), newPlanes)) {
        return E_OUTOFMEMORY;
    }
    for (int32_t c = 0; c < image.channelCount; ++c) {
        sharpen5Plane(weights, planeOf<Sample>(image, c),
                      static_cast<uint8_t*>(newPlanes.planes[c]), image.width, image.height,
                      image.pixelCount);
    }
    installPicture(image, newPlanes, image.width, image.height, image.pixelCount,
                   kNarrowSample);
    return 0;
}

}  // namespace

int32_t sharpen5Into(Pixwell& image, float amount, bool narrowResult) {
    if (amount == 0.0f) {
        return 0;
    }
    if (image.pixelCount == 0) {
        return E_INVALIDARG;
    }
    const SharpenWeights weights = sharpen5Weights(amount);
    if (image.channelCount <= 0) {
        return 0;  // no channel to sharpen (a 1- or 4-bit file)
    }
    if (isNarrow(image)) {
        return sharpen5Rotating<uint8_t>(image, weights, kNarrowSample);
    }
    // Every value of the result fits bytes; the 16-bit form is only ever
    // read here, never written.
    if (isMid(image)) {
        return sharpen5IntoNarrow<int16_t>(image, weights);
    }
    if (narrowResult) {
        return sharpen5IntoNarrow<int32_t>(image, weights);
    }
    return sharpen5Rotating<int32_t>(image, weights, kWideSample);
}

int32_t sharpen5(Pixwell& image, float amount) {
    return sharpen5Into(image, amount, sharpen5WritesNarrow(image));
}

}  // namespace pixwell
