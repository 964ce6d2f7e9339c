/*
 * Averages a picture's channels into one gray byte per pixel, with the channel count and sample
 * type settled before the pixel loop, and derives a cell size from the shorter side.
 */
#include <algorithm>
#include <cstring>

#include "paper/paper.h"

namespace pixwell {
namespace {

template <typename Sample>
void graySamples(const Pixwell& image, int32_t channelCount, uint8_t* gray) {
    const int64_t count = int64_t{image.width} * image.height;
    // Clamping a byte and dividing by 1 change nothing, so a single byte plane is copied whole.
    if (channelCount == 1 && sizeof(Sample) == 1) {
        std::memcpy(gray, image.planes[0], static_cast<size_t>(count));
        return;
    }
    const Sample* planes[kPlaneCount] = {planeOf<Sample>(image, 0), planeOf<Sample>(image, 1),
                                         planeOf<Sample>(image, 2)};
    for (int64_t i = 0; i < count; ++i) {
        int32_t sum = 0;
        for (int32_t k = 0; k < channelCount; ++k) {
            sum += std::clamp<int32_t>(planes[k][i], 0, 255);
        }
        // The caller handles 0 channels itself, so the divisor is at least 1 here.
        gray[i] = static_cast<uint8_t>(sum / channelCount);
    }
}

}  // namespace

void grayValues(const Pixwell& image, uint8_t* gray) {
    const int32_t channelCount = std::clamp(image.channelCount, 0, kPlaneCount);
    if (channelCount == 0) {
        std::memset(gray, 255, static_cast<size_t>(int64_t{image.width} * image.height));
    } else {
        visitSampleType(image, [&](auto sample) {
            graySamples<decltype(sample)>(image, channelCount, gray);
        });
    }
}

// A tie goes to the larger size: a shorter side of 960 gives target 24, as near to 16 as to 32,
// and the result is 32.
int32_t automaticCellSize(int32_t width, int32_t height) {
    const int32_t target = std::min(width, height) / 40;
    int32_t size = 8;
    // Nearest power of two: step up while the next one is at least as near.
    while (size < 128 && target - size >= 2 * size - target) size *= 2;
    return size;
}

}  // namespace pixwell
