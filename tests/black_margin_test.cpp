#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "image/image.h"
#include "reference/geometry_reference.h"
#include "support/geometry_pictures.h"
#include "support/image_ptr.h"
#include "support/object_snapshot.h"
#include "support/plane_access.h"
#include "support/plane_form.h"

namespace {

using support::Snapshot;
using support::toReference;

// An object whose planes are written directly, so tests can hold any value
// (also negative ones) in any plane.
struct Fixture {
    support::ImagePtr image = support::makeImage();

    void load(int32_t width, int32_t height, int32_t channels, int32_t fill = 0) {
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * channels, 0);
        ASSERT_EQ(
            SetBitmap(image.get(), width, height, width * channels, channels, bytes.data()), 0);
        for (int k = 0; k < 3; ++k) {
            for (int32_t n = 0; n < width * height; ++n) {
                support::writablePlane(*image, k)[n] = fill;
            }
        }
    }
    int32_t& at(int k, int32_t x, int32_t y) {
        return support::writablePlane(*image, k)[static_cast<size_t>(y) * image->width + x];
    }
    // Plane k holds a value naming its pixel: k * 1000000 + y * 1000 + x + 1.
    void nameEveryPixel() {
        for (int k = 0; k < 3; ++k) {
            for (int32_t y = 0; y < image->height; ++y) {
                for (int32_t x = 0; x < image->width; ++x) {
                    at(k, x, y) = k * 1000000 + y * 1000 + x + 1;
                }
            }
        }
    }
    // Every plane of the object shows the source window starting at (x0, y0).
    void expectWindow(int32_t x0, int32_t y0, int32_t width, int32_t height) {
        ASSERT_EQ(image->width, width);
        ASSERT_EQ(image->height, height);
        ASSERT_EQ(image->pixelCount, width * height);
        for (int k = 0; k < 3; ++k) {
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    ASSERT_EQ(at(k, x, y), k * 1000000 + (y0 + y) * 1000 + (x0 + x) + 1)
                        << "plane " << k << " at " << x << ", " << y;
                }
            }
        }
    }
};

// Blacks out everything outside columns left..right and rows top..bottom.
void keepOnly(Fixture& fixture, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    for (int k = 0; k < 3; ++k) {
        for (int32_t y = 0; y < fixture.image->height; ++y) {
            for (int32_t x = 0; x < fixture.image->width; ++x) {
                if (x < left || x > right || y < top || y > bottom) {
                    fixture.at(k, x, y) = 0;
                }
            }
        }
    }
}

TEST(BlackMarginErrors, ObjectWithoutPictureIsRejected) {
    Fixture fixture;
    EXPECT_EQ(RemoveBlackMargin(fixture.image.get()), E_INVALIDARG);
}

TEST(BlackMarginErrors, FailedPlaneAllocationKeepsTheOldPictureWhole) {
    for (uint64_t failing = 1; failing <= 3; ++failing) {
        Fixture fixture;
        fixture.load(20, 12, 3);
        fixture.nameEveryPixel();
        keepOnly(fixture, 5, 14, 3, 9);
        // Writing the names widened the planes; the byte planes they left
        // as spares would serve the crop without an allocation.
        pixwell::releaseSpares(*fixture.image);
        const Snapshot before(*fixture.image.get());
        pixwell::setAllocationFailureCountdown(failing);
        const int32_t result = RemoveBlackMargin(fixture.image.get());
        pixwell::setAllocationFailureCountdown(0);
        EXPECT_EQ(result, E_OUTOFMEMORY);
        EXPECT_TRUE(Snapshot(*fixture.image.get()) == before);
        EXPECT_EQ(RemoveBlackMargin(fixture.image.get()), 0);
        fixture.expectWindow(6, 4, 8, 4);
    }
}

TEST(BlackMarginCrop, PictureBlackEverywhereIsLeftAsItIs) {
    for (int32_t channels : {1, 2, 3}) {
        Fixture fixture;
        fixture.load(9, 7, channels);
        // Planes that are not in use do not count.
        for (int k = channels; k < 3; ++k) {
            fixture.at(k, 4, 4) = 99;
        }
        const Snapshot before(*fixture.image.get());
        EXPECT_EQ(RemoveBlackMargin(fixture.image.get()), 0);
        EXPECT_TRUE(Snapshot(*fixture.image.get()) == before);
    }
}

