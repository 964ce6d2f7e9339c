// The turn with a fill value: Resample's size, inside rule and inside values,
// with the fill value where Resample puts 0. The suite runs at every vector
// level, so each kernel variant meets every fill value.
#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "image/image.h"
#include "reference/geometry_reference.h"
#include "support/geometry_pictures.h"
#include "support/image_ptr.h"
#include "support/object_snapshot.h"
#include "support/plane_access.h"

namespace {

using support::ImagePtr;
using support::Snapshot;

ImagePtr loadUniform(int32_t width, int32_t height, int32_t bytesPerPixel, uint8_t value) {
    ImagePtr image = support::makeImage();
    const std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * bytesPerPixel, value);
    EXPECT_EQ(SetBitmap(image.get(), width, height, width * bytesPerPixel, bytesPerPixel,
                        bytes.data()),
              0);
    return image;
}

std::vector<int32_t> planeValues(const Pixwell& image, int channel) {
    return support::planeValues(image, channel);
}

// On a uniform picture every kernel gives the picture's value wherever it
// reaches, so Resample's zeros mark exactly the uncovered positions: the
// fill must take those and no others. Wide enough for whole vector blocks,
// turned and zoomed so that rows start and end outside.
TEST(ResampleFill, UncoveredPositionsTakeTheFillValueAndNoOthers) {
    struct Turn {
        float angle, scale;
    };
    const Turn turns[] = {{0.15f, 1.3f}, {-0.6f, 0.8f}, {1.3f, 1.1f}, {2.5f, 2.0f}};
    for (int32_t method = PIXWELL_NEAREST; method <= PIXWELL_CUBIC; ++method) {
        for (int32_t bytesPerPixel = 1; bytesPerPixel <= 3; ++bytesPerPixel) {
            for (const Turn& turn : turns) {
                for (int32_t fill : {255, 1, 37}) {
                    SCOPED_TRACE(testing::Message() << "method " << method << " channels "
                                                    << bytesPerPixel << " angle " << turn.angle
                                                    << " fill " << fill);
                    ImagePtr plain = loadUniform(70, 45, bytesPerPixel, 100);
                    ImagePtr filled = loadUniform(70, 45, bytesPerPixel, 100);
                    ASSERT_EQ(Resample(plain.get(), 35, 22, 1000, 1000, turn.angle, turn.scale,
                                       method),
                              0);
                    ASSERT_EQ(ResampleFill(filled.get(), 35, 22, 1000, 1000, turn.angle,
                                           turn.scale, method, fill),
                              0);
                    ASSERT_EQ(filled->width, plain->width);
                    ASSERT_EQ(filled->height, plain->height);
                    int32_t uncovered = 0;
                    for (int k = 0; k < bytesPerPixel; ++k) {
                        const std::vector<int32_t> expected = planeValues(*plain, k);
                        const std::vector<int32_t> actual = planeValues(*filled, k);
                        for (size_t n = 0; n < expected.size(); ++n) {
                            ASSERT_EQ(actual[n], expected[n] == 0 ? fill : expected[n])
                                << "plane " << k << " at " << n;
                            uncovered += expected[n] == 0;
                        }
                    }
                    EXPECT_GT(uncovered, 0);
                    // A corner of the turned page is uncovered.
                    EXPECT_EQ(pixwell::planeValue(*filled, 0, 0), fill);
                }
            }
        }
    }
}

TEST(ResampleFill, FillValueOutsideTheByteRangeIsRefusedFirst) {
    for (int32_t fill : {-1, 256, INT32_MIN, INT32_MAX}) {
        // Also with arguments Resample itself would refuse or run out on.
        for (float scale : {1.5f, 0.0f, 1e30f}) {
            ImagePtr image = loadUniform(20, 10, 3, 9);
            const Snapshot before(*image);
            const uint64_t allocations = pixwell::allocationCount();
            EXPECT_EQ(ResampleFill(image.get(), 10, 5, 100, 100, 0.3f, scale, PIXWELL_CUBIC, fill),
                      E_INVALIDARG)
                << fill << " at scale " << scale;
            EXPECT_EQ(pixwell::allocationCount(), allocations);
            EXPECT_TRUE(Snapshot(*image) == before);
        }
    }
}

