// Document pages: the automatic border level, the bed painted and cropped,
// the flattened light and the whole page job, through the public header,
// on both storage forms of the planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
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

// The expected crop sizes further down are worked out from these two numbers. Over 150 rows the
// slanted bed edge moves by y / 10, so by 0 to 14 columns; another height changes how far the bed
// reaches in.
constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 150;
// Kept apart from the bed values and paper levels of the recipes, so that a pixel equal to kInk in
// a result can be counted as ink.
constexpr int32_t kInk = 60;

// What a test page is made of; each pixel is drawn from its position.
struct PageRecipe {
    int32_t bedValue = 0;     // 0: no bed
    int32_t bedLeft = 0;      // bed columns on the left (the edge slants by y / 10)
    int32_t bedOther = 0;     // bed lines on the other three sides
    int32_t paperCenter = 200;
    int32_t paperEdge = 200;  // the paper's level at the picture's edge (light falling off)
    bool text = true;
};

// Marks 6 wide and 3 high, repeating every 9 columns and 12 rows inside a box. The box starts at
// column 40, beyond the furthest bed edge of the recipes (20 + 14 = 34), so the bed does not cover
// ink.
bool isInk(int32_t x, int32_t y) {
    return x >= 40 && x < 160 && y >= 30 && y < 120 && (y % 12) < 3 && (x % 9) < 6;
}

bool isBed(const PageRecipe& recipe, int32_t x, int32_t y) {
    if (recipe.bedValue == 0) return false;
    // With bedLeft 12 the bed covers columns 0 to 11 in row 0 and 0 to 25 in row 149. The slant
    // applies even when bedLeft is 0, as long as bedValue is set.
    return x < recipe.bedLeft + y / 10 || (recipe.bedOther > 0 &&
                                           (y < recipe.bedOther || y >= kHeight - recipe.bedOther ||
                                            x >= kWidth - recipe.bedOther));
}

int32_t paperAt(const PageRecipe& recipe, int32_t x, int32_t y) {
    // Falls off smoothly with the larger distance from the center.
    const int32_t dx = std::abs(2 * x - kWidth) * 256 / kWidth;
    const int32_t dy = std::abs(2 * y - kHeight) * 256 / kHeight;
    // Distance runs from 0 at the center to 256 at column 0 or row 0, where the paper is exactly
    // paperEdge. The right and bottom edges stop slightly short: x = 199 gives 198 * 256 / 200 =
    // 253.
    const int32_t distance = std::max(dx, dy);
    // For 220 falling to 150, a distance of 128 gives 220 - 70 * 128 / 256 = 185. Division
    // truncates toward zero, so falling light does not drop below paperEdge.
    return recipe.paperCenter + (recipe.paperEdge - recipe.paperCenter) * distance / 256;
}

std::vector<uint8_t> drawPage(const PageRecipe& recipe) {
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            int32_t value = paperAt(recipe, x, y);
            if (recipe.text && isInk(x, y)) value = kInk;
            // Drawn last, so the bed would cover both paper and text where they overlap.
            if (isBed(recipe, x, y)) value = recipe.bedValue;
            bytes[size_t(y) * kWidth + x] = uint8_t(value);
        }
    }
    return bytes;
}

support::ImagePtr loadGray(const std::vector<uint8_t>& bytes, int32_t width, int32_t height,
                           PlaneForm form) {
    support::ImagePtr image = support::makeImage();
    // The stride equals the width: the rows are packed without padding, which is also how grayRows
    // reads them back.
    SetBitmap(image.get(), width, height, width, 1, bytes.data());
    EXPECT_TRUE(support::putInForm(*image, form));
    return image;
}

std::vector<uint8_t> grayRows(Pixwell* image, int32_t& width, int32_t& height) {
    // The size is asked from the image and written over the caller's variables, because RemoveBed
    // and CleanPage may have cropped the page.
    GetBitmapInfo(image, &width, &height);
    std::vector<uint8_t> rows(size_t(width) * height);
    GetBitmap(image, nullptr, nullptr, width, 1, rows.data());
    return rows;
}