TEST(BlackMarginCrop, ContentBoxIsTrimmedToMultiplesOfFour) {
    Fixture fixture;
    fixture.load(20, 12, 3);
    fixture.nameEveryPixel();
    keepOnly(fixture, 5, 14, 3, 9);  // 10 x 7 of content
    fixture.image->dpiX = 300;
    ASSERT_EQ(RemoveBlackMargin(fixture.image.get()), 0);
    // Width remainder 2 drops columns 5 and 14; height remainder 3 drops
    // row 3 and rows 8 and 9.
    fixture.expectWindow(6, 4, 8, 4);
    EXPECT_EQ(fixture.image->channelCount, 3);
    EXPECT_EQ(fixture.image->dpiX, 300);
}

TEST(BlackMarginCrop, PictureWithoutMarginLosesOnlyItsRemainder) {
    Fixture fixture;
    fixture.load(642, 481, 3);
    fixture.nameEveryPixel();
    ASSERT_EQ(RemoveBlackMargin(fixture.image.get()), 0);
    fixture.expectWindow(1, 0, 640, 480);
}

// Nothing to crop needs no memory: the call keeps the planes, obtains none,
// and so succeeds even when no allocation would.
TEST(BlackMarginCrop, MultipleOfFourWithoutMarginKeepsItsPlanesAndObtainsNoMemory) {
    Fixture fixture;
    fixture.load(12, 8, 2);
    fixture.nameEveryPixel();
    void* const oldPlanes[3] = {fixture.image->planes[0], fixture.image->planes[1],
                                   fixture.image->planes[2]};
    const uint64_t allocations = pixwell::allocationCount();
    pixwell::setAllocationFailureCountdown(1);
    const int32_t result = RemoveBlackMargin(fixture.image.get());
    pixwell::setAllocationFailureCountdown(0);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(pixwell::allocationCount(), allocations);
    fixture.expectWindow(0, 0, 12, 8);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(fixture.image->planes[k], oldPlanes[k]);
    }
}

TEST(BlackMarginCrop, EveryRemainderDropsTheStatedLinesOnEachSide) {
    struct Case {
        int32_t remainder;
        int32_t nearDropped;
        int32_t farDropped;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 1}, {3, 1, 2}};
    for (const Case& across : cases) {
        for (const Case& down : cases) {
            Fixture fixture;
            fixture.load(20, 20, 1);
            fixture.nameEveryPixel();
            const int32_t left = 3, top = 2;
            const int32_t right = left + 8 + across.remainder - 1;
            const int32_t bottom = top + 4 + down.remainder - 1;
            keepOnly(fixture, left, right, top, bottom);
            ASSERT_EQ(RemoveBlackMargin(fixture.image.get()), 0);
            SCOPED_TRACE(testing::Message() << "remainders " << across.remainder << ", "
                                            << down.remainder);
            const int32_t width = 8 + across.remainder - across.nearDropped - across.farDropped;
            const int32_t height = 4 + down.remainder - down.nearDropped - down.farDropped;
            fixture.expectWindow(left + across.nearDropped, top + down.nearDropped, width, height);
        }
    }
}

TEST(BlackMarginCrop, ContentNarrowerThanFourEmptiesTheObject) {
    Fixture fixture;
    fixture.load(10, 10, 3);
    fixture.at(2, 6, 3) = 1;  // one pixel, non-zero only in plane 2
    ASSERT_EQ(RemoveBlackMargin(fixture.image.get()), 0);
    int32_t width = -1, height = -1;
    GetBitmapInfo(fixture.image.get(), &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(fixture.image->pixelCount, 0);
    EXPECT_EQ(RemoveBlackMargin(fixture.image.get()), E_INVALIDARG);
}

TEST(BlackMarginCrop, OnlyPlanesInUseDecide) {
    Fixture fixture;
    fixture.load(12, 12, 1);
    fixture.nameEveryPixel();
    keepOnly(fixture, 0, 11, 0, 11);
    // Plane 0 is black in the outer two-pixel frame; planes 1 and 2 are not.
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            if (x < 2 || x > 9 || y < 2 || y > 9) {
                fixture.at(0, x, y) = 0;
            }
        }
    }
    ASSERT_EQ(RemoveBlackMargin(fixture.image.get()), 0);
    EXPECT_EQ(fixture.image->width, 8);
    EXPECT_EQ(fixture.image->height, 8);
    EXPECT_EQ(fixture.at(1, 0, 0), 1000000 + 2 * 1000 + 2 + 1);
}

