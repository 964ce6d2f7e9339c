#include <cstddef>
#include <algorithm>

#include "common/alloc.h"
#include "common/dispatch.h"
#include "image/image.h"
#include "image/packed_rows.h"
#include "image/raw_rows.h"

namespace pixwell {
namespace {

void becomeEmpty(Pixwell& image) {
    installPicture(image, PlaneSet{}, 0, 0, 0, kWideSample);
}

using PackedRowLoader = void (*)(const uint8_t*, int32_t, int32_t* const[3]);

PackedRowLoader choosePackedRowLoader() {
    return rowKernels().loadPackedRow3;
}

// The host's rows are reached one stride from the row before, and only rows
// that exist: in a 32-bit process the buffer may pass 2 GiB, where y strides
// from the first row no longer fit a pointer offset.

// Three-byte pixels, the common case, go row by row through the packed-row
// loader, which takes all three bytes of a pixel in one pass.
void loadPackedRows(Pixwell& image, int64_t stride, const uint8_t* pixels) {
    const PackedRowLoader loadRow = choosePackedRowLoader();
    const int32_t width = image.width;
    const uint8_t* source = pixels;
    for (int32_t y = 0; y < image.height; ++y) {
        if (y > 0) {
            source += stride;
        }
        const int64_t rowStart = static_cast<int64_t>(y) * width;
        int32_t* const targets[3] = {widePlane(image, 0) + rowStart,
                                     widePlane(image, 1) + rowStart,
                                     widePlane(image, 2) + rowStart};
        loadRow(source, width, targets);
    }
}

template <int channels>
void loadChannels(Pixwell& image, int64_t stride, int32_t bytesPerPixel, const uint8_t* pixels) {
    const int32_t width = image.width;
    // Pixel offsets inside a row are unsigned and as wide as an address: x
    // times a large bytesPerPixel can pass 2^31 in a 32-bit process.
    const size_t pixelBytes = static_cast<size_t>(bytesPerPixel);
    const uint8_t* source = pixels;
    for (int32_t y = 0; y < image.height; ++y) {
        if (y > 0) {
            source += stride;
        }
        const int64_t rowStart = static_cast<int64_t>(y) * width;
        for (int k = 0; k < channels; ++k) {
            // Byte p of a pixel belongs to plane channels - 1 - p.
            const uint8_t* byte = source + (channels - 1 - k);
            int32_t* target = widePlane(image, k) + rowStart;
            for (int32_t x = 0; x < width; ++x) {
                target[x] = byte[static_cast<size_t>(x) * pixelBytes];
            }
        }
    }
}

}  // namespace

void loadRows(Pixwell& image, int32_t width, int32_t height, int32_t stride,
              int32_t bytesPerPixel, const uint8_t* pixels) {
    image.resolutionScale = 1.0f;
    const int64_t count = static_cast<int64_t>(width) * height;
    if (width < 0 || height < 0 || bytesPerPixel < 0 || count > INT32_MAX) {
        becomeEmpty(image);
        return;
    }
    // A picture that fits the planes it has is loaded into them.
    PlaneSet newPlanes{};
    if (count > 0 && picturePlanesFit(image, planeBytes(count, kWideSample))) {
        for (int k = 0; k < kPlaneCount; ++k) {
            keepPlane(image, k, newPlanes);
        }
    } else if (count > 0 && !obtainPlanes(image, planeBytes(count, kWideSample), newPlanes)) {
        becomeEmpty(image);
        return;
    }
    installPicture(image, newPlanes, width, height, static_cast<int32_t>(count), kWideSample);
    image.channelCount = std::min(bytesPerPixel, 3);
    if (count == 0) {
        return;
    }
    switch (image.channelCount) {
        case 1: loadChannels<1>(image, stride, bytesPerPixel, pixels); break;
        case 2: loadChannels<2>(image, stride, bytesPerPixel, pixels); break;
        case 3:
            if (bytesPerPixel == 3) {
                loadPackedRows(image, stride, pixels);
            } else {
                loadChannels<3>(image, stride, bytesPerPixel, pixels);
            }
            break;
        default: break;  // 1- and 4-bit files: sized, but no channel is loaded
    }
}

int32_t setBitmap(Pixwell& image, int32_t width, int32_t height, int32_t stride,
                  int32_t bytesPerPixel, const uint8_t* pixels) {
    if (bytesPerPixel < 1) {
        image.resolutionScale = 1.0f;
        becomeEmpty(image);
        return 0;
    }
    loadRows(image, width, height, stride, bytesPerPixel, pixels);
    return 0;
}

}  // namespace pixwell
