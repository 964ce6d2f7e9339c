// What a host can observe of an object: sizes, resolution and every byte,
// so a target can check that a refused or failed call changed nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PixwellAPI.h"
#include "image/image.h"

namespace pixwell_fuzz {

struct Snapshot {
    int32_t width = 0, height = 0, dpiX = 0, dpiY = 0, channels = 0;
    std::vector<uint8_t> rows;
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshot(Pixwell* image) {
    Snapshot shot;
    GetBitmapInfo(image, &shot.width, &shot.height);
    GetBitmapInfoDpi(image, &shot.dpiX, &shot.dpiY);
    shot.channels = image->channelCount;
    if (shot.width > 0 && shot.height > 0) {
        shot.rows.resize(size_t(shot.width) * shot.height * 3);
        GetBitmap(image, nullptr, nullptr, shot.width * 3, 3, shot.rows.data());
    }
    return shot;
}

}  // namespace pixwell_fuzz