// Unlike Resample, which uses its pointer unchecked.
TEST(ResampleFill, NullImageIsRefused) {
    for (int32_t fill : {0, 255, 256}) {
        EXPECT_EQ(ResampleFill(nullptr, 10, 5, 100, 100, 0.3f, 1.0f, PIXWELL_CUBIC, fill),
                  E_INVALIDARG);
    }
}

TEST(ResampleFill, UnknownMethodGivesTheFillValueEverywhere) {
    ImagePtr image = loadUniform(30, 20, 3, 9);
    ASSERT_EQ(ResampleFill(image.get(), 15, 10, 20, 10, 0.3f, 1.0f, 4, 255), 0);
    ASSERT_GT(image->pixelCount, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(planeValues(*image, k), std::vector<int32_t>(image->pixelCount, 255));
    }
}

// The window copy moves a window across the left or top border inside and
// cuts one across the right or bottom border: no output pixel is uncovered.
TEST(ResampleFill, WindowCopyCoversEveryPixel) {
    for (float angle : {0.0f, 0.0004f}) {
        ImagePtr plain = loadUniform(30, 20, 1, 0);
        ImagePtr filled = loadUniform(30, 20, 1, 0);
        ASSERT_EQ(Resample(plain.get(), 28, 2, 16, 12, angle, 1.0f, PIXWELL_CUBIC), 0);
        ASSERT_EQ(ResampleFill(filled.get(), 28, 2, 16, 12, angle, 1.0f, PIXWELL_CUBIC, 255), 0);
        ASSERT_GT(filled->pixelCount, 0);
        EXPECT_EQ(filled->width, plain->width);
        EXPECT_EQ(planeValues(*filled, 0), planeValues(*plain, 0));
    }
}

// Every allocation of the unturned cubic (its tables, then the planes the
// spares do not give), from either form of the source.
TEST(ResampleFill, FailedPlaneAllocationKeepsTheOldPictureWhole) {
    for (const bool narrow : {false, true}) {
        uint64_t failing = 1;
        for (;; ++failing) {
            ImagePtr image = loadUniform(100, 80, 3, 50);
            ASSERT_TRUE(narrow ? pixwell::narrowPicture(*image)
                                     : pixwell::widenPicture(*image));
            const Snapshot before(*image);
            pixwell::setAllocationFailureCountdown(failing);
            const int32_t result =
                ResampleFill(image.get(), 50, 40, 1000, 1000, 0.0f, 1.5f, PIXWELL_CUBIC, 255);
            pixwell::setAllocationFailureCountdown(0);
            if (result == 0) {
                EXPECT_TRUE(pixwell::isNarrow(*image));  // cubic clamps: always bytes
                break;
            }
            ASSERT_EQ(result, E_OUTOFMEMORY) << "allocation " << failing;
            EXPECT_TRUE(Snapshot(*image) == before) << "allocation " << failing;
            EXPECT_EQ(pixwell::isNarrow(*image), narrow);
            ASSERT_LT(failing, 20u);
        }
        EXPECT_GT(failing, 4u) << "the four tables";
    }
}

// ---- Randomised comparison with the plain reading ------------------------

float pickAngle(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (random() % 4) {
        case 0: return unit(random) * 0.0008f;  // the window copy
        case 1: return static_cast<float>(static_cast<int>(random() % 5) - 2) *
                       static_cast<float>(std::numbers::pi / 2);  // 0: the unturned cubic
        case 2: return unit(random) * 0.3f;                         // a page's small turn
        default: return unit(random) * 7.0f;
    }
}

