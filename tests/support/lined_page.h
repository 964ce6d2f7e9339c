// Pages of text lines for the skew and margin code, drawn by the suites,
// the host scenario and the fuzz targets alike (no GoogleTest here): light
// paper, dark lines falling `rise` rows every `run` columns, broken into
// words, in a text area, inside a dark frame, with noise. Integer arithmetic
// only, so every target draws the same page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace support {

struct LinedPage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 1;  // every byte of a pixel takes its value
    int64_t stride = 0;         // bytes from row to row; 0: width * bytesPerPixel

    // The lines: pixel (x, y) lies at `position` y * run - (x - centerColumn)
    // * rise - firstRow * run, on line row position / run (toward zero); ink
    // where that row modulo `pitch` is below `thickness`.
    int32_t rise = 0;
    int32_t run = 1000;
    int32_t centerColumn = 0;
    int32_t firstRow = 0;
    int32_t pitch = 24;
    int32_t thickness = 8;

    // Where lines are drawn: positions strictly between the two, columns
    // from textLeft up to textRight, in words of wordColumns columns of
    // which every wordGroup-th is a gap.
    int64_t firstPosition = std::numeric_limits<int64_t>::min();
    int64_t lastPosition = std::numeric_limits<int64_t>::max();
    int32_t textLeft = 0;
    int32_t textRight = std::numeric_limits<int32_t>::max();
    int32_t wordColumns = 13;
    int32_t wordGroup = 4;

    // The frame's width on each side, drawn over the lines.
    int32_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;

    int32_t paper = 235;
    int32_t ink = 20;
    int32_t frame = 10;
    // Noise: 0 for none; else the seed of a xorshift that adds -16..15 to
    // every pixel. Byte c of a pixel takes its value plus c * channelStep.
    uint32_t noiseSeed = 0;
    int32_t channelStep = 0;

    int64_t rowStride() const {
        return stride != 0 ? stride : int64_t{width} * bytesPerPixel;
    }
    // The bytes the rows take: the last row ends at its last pixel.
    size_t length() const {
        return height == 0 ? 0
                           : static_cast<size_t>(rowStride() * (height - 1) +
                                                 int64_t{width} * bytesPerPixel);
    }
};

// Draws the page into `rows` (length() bytes), row 0 first; bytes between
// rows are left as they are.
inline void drawLinedPage(const LinedPage& page, uint8_t* rows) {
    uint32_t noise = page.noiseSeed | 1u;
    for (int32_t y = 0; y < page.height; ++y) {
        uint8_t* row = rows + page.rowStride() * y;
        for (int32_t x = 0; x < page.width; ++x) {
            const int64_t position = int64_t{y} * page.run -
                                     int64_t{x - page.centerColumn} * page.rise -
                                     int64_t{page.firstRow} * page.run;
            const int64_t lineRow = position / page.run;
            const int64_t phase = (lineRow % page.pitch + page.pitch) % page.pitch;
            const bool inText = x >= page.textLeft && x < page.textRight &&
                                (x / page.wordColumns) % page.wordGroup != page.wordGroup - 1 &&
                                position > page.firstPosition && position < page.lastPosition;
            const bool inFrame = x < page.frameLeft || y < page.frameTop ||
                                 x >= page.width - page.frameRight ||
                                 y >= page.height - page.frameBottom;
            int32_t value = inFrame                              ? page.frame
                            : inText && phase < page.thickness ? page.ink
                                                                 : page.paper;
            if (page.noiseSeed != 0) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                value += static_cast<int32_t>(noise >> 27) - 16;
            }
            for (int32_t c = 0; c < page.bytesPerPixel; ++c) {
                row[int64_t{x} * page.bytesPerPixel + c] =
                    static_cast<uint8_t>(value + c * page.channelStep);
            }
        }
    }
}

inline std::vector<uint8_t> linedPageRows(const LinedPage& page) {
    std::vector<uint8_t> rows(page.length());
    drawLinedPage(page, rows.data());
    return rows;
}

}  // namespace support