class PaperForms : public testing::TestWithParam<PlaneForm> {};

struct LevelCase {
    const char* name;
    PageRecipe recipe;
    // A case without a bed has 0 for both limits, so it accepts no level but 0; a case with a bed
    // leaves room between the bed and the paper.
    int32_t lowest;   // the level found lies in lowest..highest
    int32_t highest;
};

TEST_P(PaperForms, BorderLevelSeparatesABedAndIsZeroForPaperAtTheEdge) {
    const LevelCase cases[] = {
        {"bed all around", {30, 12, 8, 200, 200, true}, 40, 150},
        {"bed on the left only", {30, 20, 0, 200, 200, true}, 40, 150},
        {"dim bed under dim paper", {15, 12, 8, 120, 120, true}, 20, 90},
        {"no bed", {}, 0, 0},
        {"no bed, no text", {0, 0, 0, 200, 200, false}, 0, 0},
        {"light falling off to a dark edge", {0, 0, 0, 210, 40, true}, 0, 0},
        {"light falling off to half", {0, 0, 0, 200, 100, true}, 0, 0},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        support::ImagePtr image = loadGray(drawPage(c.recipe), kWidth, kHeight, GetParam());
        // Starting at -1 makes an output that was not written fail the range checks below.
        int32_t level = -1;
        int32_t paper = -1;
        ASSERT_EQ(MeasureBorderLevel(image.get(), &level, &paper), 0);
        EXPECT_GE(level, c.lowest);
        EXPECT_LE(level, c.highest);
        // The paper is nowhere drawn darker than paperEdge, so a lower paper level would have been
        // taken from ink or bed.
        EXPECT_GE(paper, c.recipe.paperEdge);
    }
}

TEST_P(PaperForms, RemoveBedLeavesNoDarkEdgeAndEveryInkPixel) {
    const PageRecipe recipe{30, 12, 8, 200, 200, true};
    support::ImagePtr image = loadGray(drawPage(recipe), kWidth, kHeight, GetParam());
    int32_t level = 0;
    ASSERT_EQ(MeasureBorderLevel(image.get(), &level, nullptr), 0);
    ASSERT_EQ(RemoveBed(image.get(), level), 0);
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> rows = grayRows(image.get(), width, height);
    // The bed widened by one pixel: its 8 bottom, top and right lines and
    // one more are wholly bed; of the slanted left edge, the first 12
    // columns, one more where rows 9 and 10 meet, and the widening.
    EXPECT_EQ(height, kHeight - 18);
    // 200 - 23 = 177 columns stay, and 150 - 18 = 132 rows.
    // CleanPageReportsWhatItDidAndGivesAGrayPage relies on the same margins.
    EXPECT_EQ(width, kWidth - 9 - 14);
    int32_t inkLeft = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t value = rows[size_t(y) * width + x];
            if (value == kInk) {
                ++inkLeft;
            } else {
                // Cropping alone does not pass this: from row 30 on, the slanted bed reaches past
                // the 14 columns cut off, so that wedge has to be painted at least as light as the
                // paper.
                EXPECT_GE(value, 200) << x << "," << y;
            }
        }
    }
    int32_t inkDrawn = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) inkDrawn += isInk(x, y) ? 1 : 0;
    }
    // Equal counts show that neither the crop nor the widening of the bed took any ink.
    EXPECT_EQ(inkLeft, inkDrawn);
}

TEST_P(PaperForms, RemoveBedWithoutABedOrOnlyBedChangesNothing) {
    const std::vector<uint8_t> page = drawPage({});
    const std::vector<uint8_t> dark(size_t(kWidth) * kHeight, 10);
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        int32_t level;
        int32_t result;
    };
    // Level 50 lies below the ink's 60 as well as the paper, so no pixel counts as bed. A page
    // that is all bed gives 1 instead of 0 and is also left as it was.
    const Case cases[] = {{"level 0", page, 0, 0},
                          {"paper above the level everywhere", page, 50, 0},
                          {"all bed", dark, 100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::ImagePtr image = loadGray(c.bytes, kWidth, kHeight, GetParam());
        const support::Snapshot before(*image);
        EXPECT_EQ(RemoveBed(image.get(), c.level), c.result);
        EXPECT_EQ(support::Snapshot(*image), before);
    }
}

