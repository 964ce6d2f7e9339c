/*
 * Round trip through the public interface: a 2 by 1 picture with three bytes per pixel is loaded,
 * read back byte for byte and released.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "PixwellAPI.h"

TEST(Smoke, CreateLoadReadBack) {
    Pixwell* image = CreatePixwell();
    ASSERT_NE(image, nullptr);
    const uint8_t pixels[] = {10, 20, 30, 40, 50, 60};
    EXPECT_EQ(SetBitmap(image, 2, 1, 6, 3, pixels), 0);
    uint8_t out[6] = {};
    int32_t width = 0, height = 0;
    EXPECT_EQ(GetBitmap(image, &width, &height, 6, 3, out), 0);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(0, memcmp(out, pixels, 6));
    DestroyPixwell(image);
}