// Column 0 of a picture whose other pixels are all 7 (plane 0) decides
// whether the crop starts at column 0 or column 1.
TEST(BlackMarginCrop, RunningSumCountsNegativeValuesWithTheirSign) {
    struct Case {
        const char* what;
        std::vector<int32_t> plane0;  // column 0, rows 0..
        std::vector<int32_t> plane1;
        bool content;
    };
    const Case cases[] = {
        {"never positive, ends at 0", {-1, 1}, {}, false},
        {"positive after the first pixel", {1, -1}, {}, true},
        {"ends negative", {-1, -1}, {}, true},
        {"positive in the middle", {-1, 2, -1}, {}, true},
        {"never positive over three pixels", {-2, 1, 1}, {}, false},
        {"planes of one pixel add up before the test", {1, 0}, {-1, 0}, false},
        {"the sum wraps at 32 bits", {INT32_MIN, INT32_MIN}, {}, false},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        fixture.load(9, 8, 2, 0);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 1; x < 9; ++x) {
                fixture.at(0, x, y) = 7;
            }
        }
        for (size_t y = 0; y < c.plane0.size(); ++y) {
            fixture.at(0, 0, static_cast<int32_t>(y)) = c.plane0[y];
        }
        for (size_t y = 0; y < c.plane1.size(); ++y) {
            fixture.at(1, 0, static_cast<int32_t>(y)) = c.plane1[y];
        }
        const int32_t topLeft = fixture.at(0, 0, 0);
        ASSERT_EQ(RemoveBlackMargin(fixture.image.get()), 0) << c.what;
        ASSERT_EQ(fixture.image->width, 8) << c.what;
        EXPECT_EQ(fixture.at(0, 0, 0), c.content ? topLeft : 7) << c.what;
    }
}

TEST(BlackMarginCrop, ColumnsWithContentButNoRowWithContentLeaveThePicture) {
    // Every row runs -1, +1 and so sums to 0 without turning positive, while
    // column 0 ends negative.
    Fixture fixture;
    fixture.load(2, 4, 1);
    for (int32_t y = 0; y < 4; ++y) {
        fixture.at(0, 0, y) = -1;
        fixture.at(0, 1, y) = 1;
    }
    const Snapshot before(*fixture.image.get());
    EXPECT_EQ(RemoveBlackMargin(fixture.image.get()), 0);
    EXPECT_TRUE(Snapshot(*fixture.image.get()) == before);
}

// ---- Randomised comparison with the plain reading ------------------------

void expectSame(const Pixwell& image, const reference::Picture& expected, int planes) {
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    ASSERT_EQ(image.pixelCount, expected.pixelCount);
    for (int k = 0; k < planes; ++k) {
        for (int32_t n = 0; n < image.width * image.height; ++n) {
            ASSERT_EQ(pixwell::planeValue(image, k, n), expected.planes[k][n]) << "plane " << k << " at " << n;
        }
    }
}

// A picture with a random box of content, many black pixels inside it and
// now and then negative or arbitrary 32-bit values (never with `bytesOnly`,
// so that the picture can be narrowed; 16-bit ones with `sixteenBits`).
void fillRandomly(Fixture& fixture, std::mt19937& random, bool bytesOnly = false,
                  bool sixteenBits = false) {
    const int32_t width = fixture.image->width, height = fixture.image->height;
    const int32_t left = static_cast<int32_t>(random() % width);
    const int32_t top = static_cast<int32_t>(random() % height);
    const int32_t right = left + static_cast<int32_t>(random() % (width - left));
    const int32_t bottom = top + static_cast<int32_t>(random() % (height - top));
    const int kind = bytesOnly ? 0 : static_cast<int>(random() % 3);
    for (int k = 0; k < 3; ++k) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                int32_t value = 0;
                if (x >= left && x <= right && y >= top && y <= bottom && random() % 3 == 0) {
                    value = kind == 0   ? static_cast<int32_t>(random() % 256)
                            : kind == 1 ? static_cast<int32_t>(random() % 7) - 3
                        : sixteenBits
                            ? static_cast<int32_t>(static_cast<int16_t>(random()))
                            : static_cast<int32_t>(random());
                }
                fixture.at(k, x, y) = value;
            }
        }
    }
}

