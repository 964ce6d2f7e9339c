// MeasureOrientation through the public header: the quarter turn that makes
// a page of text upright, the confidence, silence on pages without text,
// and the failures.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "support/drawing.h"
#include "support/image_ptr.h"

namespace {

struct Page {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> gray;

    uint8_t& at(int32_t x, int32_t y) { return gray[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int32_t x, int32_t y) const {
        return gray[static_cast<size_t>(y) * width + x];
    }
};

using support::nextRandom;

void fill(Page& page, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t level) {
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) page.at(x, y) = level;
    }
}

// Upright lines of letter-like glyphs: an x-height body of two stems and
// two bars (an o); a third of the letters with one stem rising above the body, a tenth
// with one reaching below it, as Latin text has.
// With `ragged`, each line ends short of the right margin by a random
// amount, as unjustified text does.
Page textPage(int32_t width, int32_t height, uint32_t seed, int32_t lineCount = 0,
              bool ragged = false) {
    Page page{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 240)};
    uint32_t state = seed;
    constexpr int32_t kX = 10;       // x-height
    constexpr int32_t kExtend = 7;   // ascender and descender length
    constexpr int32_t kPitch = 34;   // baseline to baseline
    int32_t lines = 0;
    for (int32_t base = height / 10 + kX + kExtend; base + kExtend < height * 9 / 10;
         base += kPitch) {
        if (lineCount > 0 && lines++ == lineCount) break;
        int32_t x = width / 10;
        const int32_t end =
            width * 9 / 10 -
            (ragged ? static_cast<int32_t>(nextRandom(state) % static_cast<uint32_t>(width / 2))
                    : 0);
        while (x + 10 < end) {
            const int32_t letters = 2 + static_cast<int32_t>(nextRandom(state) % 6);
            for (int32_t i = 0; i < letters && x + 10 < end; ++i) {
                const uint32_t kind = nextRandom(state) % 30;
                const int32_t top = base - kX - (kind < 10 ? kExtend : 0);
                const int32_t bottom = base + (kind >= 27 ? kExtend : 0);
                // The extended stem on either side (b and d, p and q).
                const int32_t stem = nextRandom(state) % 2 == 0 ? x : x + 6;
                const int32_t other = stem == x ? x + 6 : x;
                fill(page, stem, top, stem + 2, bottom, 30);
                fill(page, other, base - kX, other + 2, base, 30);
                fill(page, x, base - kX, x + 8, base - kX + 2, 30);
                fill(page, x, base - 2, x + 8, base, 30);
                x += 10;
            }
            x += 8;  // the space between words
        }
    }
    return page;
}

// Clockwise by `degrees` (a multiple of 90), exactly.
Page turned(const Page& page, int32_t degrees) {
    const bool quarter = degrees == 90 || degrees == 270;
    Page out{quarter ? page.height : page.width, quarter ? page.width : page.height,
             std::vector<uint8_t>(page.gray.size())};
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            const uint8_t value = page.at(x, y);
            switch (degrees) {
                case 90: out.at(page.height - 1 - y, x) = value; break;
                case 180: out.at(page.width - 1 - x, page.height - 1 - y) = value; break;
                case 270: out.at(y, page.width - 1 - x) = value; break;
                default: out.at(x, y) = value; break;
            }
        }
    }
    return out;
}

support::ImagePtr load(const Page& page, int32_t channels = 1) {
    support::ImagePtr image = support::makeImage();
    std::vector<uint8_t> pixels(page.gray.size() * channels);
    for (size_t i = 0; i < page.gray.size(); ++i) {
        for (int32_t c = 0; c < channels; ++c) pixels[i * channels + c] = page.gray[i];
    }
    SetBitmap(image.get(), page.width, page.height, page.width * channels, channels,
              pixels.data());
    return image;
}

struct Orientation {
    int32_t result;
    int32_t turn;
    int32_t confidence;
};

Orientation measure(Pixwell* image) {
    Orientation orientation{0, -99, -99};
    orientation.result = MeasureOrientation(image, &orientation.turn, &orientation.confidence);
    return orientation;
}

TEST(MeasureOrientation, FindsTheClockwiseTurnThatMakesThePageUpright) {
    struct Case {
        int32_t pageTurn;  // how the upright page was turned, clockwise
        int32_t answer;    // the turn that undoes it
    };
    const Page upright = textPage(900, 1200, 7);
    for (const Case c : {Case{0, 0}, Case{90, 270}, Case{180, 180}, Case{270, 90}}) {
        SCOPED_TRACE(c.pageTurn);
        for (const int32_t channels : {1, 3}) {
            support::ImagePtr image = load(turned(upright, c.pageTurn), channels);
            const Orientation orientation = measure(image.get());
            ASSERT_EQ(orientation.result, 0);
            EXPECT_EQ(orientation.turn, c.answer);
            EXPECT_GE(orientation.confidence, 500);
            EXPECT_LE(orientation.confidence, 1000);
        }
    }
}

