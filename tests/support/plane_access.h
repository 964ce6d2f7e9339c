// Reading and writing an image object's planes whichever form stores them:
// tests compare values, not the bytes each value takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.h"

namespace support {

// The first `count` values of plane k as 32-bit integers.
inline std::vector<int32_t> planeValues(const Pixwell& image, int k, size_t count) {
    std::vector<int32_t> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] = pixwell::planeValue(image, k, static_cast<int64_t>(i));
    }
    return values;
}

// Every value of plane k (pixelCount of them).
inline std::vector<int32_t> planeValues(const Pixwell& image, int k) {
    return planeValues(image, k, static_cast<size_t>(image.pixelCount));
}

// Plane k as 32-bit values a test may set to anything: the picture is
// widened first, so the values go through the wide paths of every operation.
inline int32_t* writablePlane(Pixwell& image, int k) {
    EXPECT_TRUE(pixwell::widenPicture(image));
    return pixwell::widePlane(image, k);
}

}  // namespace support