TEST_P(PaperForms, FlattenDividesByTheBackground) {
    // Even paper of 128 with one ink pixel of 64: the background is 128
    // everywhere, so paper becomes 255 and the ink (64 * 255 + 64) / 128.
    std::vector<uint8_t> bytes(64 * 48, 128);
    // Column 30, row 20. One dark pixel in a cell of 8 must not pull the background down from 128.
    bytes[20 * 64 + 30] = 64;
    support::ImagePtr image = loadGray(bytes, 64, 48, GetParam());
    ASSERT_EQ(FlattenBackground(image.get(), 8), 0);
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> rows = grayRows(image.get(), width, height);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], i == 20 * 64 + 30 ? 128 : 255) << i;
    }
}

TEST_P(PaperForms, FlattenMakesUnevenPaperWhiteAndKeepsInkDark) {
    const PageRecipe recipe{0, 0, 0, 220, 150, true};
    support::ImagePtr image = loadGray(drawPage(recipe), kWidth, kHeight, GetParam());
    // A cell of -1 is accepted here, while 0, 2, 12 and 256 are refused in
    // InvalidArgumentsChangeNothing.
    ASSERT_EQ(FlattenBackground(image.get(), -1), 0);
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> rows = grayRows(image.get(), width, height);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t value = rows[size_t(y) * width + x];
            if (isInk(x, y)) {
                // At the border of the text box the paper is still about 179, so ink of 60 comes
                // out near 60 * 255 / 179 = 85; 160 leaves a wide margin.
                EXPECT_LT(value, 160) << x << "," << y;
            } else {
                EXPECT_GE(value, 220) << x << "," << y;
            }
        }
    }
}

