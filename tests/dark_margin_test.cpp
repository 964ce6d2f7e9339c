// The tolerant border: which lines are border, which box is left, and what
// the crop does to the object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "image/image.h"
#include "support/image_ptr.h"
#include "support/object_snapshot.h"
#include "support/plane_access.h"
#include "support/plane_form.h"

namespace {

using support::PlaneForm;

constexpr int32_t kDark = 30;
constexpr int32_t kLight = 220;
constexpr int32_t kThreshold = 128;

struct Box {
    int32_t left, top, width, height;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.left << "," << box.top << " " << box.width << "x" << box.height;
}

// A gray picture drawn as text: '#' dark, '.' light.
support::ImagePtr drawn(const std::vector<std::string>& rows) {
    support::ImagePtr image = support::makeImage();
    const int32_t width = static_cast<int32_t>(rows[0].size());
    const int32_t height = static_cast<int32_t>(rows.size());
    std::vector<uint8_t> bytes;
    for (const std::string& row : rows) {
        for (char c : row) bytes.push_back(static_cast<uint8_t>(c == '#' ? kDark : kLight));
    }
    EXPECT_EQ(SetBitmap(image.get(), width, height, width, 1, bytes.data()), 0);
    return image;
}

Box queryBox(Pixwell* image, int32_t threshold, int32_t& result) {
    Box box{-1, -1, -1, -1};
    result = FindContentBox(image, threshold, &box.left, &box.top, &box.width, &box.height);
    return box;
}

struct RuleCase {
    const char* name;
    std::vector<std::string> rows;
    int32_t result;
    Box box;
};

// By name: GoogleTest would otherwise print the bytes, padding included.
void PrintTo(const RuleCase& ruleCase, std::ostream* stream) { *stream << ruleCase.name; }

const RuleCase kRuleCases[] = {
    {"NoBorderIsNotCropped", {"......", "..#...", "......", "...#.."}, 0, {0, 0, 6, 4}},
    {"FrameOnFourSides",
     {"########", "##....##", "##.#..##", "##....##", "########"}, 0, {2, 1, 4, 3}},
    {"LeftSideOnly", {"##.....", "##..#..", "##.....", "##....."}, 0, {2, 0, 5, 4}},
    {"BottomSideOnly", {"....", "..#.", "....", "####", "####"}, 0, {0, 0, 4, 3}},
    // One light pixel in four keeps a line border; two in four do not.
    {"ThreeQuartersDarkIsBorder", {"###.", "....", "....", "...."}, 0, {0, 1, 4, 3}},
    {"HalfDarkIsContent", {"##..", "....", "....", "...."}, 0, {0, 0, 4, 4}},
    {"DustOnTheBorderIsStillBorder",
     {"#######.", "#.######", "#.......", "#.......", "########"}, 0, {1, 2, 7, 2}},
    // A side loses lines only from its edge: a dark line behind a light one stays.
    {"DarkLineBehindALightEdgeStays", {"....", "####", "....", "...."}, 0, {0, 0, 4, 4}},
    {"LightPaperKeepsADarkPhoto",
     {"######", "#.....", "#.####", "#.####", "#....."}, 0, {1, 1, 5, 4}},
    // The page's rows are 3/5 dark beside a thick left border; once its
    // columns go, the rows are measured across the page alone.
    {"ThickSideBorderThenTop",
     {"##########", "######....", "######.#..", "######...."}, 0, {6, 1, 4, 3}},
    {"AllDarkKeepsThePicture", {"###", "###"}, 1, {0, 0, 3, 2}},
    {"ContentTooSmallForAnyLine", {"#####", "#####", "##.##", "#####", "#####"}, 1,
     {0, 0, 5, 5}},
    {"OnePixel", {"."}, 0, {0, 0, 1, 1}},
};

class DarkMarginRule : public ::testing::TestWithParam<std::tuple<RuleCase, PlaneForm>> {};

TEST_P(DarkMarginRule, BoxAndResultFollowTheRule) {
    const auto& [param, form] = GetParam();
    support::ImagePtr image = drawn(param.rows);
    ASSERT_TRUE(support::putInForm(*image, form));
    int32_t result = 0;
    EXPECT_EQ(queryBox(image.get(), kThreshold, result), param.box);
    EXPECT_EQ(result, param.result);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DarkMarginRule,
                         ::testing::Combine(::testing::ValuesIn(kRuleCases), support::kAllForms),
                         [](const ::testing::TestParamInfo<DarkMarginRule::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    support::formName(std::get<1>(info.param));
                         });

// Plane values set directly, so a pixel can hold any 32-bit value.
support::ImagePtr filled(int32_t width, int32_t height, int32_t channels, int32_t value) {
    support::ImagePtr image = support::makeImage();
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * channels, 0);
    EXPECT_EQ(SetBitmap(image.get(), width, height, width * channels, channels, bytes.data()), 0);
    for (int k = 0; k < 3; ++k) {
        for (int32_t n = 0; n < width * height; ++n) support::writablePlane(*image, k)[n] = value;
    }
    return image;
}

