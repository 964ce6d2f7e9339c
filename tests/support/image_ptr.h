// An image object that releases itself through the public interface.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "PixwellAPI.h"

namespace support {

struct ImageDeleter {
    void operator()(Pixwell* image) const { DestroyPixwell(image); }
};
using ImagePtr = std::unique_ptr<Pixwell, ImageDeleter>;

inline ImagePtr makeImage() {
    ImagePtr image(CreatePixwell());
    EXPECT_NE(image, nullptr);
    return image;
}

}  // namespace support