TEST_P(PaperForms, CleanPageReportsWhatItDidAndGivesAGrayPage) {
    const PageRecipe recipe{30, 12, 8, 170, 170, true};
    const std::vector<uint8_t> gray = drawPage(recipe);
    std::vector<uint8_t> color;
    // Three equal channels give a color page whose gray picture is `gray`, so results can be
    // compared with steps run on the gray page.
    for (uint8_t value : gray) color.insert(color.end(), {value, value, value});
    support::ImagePtr image = support::makeImage();
    SetBitmap(image.get(), kWidth, kHeight, kWidth * 3, 3, color.data());
    ASSERT_TRUE(support::putInForm(*image, GetParam()));
    // A second color copy for the run with skew, since the first CleanPage call changes its own
    // image.
    support::ImagePtr turned = support::makeImage();
    SetBitmap(turned.get(), kWidth, kHeight, kWidth * 3, 3, color.data());
    int32_t report[PIXWELL_CLEAN_REPORT_COUNT] = {};
    // Not 0, so the check for 0.0f below shows that CleanPage wrote the angle.
    float angle = 1.0f;
    ASSERT_EQ(CleanPage(image.get(), -1, 8, 0.0f, 0, report, &angle), 0);
    int32_t level = 0;
    support::ImagePtr reference = loadGray(gray, kWidth, kHeight, GetParam());
    // Must come before FlattenBackground changes `reference`, because the level belongs to the
    // page as drawn.
    MeasureBorderLevel(reference.get(), &level, nullptr);
    EXPECT_EQ(report[0], level);
    EXPECT_EQ(report[1], 1);
    EXPECT_EQ(report[2], kWidth - 23);
    EXPECT_EQ(report[3], kHeight - 18);
    EXPECT_EQ(report[4], 8);
    EXPECT_EQ(report[5], 0);
    EXPECT_EQ(report[6], 0);
    EXPECT_EQ(report[7], 170);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(image->channelCount, 1);
    // The same steps one by one give the same bits: the bed found on the
    // gray page (where RemoveBed paints, since the page has no white), the
    // light flattened with the bed still dark, then the bed painted.
    support::ImagePtr painted = loadGray(gray, kWidth, kHeight, GetParam());
    ASSERT_EQ(RemoveBed(painted.get(), level), 0);
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> bedRows = grayRows(painted.get(), width, height);
    FlattenBackground(reference.get(), 8);
    int32_t fullWidth = 0, fullHeight = 0;
    const std::vector<uint8_t> flat = grayRows(reference.get(), fullWidth, fullHeight);
    const int32_t left = 14;  // as RemoveBedLeavesNoDarkEdgeAndEveryInkPixel finds
    // 14 + 177 = 191 and 9 + 132 = 141, which leaves the 9 lines cut off at the right and at the
    // bottom.
    const int32_t top = 9;
    std::vector<uint8_t> expected(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Goes from the cropped page back to the full one: pixel (0, 0) is byte 9 * 200 + 14 =
            // 1814.
            const size_t source = size_t(y + top) * kWidth + x + left;
            // The drawn page is at most 170, so 255 in the page from RemoveBed marks a painted
            // pixel. Other pixels take their flattened value.
            const bool bed = bedRows[size_t(y) * width + x] == 255 && gray[source] != 255;
            expected[size_t(y) * width + x] = bed ? 255 : flat[source];
        }
    }
    EXPECT_EQ(grayRows(image.get(), width, height), expected);
    // With the skew: the measure of that page, and, the lines being level
    // to within 0.001 radian, the columns moved by the rule for such angles.
    SetBitmap(reference.get(), width, height, width, 1, expected.data());
    float measured = 0.0f;
    int32_t confidence = 0;
    // `reference` now holds the cleaned page, so this measures the same pixels CleanPage should
    // see when it looks for the skew.
    MeasureSkew(reference.get(), 0.2f, &measured, &confidence);
    ASSERT_EQ(CleanPage(turned.get(), -1, 8, 0.2f, 60, report, &angle), 0);
    EXPECT_EQ(angle, measured);
    EXPECT_EQ(report[5], confidence);
    // Above the 60 passed to CleanPage, so low confidence cannot be why the page was left
    // unturned.
    ASSERT_GT(confidence, 60);
    // The model below only shifts columns up or down, which stands for the turn only at such small
    // angles.
    ASSERT_LT(std::fabs(measured), 0.001f);
    EXPECT_EQ(report[6], measured != 0.0f ? 1 : 0);
    std::vector<uint8_t> sheared(expected.size());
    for (int32_t x = 0; x < width; ++x) {
        const double rows = double(measured) * (double(x) - width / 2.0);
        // Floor, not truncation, keeps the fraction from going negative. With an angle of 0.0008,
        // column 0 gives rows = -0.0708, base = -1 and fraction = 237: 19 parts of the row above
        // and 237 of the row itself.
        const double base = std::floor(rows);
        const int32_t fraction = int32_t((rows - base) * 256.0);
        for (int32_t y = 0; y < height; ++y) {
            auto at = [&](int64_t row) {
                // Rows beyond the page count as white, so the first and last rows blend with 255.
                return row < 0 || row >= height ? 255 : int32_t(expected[size_t(row) * width + x]);
            };
            const int64_t from = y + int64_t(base);
            // The weights add up to 256 and 128 rounds to nearest. An angle of 0 gives back the
            // same pixel, so the comparison holds whether or not report[6] is set.
            sheared[size_t(y) * width + x] =
                uint8_t((at(from) * (256 - fraction) + at(from + 1) * fraction + 128) >> 8);
        }
    }
    EXPECT_EQ(grayRows(turned.get(), width, height), sheared);
}

// Runs each PaperForms test once per storage form. GoogleTest puts the returned name into the test
// name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Forms, PaperForms, support::kAllForms,
                         [](const auto& info) { return support::formName(info.param); });