// Every randomised comparison runs on wide planes (any 32-bit values), on
// narrow ones (values 0..255, the picture rewritten in bytes before the
// call) and on 16-bit ones (negative values among them); a crop's output
// keeps its input's form.
using support::PlaneForm;

class BlackMarginRandomised : public ::testing::TestWithParam<PlaneForm> {
protected:
    bool narrow() const { return GetParam() == PlaneForm::narrow; }
    bool mid() const { return GetParam() == PlaneForm::mid; }

    // Rewrites the object in the form under test; false (and the round is
    // left out) when its values do not fit bytes.
    bool inForm(Pixwell& image) const { return support::putInForm(image, GetParam()); }

    void expectForm(const Pixwell& image) const {
        if (image.pixelCount > 0) {
            EXPECT_EQ(image.sampleSize, support::sampleSizeOf(GetParam()));
        }
    }

    // Random pictures of 1 to 3 channels, up to maxWidth by maxHeight
    // pixels, each compared with the plain reading.
    void matchPlainReadingOnRandomPictures(uint32_t seed, int rounds, uint32_t maxWidth,
                                           uint32_t maxHeight) const {
        std::mt19937 random(seed);
        for (int round = 0; round < rounds; ++round) {
            Fixture fixture;
            const int32_t channels = 1 + static_cast<int32_t>(random() % 3);
            fixture.load(1 + static_cast<int32_t>(random() % maxWidth),
                         1 + static_cast<int32_t>(random() % maxHeight), channels);
            fillRandomly(fixture, random, narrow(), mid());
            reference::Picture expected = toReference(*fixture.image);
            ASSERT_TRUE(inForm(*fixture.image));
            SCOPED_TRACE(testing::Message() << "round " << round);
            ASSERT_EQ(RemoveBlackMargin(fixture.image.get()),
                      reference::removeBlackMargin(expected));
            expectSame(*fixture.image, expected, GetParam() != PlaneForm::wide ? channels : 3);
            expectForm(*fixture.image);
        }
    }
};

TEST_P(BlackMarginRandomised, MatchesThePlainReadingBitForBit) {
    matchPlainReadingOnRandomPictures(4411, 3000, 24, 24);
}

// The columns are searched in blocks of many columns from each side; wide
// pictures put the content's edges in any block, at a block's border too.
TEST_P(BlackMarginRandomised, WidePicturesMatchThePlainReadingBitForBit) {
    matchPlainReadingOnRandomPictures(5023, 400, 1100, 5);
}

// Tall and wide pictures with a thin frame of content or a single pixel:
// the narrow search reads the sides row by row, up to the nearest content
// found so far, and must still find the outermost column.
TEST_P(BlackMarginRandomised, SparseContentInLargePicturesMatchesThePlainReading) {
    std::mt19937 random(733);
    for (int round = 0; round < 60; ++round) {
        Fixture fixture;
        const int32_t channels = 1 + static_cast<int32_t>(random() % 3);
        const int32_t width = 1 + static_cast<int32_t>(random() % 300);
        const int32_t height = 1 + static_cast<int32_t>(random() % 300);
        fixture.load(width, height, channels);
        for (int dots = 1 + static_cast<int>(random() % 4); dots > 0; --dots) {
            const int32_t x = static_cast<int32_t>(random() % width);
            const int32_t y = static_cast<int32_t>(random() % height);
            fixture.at(static_cast<int>(random() % channels), x, y) =
                1 + static_cast<int32_t>(random() % 255);
        }
        reference::Picture expected = toReference(*fixture.image);
        ASSERT_TRUE(inForm(*fixture.image));
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(RemoveBlackMargin(fixture.image.get()), reference::removeBlackMargin(expected));
        expectSame(*fixture.image, expected, channels);
        expectForm(*fixture.image);
    }
}

