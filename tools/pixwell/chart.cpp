/*
 * Paints a fixed test picture in memory, with smooth ramps, fine line patterns, small text and a
 * rotated rectangle inside a black margin. drawChart allocates a zeroed pixel buffer and hands the
 * same Chart to four section painters. Their areas touch but do not overlap, so the sections may
 * run in any order, while inside a section the background must go down before the detail.
 * Everything after the zero fill reaches the buffer through setPixel, which clips to the chart and
 * sets the byte order.
 */
#include "chart.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "bmp_file.h"

namespace pixwell_cli {

namespace {

constexpr int32_t kWidth = 512;
// The sections' fixed sizes add up to this height: 24 margin + 64 ramps + 112 gratings + 160 text
// + 24 margin = 384. Changing one of them means moving the sections below it.
constexpr int32_t kHeight = 384;
constexpr int32_t kMargin = 24;

// Held red first, unlike the stored pixels; setPixel does the swap.
struct Color {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

struct Glyph {
    char character;
    // For example 0x0E is 01110, which inks the three middle columns.
    uint8_t rows[7];  // five columns, the leftmost in bit 4
};

const Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
};

// Row 0 is the top of the picture. Points outside the chart are dropped silently, so callers need
// not clip.
void setPixel(Chart& chart, int32_t x, int32_t y, Color color) {
    if (x < 0 || y < 0 || x >= chart.width || y >= chart.height) return;
    uint8_t* pixel = chart.bgrRows.data() + y * chart.stride + 3 * x;
    pixel[0] = color.blue;
    pixel[1] = color.green;
    pixel[2] = color.red;
}

void fillRect(Chart& chart, int32_t left, int32_t top, int32_t width, int32_t height,
              Color color) {
    for (int32_t y = top; y < top + height; ++y) {
        for (int32_t x = left; x < left + width; ++x) setPixel(chart, x, y, color);
    }
}

const Glyph* findGlyph(char character) {
    for (const Glyph& glyph : kFont) {
        if (glyph.character == character) return &glyph;
    }
    return nullptr;  // a space, or anything the font lacks
}

void drawText(Chart& chart, int32_t left, int32_t top, int32_t size, const char* text,
              Color color) {
    for (int32_t index = 0; text[index] != '\0'; ++index) {
        const Glyph* glyph = findGlyph(text[index]);
        if (glyph == nullptr) continue;
        // A cell is six columns wide, five for the glyph and one for the gap. The position comes
        // from the index, so a skipped character still leaves an empty cell.
        const int32_t glyphLeft = left + index * 6 * size;
        for (int32_t row = 0; row < 7; ++row) {
            for (int32_t column = 0; column < 5; ++column) {
                // 0x10 is the leftmost column's bit, and the shift moves the test rightward.
                if (glyph->rows[row] & (0x10 >> column)) {
                    fillRect(chart, glyphLeft + column * size, top + row * size, size, size,
                             color);
                }
            }
        }
    }
}

Color hueColor(double hue) {  // hue in [0, 1)
    const double sector = hue * 6.0;
    const int index = static_cast<int>(sector) % 6;
    const double rise = sector - std::floor(sector);
    const uint8_t up = static_cast<uint8_t>(255.0 * rise);
    const uint8_t down = static_cast<uint8_t>(255.0 * (1.0 - rise));
    switch (index) {
        case 0: return {255, up, 0};
        case 1: return {down, 255, 0};
        case 2: return {0, 255, up};
        case 3: return {0, down, 255};
        case 4: return {up, 0, 255};
        default: return {255, 0, down};
    }
}

void drawGradients(Chart& chart) {
    const int32_t span = kWidth - 2 * kMargin;
    for (int32_t x = 0; x < span; ++x) {
        // The gray ramp starts above black so that the margin stays the
        // only black border.
        const uint8_t level = static_cast<uint8_t>(24 + (255 - 24) * x / (span - 1));
        fillRect(chart, kMargin + x, kMargin, 1, 32, {level, level, level});
        // Dividing by span rather than span - 1 keeps the hue below 1, so the last column stops
        // just short of returning to red.
        fillRect(chart, kMargin + x, kMargin + 32, 1, 32, hueColor(double(x) / span));
    }
}

void drawGratings(Chart& chart) {
    const Color white{255, 255, 255};
    const Color black{0, 0, 0};
    const int32_t top = kMargin + 64;
    fillRect(chart, kMargin, top, kWidth - 2 * kMargin, 112, white);
    for (int32_t block = 0; block < 3; ++block) {
        // Periods of 2, 3 and 4 pixels, each with one black pixel per line.
        const int32_t period = block + 2;
        for (int32_t offset = 0; offset < 40; offset += period) {
            // Vertical lines, then the same periods as horizontal lines.
            fillRect(chart, kMargin + 8 + block * 40 + offset, top + 8, 1, 96, black);
            // Offsets run to 39 but a block here is 32 rows high, so they are scaled: 39 becomes
            // row 31, and three blocks fill the same 96 rows as the vertical lines.
            fillRect(chart, kMargin + 136, top + 8 + block * 32 + offset * 32 / 40, 120, 1, black);
        }
    }
    // A sunburst: wedges that get finer than a pixel towards the center.
    const double centerX = kMargin + 344;
    const double centerY = top + 56;
    for (int32_t y = top + 4; y < top + 108; ++y) {
        for (int32_t x = kMargin + 292; x < kMargin + 396; ++x) {
            const double dx = x - centerX;
            const double dy = y - centerY;
            // Outside the 50-pixel radius the white background stays.
            if (dx * dx + dy * dy > 50.0 * 50.0) continue;
            // Maps the angle from -pi..pi to 0..1.
            const double turn = (std::atan2(dy, dx) + std::numbers::pi) / (2.0 * std::numbers::pi);
            // 48 wedges alternate black and white. A turn of exactly 1 gives wedge 48, which is
            // even and so matches wedge 0 across the seam. A wedge is about 0.13 times the radius
            // wide, under one pixel within roughly 7 pixels of the center.
            setPixel(chart, x, y, static_cast<int>(turn * 48.0) % 2 == 0 ? black : white);
        }
    }
}

void drawTextBlock(Chart& chart) {
    const int32_t top = kMargin + 176;
    fillRect(chart, kMargin, top, 232, 160, {236, 232, 220});
    const Color ink{20, 20, 40};
    drawText(chart, kMargin + 8, top + 8, 2, "PIXWELL", {160, 20, 20});
    // Only capitals, digits and spaces, since the font has no other glyphs. The longest line, 21
    // characters, takes 126 of the panel's 232 pixels.
    const char* lines[] = {"THE QUICK BROWN FOX",   "JUMPS OVER THE LAZY", "DOG 0123456789",
                           "SHARPEN TRIM RESAMPLE", "GRAY AND BILEVEL",    "ROWS OF SMALL TEXT",
                           "LIKE A SCANNED PAGE",   "ABCDEFGHIJKLMNOPQRS", "TUVWXYZ 9876543210"};
    int32_t y = top + 30;
    for (const char* line : lines) {
        drawText(chart, kMargin + 8, y, 1, line, ink);
        // Seven rows of glyph and six of spacing; the ninth line ends 141 rows into the 160-row
        // panel.
        y += 13;
    }
}

void drawTiltedRectangle(Chart& chart) {
    const int32_t left = kMargin + 232;
    const int32_t top = kMargin + 176;
    const int32_t right = kWidth - kMargin;
    const int32_t bottom = kHeight - kMargin;
    for (int32_t y = top; y < bottom; ++y) {
        // Runs from 60 at the top to 179 in the last row.
        const uint8_t level = static_cast<uint8_t>(60 + 120 * (y - top) / (bottom - top));
        fillRect(chart, left, y, right - left, 1, {uint8_t(level / 3), uint8_t(level / 2), level});
    }
    const double tilt = kChartTiltDegrees * std::numbers::pi / 180.0;
    const double cosine = std::cos(tilt);
    const double sine = std::sin(tilt);
    const double centerX = (left + right) / 2.0;
    const double centerY = (top + bottom) / 2.0;
    // Visits every panel pixel and rotates it back into the rectangle's axes, instead of rotating
    // the rectangle's points forward, which could leave holes.
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            // The pixel in the rectangle's own axes; with rows counted
            // downward a positive tilt turns it clockwise on screen.
            const double along = (x - centerX) * cosine + (y - centerY) * sine;
            const double across = -(x - centerX) * sine + (y - centerY) * cosine;
            // Half sizes, so the rectangle is 160 by 88 with a border 4 pixels wide.
            if (std::fabs(along) > 80.0 || std::fabs(across) > 44.0) continue;
            const bool border = std::fabs(along) > 76.0 || std::fabs(across) > 40.0;
            // floor is needed left of the center: along = -3 gives stripe -1, an odd one. Plain
            // truncation would give 0 on both sides and make the middle stripe twice as wide.
            const bool stripe = static_cast<int>(std::floor(along / 6.0)) % 2 == 0;
            const Color color = border   ? Color{250, 250, 250}
                                  : stripe ? Color{230, 140, 40}
                                           : Color{250, 200, 90};
            setPixel(chart, x, y, color);
        }
    }
}

}  // namespace

Chart drawChart() {
    Chart chart{kWidth, kHeight, paddedRowLength(int64_t{kWidth} * 3), {}};
    // Must come before any drawing, because setPixel checks coordinates against the chart's size
    // and not against the buffer's.
    chart.bgrRows.assign(static_cast<size_t>(chart.stride * kHeight), 0);  // black margin
    drawGradients(chart);
    drawGratings(chart);
    drawTextBlock(chart);
    drawTiltedRectangle(chart);
    return chart;
}

}  // namespace pixwell_cli