TEST(Paper, InvalidArgumentsChangeNothing) {
    support::ImagePtr empty = support::makeImage();
    support::ImagePtr page = loadGray(drawPage({}), kWidth, kHeight, PlaneForm::narrow);
    struct Case {
        const char* name;
        std::function<int32_t(Pixwell*)> call;
    };
    // The lambdas hold it by reference, so it has to outlive `cases`. Its contents are not
    // checked.
    int32_t report[PIXWELL_CLEAN_REPORT_COUNT];
    const Case cases[] = {
        {"level below 0", [](Pixwell* i) { return RemoveBed(i, -1); }},
        {"level above 255", [](Pixwell* i) { return RemoveBed(i, 256); }},
        {"cell not a power of two", [](Pixwell* i) { return FlattenBackground(i, 12); }},
        {"cell 0", [](Pixwell* i) { return FlattenBackground(i, 0); }},
        {"cell 2", [](Pixwell* i) { return FlattenBackground(i, 2); }},
        {"cell 256", [](Pixwell* i) { return FlattenBackground(i, 256); }},
        {"border level -2", [&](Pixwell* i) { return CleanPage(i, -2, -1, 0.2f, 0, report, nullptr); }},
        {"cell 6", [&](Pixwell* i) { return CleanPage(i, -1, 6, 0.2f, 0, report, nullptr); }},
        {"angle above 45deg", [&](Pixwell* i) { return CleanPage(i, -1, -1, 0.8f, 0, report, nullptr); }},
        {"negative angle", [&](Pixwell* i) { return CleanPage(i, -1, -1, -0.1f, 0, report, nullptr); }},
        {"confidence 1001", [&](Pixwell* i) { return CleanPage(i, -1, -1, 0.2f, 1001, report, nullptr); }},
    };
    // One page serves all cases, which works because each must leave it unchanged. In each call
    // one argument is out of range and the others are acceptable, so the refusal can be put down
    // to that one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const support::Snapshot before(*page);
        EXPECT_EQ(c.call(page.get()), E_INVALIDARG);
        EXPECT_EQ(support::Snapshot(*page), before);
    }
    EXPECT_EQ(MeasureBorderLevel(nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(MeasureBorderLevel(empty.get(), nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(RemoveBed(empty.get(), 10), E_INVALIDARG);
    EXPECT_EQ(FlattenBackground(empty.get(), 8), E_INVALIDARG);
    EXPECT_EQ(CleanPage(empty.get(), -1, -1, 0.2f, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(CleanPage(nullptr, -1, -1, 0.2f, 0, nullptr, nullptr), E_INVALIDARG);
}

TEST(Paper, FailedAllocationsLeaveTheObjectAsItWas) {
    // The bed of 30 lies under the level 100 given to RemoveBed and the paper of 200 above it, so
    // the call has real work that can fail midway.
    const std::vector<uint8_t> page = drawPage({30, 12, 8, 200, 200, true});
    struct Case {
        const char* name;
        std::function<int32_t(Pixwell*)> call;
    };
    const Case cases[] = {
        {"MeasureBorderLevel", [](Pixwell* i) { int32_t l; return MeasureBorderLevel(i, &l, nullptr); }},
        {"RemoveBed", [](Pixwell* i) { return RemoveBed(i, 100); }},
        {"FlattenBackground", [](Pixwell* i) { return FlattenBackground(i, 16); }},
        {"CleanPage", [](Pixwell* i) {
             int32_t report[PIXWELL_CLEAN_REPORT_COUNT];
             return CleanPage(i, -1, -1, 0.2f, 0, report, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the failure one allocation further each round until the call gets through. A call
        // making three allocations fails in rounds 1 to 3, then must return 0 in round 4.
        for (uint64_t failing = 1;; ++failing) {
            // A fresh image, loaded before the countdown is set, so that its own allocations are
            // not counted.
            support::ImagePtr image = loadGray(page, kWidth, kHeight, PlaneForm::narrow);
            const support::Snapshot before(*image);
            pixwell::setAllocationFailureCountdown(failing);
            const int32_t result = c.call(image.get());
            // Switched off before anything else runs, or the snapshot and the messages of the
            // checks could hit the failure.
            pixwell::setAllocationFailureCountdown(0);
            if (result != E_OUTOFMEMORY) {
                EXPECT_EQ(result, 0);
                break;
            }
            EXPECT_EQ(support::Snapshot(*image), before) << "allocation " << failing;
        }
    }
}

}  // namespace