void setPixel(Pixwell* image, int32_t x, int32_t y, std::initializer_list<int32_t> values) {
    int k = 0;
    for (int32_t value : values) support::writablePlane(*image, k++)[y * image->width + x] = value;
}

// The first column of a 4 x 1 picture holds `pixel`; it is border (the box
// starts at 1) exactly when the pixel is dark.
struct PixelCase {
    int32_t channels;
    std::vector<int32_t> pixel;
    int32_t threshold;
    bool dark;
};

TEST(DarkMarginPixel, ClampedChannelSumIsComparedWithThresholdTimesChannels) {
    const PixelCase cases[] = {
        {1, {99}, 100, true},
        {1, {100}, 100, false},
        {1, {0}, 0, false},            // threshold 0: nothing is dark
        {1, {-7}, 1, true},
        {1, {-100000}, 0, false},      // clamped to 0 first
        {2, {0, 199}, 100, true},      // 199 < 200
        {2, {0, 200}, 100, false},
        {3, {-500, 300, 300}, 171, true},   // 0 + 255 + 255 = 510 < 513
        {3, {-500, 300, 300}, 170, false},  // 510 = 510
        {3, {INT32_MIN, INT32_MAX, INT32_MIN}, 86, true},  // 255 < 258, no overflow
        {3, {0, 0, 255}, 85, false},   // the mean, not each channel
    };
    for (const PixelCase& c : cases) {
        support::ImagePtr image = filled(4, 1, c.channels, 255);
        setPixel(image.get(), 0, 0, {c.pixel[0], c.pixel.size() > 1 ? c.pixel[1] : 255,
                                     c.pixel.size() > 2 ? c.pixel[2] : 255});
        int32_t left = -1;
        EXPECT_EQ(FindContentBox(image.get(), c.threshold, &left, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(left, c.dark ? 1 : 0) << c.channels << " channels, pixel " << c.pixel[0]
                                        << ", threshold " << c.threshold;
    }
}

TEST(DarkMarginPixel, PictureWithoutChannelsHasNoDarkPixel) {
    support::ImagePtr image = filled(5, 3, 1, 0);
    image->channelCount = 0;  // as a 1-bit file leaves it
    int32_t result = 0;
    EXPECT_EQ(queryBox(image.get(), 255, result), (Box{0, 0, 5, 3}));
    EXPECT_EQ(result, 0);
}

TEST(DarkMarginErrors, InvalidCallsStoreNothingAndChangeNothing) {
    support::ImagePtr empty = support::makeImage();
    support::ImagePtr page = drawn({"#..", "#.."});
    const support::Snapshot before(*page);
    struct Call {
        Pixwell* image;
        int32_t threshold;
    };
    for (const Call& call : {Call{nullptr, 128}, Call{empty.get(), 128}, Call{page.get(), -1},
                             Call{page.get(), 256}, Call{page.get(), INT32_MIN}}) {
        int32_t result = 0;
        EXPECT_EQ(queryBox(call.image, call.threshold, result), (Box{-1, -1, -1, -1}));
        EXPECT_EQ(result, E_INVALIDARG);
        EXPECT_EQ(RemoveDarkMargin(call.image, call.threshold), E_INVALIDARG);
    }
    EXPECT_TRUE(support::Snapshot(*page) == before);
    EXPECT_EQ(FindContentBox(page.get(), 128, nullptr, nullptr, nullptr, nullptr), 0);
}

// Light pixels hold values naming them (on wide planes above 255, on
// narrow ones 1..255, on 16-bit ones 256..32767; light at threshold 1 in
// every form); the rest is 0. The crop moves the rows in place, whatever
// the overlap, and keeps the form.
TEST(DarkMarginCrop, TheChannelsInUseAreCroppedInPlaceToTheBox) {
    const Box boxes[] = {{1, 2, 5, 4}, {1, 0, 8, 7}, {0, 3, 9, 4}, {4, 6, 5, 1}, {0, 0, 8, 1}};
    for (const auto& [form, channels] :
         {std::pair{PlaneForm::wide, 1}, std::pair{PlaneForm::wide, 3},
          std::pair{PlaneForm::narrow, 1}, std::pair{PlaneForm::narrow, 3},
          std::pair{PlaneForm::mid, 1}, std::pair{PlaneForm::mid, 3}}) {
        for (const Box& box : boxes) {
            support::ImagePtr image = filled(9, 7, channels, 0);
            image->dpiX = 300;
            auto named = [form = form](int k, int32_t x, int32_t y) {
                return form == PlaneForm::narrow ? 1 + k * 64 + y * 9 + x
                       : form == PlaneForm::mid  ? 1000 + k * 10000 + y * 100 + x
                                                 : 1000 + k * 100000 + y * 100 + x;
            };
            for (int k = 0; k < channels; ++k) {
                for (int32_t y = box.top; y < box.top + box.height; ++y) {
                    for (int32_t x = box.left; x < box.left + box.width; ++x) {
                        support::writablePlane(*image, k)[y * 9 + x] = named(k, x, y);
                    }
                }
            }
            ASSERT_TRUE(support::putInForm(*image, form));
            SCOPED_TRACE(support::formName(form));
            const void* planes[3] = {image->planes[0], image->planes[1], image->planes[2]};
            const uint64_t allocations = pixwell::allocationCount();
            ASSERT_EQ(RemoveDarkMargin(image.get(), 1), 0);
            EXPECT_EQ(pixwell::allocationCount(), allocations);
            ASSERT_EQ(image->width, box.width) << box;  // not trimmed to a multiple of 4
            ASSERT_EQ(image->height, box.height) << box;
            ASSERT_EQ(image->pixelCount, box.width * box.height);
            EXPECT_EQ(image->sampleSize, support::sampleSizeOf(form));
            EXPECT_EQ(image->dpiX, 300);
            for (int k = 0; k < channels; ++k) {
                EXPECT_EQ(image->planes[k], planes[k]);
                for (int32_t y = 0; y < box.height; ++y) {
                    for (int32_t x = 0; x < box.width; ++x) {
                        ASSERT_EQ(pixwell::planeValue(*image, k, y * box.width + x),
                                  named(k, box.left + x, box.top + y))
                            << box << " plane " << k << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

TEST(DarkMarginCrop, NothingToCropOrNoContentKeepsPlanesAndObtainsNoMemory) {
    for (const std::vector<std::string>& rows :
         {std::vector<std::string>{"....", ".#.."}, std::vector<std::string>{"##", "##"}}) {
        support::ImagePtr image = drawn(rows);
        const support::Snapshot before(*image);
        const uint64_t allocations = pixwell::allocationCount();
        EXPECT_EQ(RemoveDarkMargin(image.get(), kThreshold), rows[0][0] == '#' ? 1 : 0);
        EXPECT_EQ(pixwell::allocationCount(), allocations);
        EXPECT_TRUE(support::Snapshot(*image) == before);
    }
}

// Borders wider than the first column blocks, on a noisy page: the search
// goes on block after block and stops at the first content column.
TEST(DarkMarginWide, WideNoisyBordersEndAtThePage) {
    const int32_t width = 900, height = 120;
    const Box page{333, 17, 900 - 333 - 41, 120 - 17 - 5};
    std::mt19937 random(22);
    std::uniform_int_distribution<int> noise(-40, 40);
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool inside = x >= page.left && x < page.left + page.width && y >= page.top &&
                                y < page.top + page.height;
            for (int c = 0; c < 3; ++c) {
                const int value = (inside ? 200 : 50) + noise(random);
                bytes[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<uint8_t>(value);
            }
        }
    }
    support::ImagePtr image = support::makeImage();
    ASSERT_EQ(SetBitmap(image.get(), width, height, width * 3, 3, bytes.data()), 0);
    int32_t result = 0;
    EXPECT_EQ(queryBox(image.get(), kThreshold, result), page);
    EXPECT_EQ(result, 0);
}

// A tall picture whose outermost column is dark in its first `dark` rows
// only: 3/4 of 301 rows is 225.75, so 226 rows make it border and 225 do
// not, however early the count is settled.
TEST(DarkMarginWide, TheShareOfATallColumnIsCountedToItsLastRow) {
    const int32_t height = 301;
    for (const bool right : {false, true}) {
        for (const int32_t dark : {225, 226, 0, 301}) {
            support::ImagePtr image = filled(70, height, 1, 220);
            for (int32_t y = 0; y < dark; ++y) support::writablePlane(*image, 0)[y * 70 + (right ? 69 : 0)] = 10;
            int32_t left = -1, width = -1;
            ASSERT_EQ(FindContentBox(image.get(), 128, &left, nullptr, &width, nullptr), 0);
            const bool border = dark >= 226;
            EXPECT_EQ(left, border && !right ? 1 : 0) << dark << (right ? " right" : " left");
            EXPECT_EQ(width, border ? 69 : 70) << dark << (right ? " right" : " left");
        }
    }
}

// Random scans (a dark noisy border of any width on each side, light dust
// on it, dark strokes on the page, 1 to 3 channels, any threshold): the
// narrow twin of each picture gives the wide picture's box and result, and
// its crop the same values in narrow planes.
TEST(DarkMarginRandomised, NarrowTwinsGiveTheWidePicturesBoxAndCrop) {
    std::mt19937 random(2412);
    for (int round = 0; round < 400; ++round) {
        const int32_t channels = 1 + static_cast<int32_t>(random() % 3);
        const int32_t width = 1 + static_cast<int32_t>(random() % (round % 4 == 0 ? 700 : 60));
        const int32_t height = 1 + static_cast<int32_t>(random() % (round % 4 == 1 ? 400 : 50));
        int32_t border[4];  // left, top, right, bottom
        for (int32_t& side : border) {
            side = random() % 4 == 0 ? 0 : static_cast<int32_t>(random() % 300);
        }
        const int32_t threshold = static_cast<int32_t>(random() % 256);
        const int32_t dust = 2 + static_cast<int32_t>(random() % 10);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const bool edge = x < border[0] || y < border[1] || x >= width - border[2] ||
                                  y >= height - border[3];
                const int32_t base = edge ? (random() % dust == 0 ? 230 : 40)
                                          : (random() % 7 == 0 ? 20 : 210);
                for (int32_t c = 0; c < channels; ++c) {
                    const int32_t value = base + static_cast<int32_t>(random() % 61) - 30;
                    pixels[(static_cast<size_t>(y) * width + x) * channels + c] =
                        static_cast<uint8_t>(std::clamp(value, 0, 255));
                }
            }
        }
        support::ImagePtr wide = support::makeImage();
        support::ImagePtr narrow = support::makeImage();
        for (Pixwell* image : {wide.get(), narrow.get()}) {
            ASSERT_EQ(SetBitmap(image, width, height, width * channels, channels, pixels.data()),
                      0);
        }
        ASSERT_TRUE(support::putInForm(*wide, PlaneForm::wide));
        ASSERT_TRUE(support::putInForm(*narrow, PlaneForm::narrow));
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << width << "x" << height
                                        << "x" << channels << ", threshold " << threshold);
        int32_t wideResult = 0, narrowResult = 0;
        ASSERT_EQ(queryBox(narrow.get(), threshold, narrowResult),
                  queryBox(wide.get(), threshold, wideResult));
        ASSERT_EQ(narrowResult, wideResult);
        ASSERT_EQ(RemoveDarkMargin(narrow.get(), threshold),
                  RemoveDarkMargin(wide.get(), threshold));
        ASSERT_EQ(narrow->width, wide->width);
        ASSERT_EQ(narrow->height, wide->height);
        ASSERT_TRUE(pixwell::isNarrow(*narrow));
        for (int k = 0; k < channels; ++k) {
            ASSERT_EQ(support::planeValues(*narrow, k), support::planeValues(*wide, k)) << k;
        }
    }
}

}  // namespace
