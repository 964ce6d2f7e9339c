#include <cstddef>
#include <cstring>
#include <algorithm>

#include "common/alloc.h"
#include "image/image.h"
#include "image/kernels.h"
#include "image/raw_rows.h"

namespace pixwell {
namespace {

void becomeEmpty(Pixwell& image) {
    installPicture(image, PlaneSet{}, 0, 0, 0, kWideSample);
}

template <typename Sample>
using PackedRowLoader = void (*)(const uint8_t*, int32_t, Sample* const[3]);

template <typename Sample>
PackedRowLoader<Sample> choosePackedRowLoader();

template <>
PackedRowLoader<int32_t> choosePackedRowLoader<int32_t>() {
    return imageKernels().loadPackedRow3;
}

template <>
PackedRowLoader<uint8_t> choosePackedRowLoader<uint8_t>() {
    return imageKernels().loadPackedRow3Narrow;
}

// The host's rows are reached one stride from the row before, and only rows
// that exist: in a 32-bit process the buffer may pass 2 GiB, where y strides
// from the first row no longer fit a pointer offset.

// Three-byte pixels, the common case, go row by row through the packed-row
// loader, which takes all three bytes of a pixel in one pass.
template <typename Sample>
void loadPackedRows(Pixwell& image, int64_t stride, const uint8_t* pixels) {
    const PackedRowLoader<Sample> loadRow = choosePackedRowLoader<Sample>();
    const int32_t width = image.width;
    const uint8_t* source = pixels;
    for (int32_t y = 0; y < image.height; ++y) {
        if (y > 0) {
            source += stride;
        }
        const int64_t rowStart = static_cast<int64_t>(y) * width;
        Sample* const targets[3] = {planeOf<Sample>(image, 0) + rowStart,
                                    planeOf<Sample>(image, 1) + rowStart,
                                    planeOf<Sample>(image, 2) + rowStart};
        loadRow(source, width, targets);
    }
}

// One-byte pixels into a plane of bytes: the rows as they are.
void copyGrayRows(Pixwell& image, int64_t stride, const uint8_t* pixels) {
    const size_t width = static_cast<size_t>(image.width);
    const uint8_t* source = pixels;
    for (int32_t y = 0; y < image.height; ++y) {
        if (y > 0) {
            source += stride;
        }
        std::memcpy(narrowPlane(image, 0) + static_cast<int64_t>(y) * image.width, source, width);
    }
}

template <typename Sample, int channels>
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
            Sample* target = planeOf<Sample>(image, k) + rowStart;
            for (int32_t x = 0; x < width; ++x) {
                target[x] = byte[static_cast<size_t>(x) * pixelBytes];
            }
        }
    }
}

template <typename Sample>
void loadPlanes(Pixwell& image, int64_t stride, int32_t bytesPerPixel, const uint8_t* pixels) {
    switch (image.channelCount) {
        case 1:
            if constexpr (sizeof(Sample) == 1) {
                if (bytesPerPixel == 1) {
                    copyGrayRows(image, stride, pixels);
                    break;
                }
            }
            loadChannels<Sample, 1>(image, stride, bytesPerPixel, pixels);
            break;
        case 2: loadChannels<Sample, 2>(image, stride, bytesPerPixel, pixels); break;
        case 3:
            if (bytesPerPixel == 3) {
                loadPackedRows<Sample>(image, stride, pixels);
            } else {
                loadChannels<Sample, 3>(image, stride, bytesPerPixel, pixels);
            }
            break;
        default: break;  // 1- and 4-bit files: sized, but no channel is loaded
    }
}

}  // namespace

void loadRows(Pixwell& image, int32_t width, int32_t height, int32_t stride,
              int32_t bytesPerPixel, const uint8_t* pixels, int32_t sampleSize) {
    image.resolutionScale = 1.0f;
    const int64_t count = static_cast<int64_t>(width) * height;
    if (width < 0 || height < 0 || bytesPerPixel < 0 || count > INT32_MAX) {
        becomeEmpty(image);
        return;
    }
    // A picture that fits the planes it has is loaded into them, whichever
    // form they held before.
    const int64_t bytes = planeBytes(count, sampleSize);
    PlaneSet newPlanes{};
    if (count > 0 && picturePlanesFit(image, bytes)) {
        for (int k = 0; k < kPlaneCount; ++k) {
            keepPlane(image, k, newPlanes);
        }
    } else if (count > 0 && !obtainPlanes(image, bytes, newPlanes)) {
        becomeEmpty(image);
        return;
    }
    installPicture(image, newPlanes, width, height, static_cast<int32_t>(count), sampleSize);
    image.channelCount = std::min(bytesPerPixel, 3);
    if (count == 0) {
        return;
    }
    if (sampleSize == kNarrowSample) {
        loadPlanes<uint8_t>(image, stride, bytesPerPixel, pixels);
    } else {
        loadPlanes<int32_t>(image, stride, bytesPerPixel, pixels);
    }
}

int32_t setBitmapInForm(Pixwell& image, int32_t width, int32_t height, int32_t stride,
                        int32_t bytesPerPixel, const uint8_t* pixels, int32_t sampleSize) {
    if (bytesPerPixel < 1) {
        image.resolutionScale = 1.0f;
        becomeEmpty(image);
        return 0;
    }
    loadRows(image, width, height, stride, bytesPerPixel, pixels, sampleSize);
    return 0;
}

int32_t setBitmap(Pixwell& image, int32_t width, int32_t height, int32_t stride,
                  int32_t bytesPerPixel, const uint8_t* pixels) {
    return setBitmapInForm(image, width, height, stride, bytesPerPixel, pixels,
                           loadedSampleSize());
}

}  // namespace pixwell