// Resampling leaves negative values (bilinear extrapolation), pictures
// narrower than their pixel count (window copy) and empty pictures; the
// margin removal must agree on all of them. The resampler gets wide planes;
// its output is narrowed when its values allow.
TEST_P(BlackMarginRandomised, AfterResampleMatchesThePlainReading) {
    std::mt19937 random(9907);
    int narrowed = 0;
    for (int round = 0; round < 1500; ++round) {
        Fixture fixture;
        const int32_t channels = 1 + static_cast<int32_t>(random() % 3);
        fixture.load(2 + static_cast<int32_t>(random() % 20), 2 + static_cast<int32_t>(random() % 20),
                     channels);
        fillRandomly(fixture, random, narrow());
        reference::Picture expected = toReference(*fixture.image.get());
        const int32_t width = fixture.image->width, height = fixture.image->height;
        const float centerX = std::uniform_real_distribution<float>(-5.0f, width + 5.0f)(random);
        const float centerY = std::uniform_real_distribution<float>(-5.0f, height + 5.0f)(random);
        const float window = random() % 2 ? 1000.0f : static_cast<float>(random() % 16);
        const float angle = random() % 3 == 0 ? 0.0f
                                              : std::uniform_real_distribution<float>(-3.2f, 3.2f)(random);
        const float scale = random() % 3 == 0 ? 1.0f
                                              : std::uniform_real_distribution<float>(0.25f, 3.0f)(random);
        const int32_t method = random() % 2 ? PIXWELL_BILINEAR
                                            : static_cast<int32_t>(random() % 5) - 1;
        SCOPED_TRACE(testing::Message() << "round " << round << " method " << method << " angle "
                                        << angle << " scale " << scale);
        ASSERT_EQ(Resample(fixture.image.get(), centerX, centerY, window, window, angle, scale,
                           method),
                  reference::resample(expected, centerX, centerY, window, window, angle, scale,
                                      method));
        if (!inForm(*fixture.image.get())) {
            continue;  // values outside 0..255: the wide run covers them
        }
        narrowed += narrow() && fixture.image->pixelCount > 0;
        ASSERT_EQ(RemoveBlackMargin(fixture.image.get()), reference::removeBlackMargin(expected));
        // Planes beyond the channels in use are not written by the resampler.
        expectSame(*fixture.image.get(), expected, channels);
        expectForm(*fixture.image.get());
    }
    if (narrow()) {
        EXPECT_GT(narrowed, 500);
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, BlackMarginRandomised, support::kAllForms,
                         [](const ::testing::TestParamInfo<PlaneForm>& info) {
                             return std::string(support::formName(info.param));
                         });

// A narrow picture is cropped into narrow planes of the crop's size; when
// they cannot be had, the object keeps its picture, form and planes.
TEST(BlackMarginNarrow, CropWritesNarrowPlanesAndAFailedAllocationChangesNothing) {
    const int32_t width = 20, height = 12;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0);
    for (int32_t y = 3; y <= 9; ++y) {
        for (int32_t x = 5; x <= 14; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                pixels[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>(1 + x + 16 * y + c);
            }
        }
    }
    for (uint64_t failing = 1; failing <= 4; ++failing) {
        support::ImagePtr image = support::makeImage();
        ASSERT_EQ(SetBitmap(image.get(), width, height, width * 3, 3, pixels.data()), 0);
        ASSERT_TRUE(pixwell::narrowPicture(*image));
        const Snapshot before(*image);
        pixwell::setAllocationFailureCountdown(failing);
        const int32_t result = RemoveBlackMargin(image.get());
        pixwell::setAllocationFailureCountdown(0);
        if (result == 0) {
            EXPECT_EQ(failing, 4u);  // three planes, the fourth allocation is never asked for
        } else {
            EXPECT_EQ(result, E_OUTOFMEMORY);
            EXPECT_TRUE(Snapshot(*image) == before);
            EXPECT_TRUE(pixwell::isNarrow(*image));
            ASSERT_EQ(RemoveBlackMargin(image.get()), 0);
        }
        ASSERT_TRUE(pixwell::isNarrow(*image));
        ASSERT_EQ(image->width, 8);
        ASSERT_EQ(image->height, 4);
        ASSERT_GE(image->planeCapacity[0], pixwell::planeBytes(32, pixwell::kNarrowSample));
        EXPECT_LE(image->planeCapacity[0], 2 * pixwell::planeBytes(32, pixwell::kNarrowSample));
        // Plane k holds channel k, which is byte 2 - k of a pixel.
        for (int k = 0; k < 3; ++k) {
            for (int32_t y = 0; y < 4; ++y) {
                for (int32_t x = 0; x < 8; ++x) {
                    EXPECT_EQ(pixwell::planeValue(*image, k, y * 8 + x),
                              1 + (6 + x) + 16 * (4 + y) + (2 - k))
                        << "plane " << k << " at " << x << ", " << y;
                }
            }
        }
    }
}

}  // namespace
