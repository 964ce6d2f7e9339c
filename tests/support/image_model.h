// Comparison of the library's image object with the plain image model.
#pragma once

#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

#include "image/image.h"
#include "reference/image_reference.h"
#include "support/plane_access.h"

namespace support {

// Same picture in the library and in the plain model: every field and the
// carried planes.
inline void expectSameObject(const Pixwell& image, const reference::Image& model) {
    ASSERT_EQ(image.width, model.width);
    ASSERT_EQ(image.height, model.height);
    ASSERT_EQ(image.pixelCount, model.pixelCount);
    ASSERT_EQ(image.channelCount, model.channelCount);
    EXPECT_EQ(image.dpiX, model.dpiX);
    EXPECT_EQ(image.dpiY, model.dpiY);
    EXPECT_EQ(image.resolutionScale, model.resolutionScale);
    const size_t count = static_cast<size_t>(model.width) * static_cast<size_t>(model.height);
    for (int k = 0; k < model.channelCount && count > 0; ++k) {
        ASSERT_EQ(planeValues(image, k, count),
                  std::vector<int32_t>(model.planes[k].begin(), model.planes[k].begin() + count))
            << k;
    }
}

}  // namespace support
