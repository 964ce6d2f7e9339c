#include <cstddef>

#include "image/image.h"

namespace pixwell {
namespace {

template <int channels>
void storeChannels(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    const int32_t width = image.width;
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* target = pixels + static_cast<ptrdiff_t>(y * stride);
        const int64_t rowStart = static_cast<int64_t>(y) * width;
        for (int k = 0; k < channels; ++k) {
            const int32_t* source = image.planes[channels - 1 - k] + rowStart;
            uint8_t* byte = target + k;
            for (int32_t x = 0; x < width; ++x) {
                // Low 8 bits, not clamped: 300 is written as 44, -1 as 255.
                byte[static_cast<ptrdiff_t>(x) * channels] = static_cast<uint8_t>(source[x]);
            }
        }
    }
}

}  // namespace

void storePackedRows(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    if (image.width <= 0 || image.height <= 0) {
        return;
    }
    switch (image.channelCount) {
        case 1: storeChannels<1>(image, stride, pixels); break;
        case 2: storeChannels<2>(image, stride, pixels); break;
        case 3: storeChannels<3>(image, stride, pixels); break;
        default: break;
    }
}

int32_t getBitmap(const Pixwell& image, int32_t* widthOut, int32_t* heightOut, int32_t stride,
                  uint8_t* pixels) {
    getBitmapInfo(image, widthOut, heightOut);
    if (pixels != nullptr) {
        storePackedRows(image, stride, pixels);
    }
    return 0;
}

}  // namespace pixwell