int32_t pickFill(std::mt19937& random) {
    switch (random() % 4) {
        case 0: return 0;
        case 1: return 255;
        default: return static_cast<int32_t>(random() % 256);
    }
}

// Over every storage form of the source: the same values as 32-bit values
// and, where they fit, as bytes or 16-bit values (the full-range rounds
// stay wide).
class ResampleFillRandomised : public testing::TestWithParam<support::PlaneForm> {};

TEST_P(ResampleFillRandomised, MatchesThePlainReadingBitForBit) {
    std::mt19937 random(2222);
    for (int round = 0; round < 3000; ++round) {
        // Up to 40 wide, so rows hold whole vector blocks at every level.
        const int32_t width = 1 + static_cast<int32_t>(random() % 40);
        const int32_t height = 1 + static_cast<int32_t>(random() % 30);
        const int32_t channels = 1 + static_cast<int32_t>(random() % 3);
        ImagePtr image = loadUniform(width, height, channels, 0);
        const bool fullRange = random() % 5 == 0;
        for (int k = 0; k < 3; ++k) {
            for (int32_t n = 0; n < width * height; ++n) {
                support::writablePlane(*image, k)[n] = fullRange ? static_cast<int32_t>(random())
                                                : static_cast<int32_t>(random() % 256);
            }
        }
        // Values that do not fit the form under test stay wide.
        support::putInForm(*image, GetParam());
        const int32_t sourceForm = (*image).sampleSize;
        reference::Picture expected = support::toReference(*image);

        std::uniform_real_distribution<float> pickCenterX(-0.5f * width, 1.5f * width);
        std::uniform_real_distribution<float> pickCenterY(-0.5f * height, 1.5f * height);
        const float centerX = random() % 2 ? pickCenterX(random) : width / 2.0f;
        const float centerY = random() % 2 ? pickCenterY(random) : height / 2.0f;
        const float windowWidth =
            random() % 2 ? 1000.0f : std::uniform_real_distribution<float>(0.0f, 50.0f)(random);
        const float windowHeight =
            random() % 2 ? 1000.0f : std::uniform_real_distribution<float>(0.0f, 50.0f)(random);
        const float angle = pickAngle(random);
        const float scale = random() % 4 == 0
                                ? 1.0f
                                : std::uniform_real_distribution<float>(0.4f, 2.5f)(random);
        const int32_t method = static_cast<int32_t>(random() % 6) - 1;  // -1 .. 4
        const int32_t fill = pickFill(random);

        const int32_t result = ResampleFill(image.get(), centerX, centerY, windowWidth,
                                            windowHeight, angle, scale, method, fill);
        const int32_t expectedResult = reference::resample(
            expected, centerX, centerY, windowWidth, windowHeight, angle, scale, method, fill);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << "x" << height
                                        << "x" << channels << " center " << centerX << ", "
                                        << centerY << " window " << windowWidth << "x"
                                        << windowHeight << " angle " << angle << " scale "
                                        << scale << " method " << method << " fill " << fill);
        ASSERT_EQ(result, expectedResult);
        ASSERT_EQ(image->width, expected.width);
        ASSERT_EQ(image->height, expected.height);
        ASSERT_EQ(image->pixelCount, expected.pixelCount);
        if (result == 0 && image->pixelCount > 0) {
            ASSERT_EQ((*image).sampleSize, support::resampleOutputForm(sourceForm, method, angle,
                                                                   scale, expected, channels));
        }
        const int32_t valuesToCompare = image->width * image->height;
        for (int k = 0; k < channels; ++k) {
            for (int32_t n = 0; n < valuesToCompare; ++n) {
                ASSERT_EQ(pixwell::planeValue(*image, k, n), expected.planes[k][n])
                    << "plane " << k << " at " << n;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SourceForms, ResampleFillRandomised, support::kAllForms,
                         support::sourceFormName);

}  // namespace
