#include <algorithm>
#include <cstddef>
#include <cstring>

#include "geometry/resample.h"

namespace pixwell {

void windowCopy(const SourceView& source, int32_t channelCount, int32_t originX, int32_t originY,
                int32_t& width, int32_t& height, const TargetPlanes& target) {
    // A window over the left or top border moves inside with its size kept;
    // one over the right or bottom border is cut there.
    const int32_t x0 = std::max(originX, 0);
    const int32_t y0 = std::max(originY, 0);
    if (height > source.height - y0) {
        height = source.height - y0;
    }
    if (width > source.width - x0) {
        width = source.width - x0;
    }
    // A start at or past the far border leaves nothing to copy; the size
    // stays 0 rather than going negative.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == 0 || height == 0) {
        return;
    }
    // Bytes or 32-bit values alike: the copy keeps the source's form.
    const size_t sampleSize = static_cast<size_t>(source.sampleSize);
    const size_t rowBytes = static_cast<size_t>(width) * sampleSize;
    for (int32_t row = 0; row < height; ++row) {
        const size_t from = (static_cast<size_t>(y0 + row) * source.width + x0) * sampleSize;
        const size_t to = static_cast<size_t>(row) * rowBytes;
        for (int32_t channel = 0; channel < channelCount; ++channel) {
            std::memcpy(target.plane<uint8_t>(channel) + to,
                        source.plane<uint8_t>(channel) + from, rowBytes);
        }
    }
}

}  // namespace pixwell