// Mirrored left to right: the lines of a ragged page then end together and
// start apart, while every letter keeps its extenders.
Page mirrored(const Page& page) {
    Page out = page;
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) out.at(page.width - 1 - x, y) = page.at(x, y);
    }
    return out;
}

TEST(MeasureOrientation, TheSideWhereLinesStartTogetherCounts) {
    // Few short lines: the extenders alone leave room in the confidence.
    const Page leftAligned = textPage(1100, 1500, 21, 9, true);
    const Page rightAligned = mirrored(leftAligned);
    for (const int32_t pageTurn : {0, 90, 180, 270}) {
        SCOPED_TRACE(pageTurn);
        support::ImagePtr left = load(turned(leftAligned, pageTurn));
        support::ImagePtr right = load(turned(rightAligned, pageTurn));
        const Orientation starts = measure(left.get());
        const Orientation ends = measure(right.get());
        EXPECT_EQ(starts.turn, (360 - pageTurn) % 360);
        EXPECT_GT(starts.confidence, ends.confidence);
        EXPECT_TRUE(ends.confidence == 0 || ends.turn == starts.turn);
    }
}

TEST(MeasureOrientation, TurningByTheAnswerGivesAnUprightPage) {
    const Page page = turned(textPage(1000, 700, 3), 90);
    support::ImagePtr image = load(page);
    const Orientation first = measure(image.get());
    ASSERT_EQ(first.result, 0);
    support::ImagePtr again = load(turned(page, first.turn));
    const Orientation second = measure(again.get());
    EXPECT_EQ(second.turn, 0);
    EXPECT_GT(second.confidence, 0);
}

TEST(MeasureOrientation, SaysNothingWithoutText) {
    Page blank{800, 1000, std::vector<uint8_t>(800 * 1000, 236)};
    // A photo-like page: broad patches of many levels, with grain.
    Page photo = blank;
    uint32_t state = 11;
    for (int32_t y = 0; y < photo.height; ++y) {
        for (int32_t x = 0; x < photo.width; ++x) {
            const int32_t patch = ((x / 150) * 7 + (y / 130) * 13) % 9;
            photo.at(x, y) = static_cast<uint8_t>(30 + patch * 24 + nextRandom(state) % 9);
        }
    }
    Page small = textPage(200, 200, 5, 2);  // a few letters: too little text
    Page tiny{10, 600, std::vector<uint8_t>(10 * 600, 20)};
    for (const Page* page : {&blank, &photo, &small, &tiny}) {
        SCOPED_TRACE(page->width);
        support::ImagePtr image = load(*page);
        const Orientation orientation = measure(image.get());
        ASSERT_EQ(orientation.result, 0);
        EXPECT_EQ(orientation.turn, 0);
        EXPECT_EQ(orientation.confidence, 0);
    }
}

TEST(MeasureOrientation, TakesNullOutputsAndLeavesThePictureAsItWas) {
    const Page page = turned(textPage(700, 900, 9), 180);
    support::ImagePtr image = load(page);
    EXPECT_EQ(MeasureOrientation(image.get(), nullptr, nullptr), 0);
    int32_t turn = -1;
    EXPECT_EQ(MeasureOrientation(image.get(), &turn, nullptr), 0);
    EXPECT_EQ(turn, 180);
    std::vector<uint8_t> rows(page.gray.size());
    GetBitmap(image.get(), nullptr, nullptr, page.width, 1, rows.data());
    EXPECT_EQ(rows, page.gray);
}

TEST(MeasureOrientation, RefusesAnObjectWithoutAPicture) {
    support::ImagePtr image = support::makeImage();
    int32_t turn = -1;
    int32_t confidence = -1;
    EXPECT_EQ(MeasureOrientation(image.get(), &turn, &confidence), E_INVALIDARG);
    EXPECT_EQ(turn, -1);
    EXPECT_EQ(confidence, -1);
}

TEST(MeasureOrientation, ReportsMemoryThatRunsOutAndStoresNothing) {
    support::ImagePtr image = load(textPage(600, 800, 4));
    const Orientation expected = measure(image.get());
    for (uint64_t countdown = 1; countdown <= 5; ++countdown) {
        SCOPED_TRACE(countdown);
        int32_t turn = -1;
        int32_t confidence = -1;
        pixwell::setAllocationFailureCountdown(countdown);
        const int32_t result = MeasureOrientation(image.get(), &turn, &confidence);
        pixwell::setAllocationFailureCountdown(0);
        if (result == 0) {
            EXPECT_EQ(turn, expected.turn);
            EXPECT_EQ(confidence, expected.confidence);
        } else {
            EXPECT_EQ(result, E_OUTOFMEMORY);
            EXPECT_EQ(turn, -1);
            EXPECT_EQ(confidence, -1);
        }
    }
    EXPECT_EQ(measure(image.get()).turn, expected.turn);
}

}  // namespace
