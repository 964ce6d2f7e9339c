// A deterministic scanned page. Sizes of print follow the resolution, so a
// 600-dpi page holds the same text as a 300-dpi one at twice the pixels.
#include <cstddef>
#include <string>

#include "pipeline.h"

namespace bench::pipeline {
namespace {

// The result depends on the arguments alone, so a page can be rebuilt byte for byte. Unsigned
// products wrap by definition. Each use passes its own salt (1 word lengths, 2 glyph shapes, 3
// grain, 4 bed noise), which keeps the patterns at one coordinate from repeating each other.
uint32_t mix(uint32_t a, uint32_t b, uint32_t salt) {
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return h;
}

// Where the sheet, the text block and the photograph lie, in pixels.
struct Layout {
    // Left and top are inside the rectangle, right and bottom just past it, here and in the two
    // rectangles below.
    int32_t sheetLeft, sheetTop, sheetRight, sheetBottom;  // black outside
    int32_t textLeft, textTop, textRight, textBottom;
    int32_t photoLeft, photoTop, photoRight, photoBottom;
    int32_t linePitch, xHeight, glyphWidth;
};

Layout layoutOf(int32_t width, int32_t height, int32_t dpi) {
    Layout l;
    // The scanner's bed shows around the sheet, unevenly.
    l.sheetLeft = width * 12 / 1000;
    l.sheetRight = width - width * 20 / 1000;
    l.sheetTop = height * 8 / 1000;
    l.sheetBottom = height - height * 15 / 1000;
    // On a page too small for its margins, left passes right or top passes bottom, and inked then
    // finds no text.
    l.textLeft = l.sheetLeft + dpi;  // one-inch margins
    l.textRight = l.sheetRight - dpi;
    l.textTop = l.sheetTop + dpi;
    l.textBottom = l.sheetBottom - dpi;
    l.photoLeft = width * 15 / 100;
    l.photoRight = width * 55 / 100;
    l.photoTop = height * 45 / 100;
    l.photoBottom = height * 65 / 100;
    // At 300 dpi these three come to 51, 27 and 18 pixels. inked divides by them, so none may
    // truncate to zero; glyphWidth is the last to reach 1, at 17 dpi.
    l.linePitch = dpi * 17 / 100;  // 12-point lines
    l.xHeight = dpi * 9 / 100;
    l.glyphWidth = dpi * 6 / 100;
    return l;
}

// Ink of the text at (x, y): words of glyphs made of 3 x 3 strokes, lines in
// paragraphs of nine.
bool inked(const Layout& l, int32_t x, int32_t y) {
    if (x < l.textLeft || x >= l.textRight || y < l.textTop || y >= l.textBottom) {
        return false;
    }
    const int32_t line = (y - l.textTop) / l.linePitch;
    const int32_t inLine = (y - l.textTop) % l.linePitch;
    // The tenth line of each group is the paragraph gap, and the rows below xHeight are the space
    // between lines.
    if (line % 10 == 9 || inLine >= l.xHeight) {
        return false;
    }
    const int32_t glyph = (x - l.textLeft) / l.glyphWidth;
    // Each word owns seven glyph slots and fills the first 3 to 6. With word % 4 equal to 1, slots
    // 0 to 3 carry glyphs and 4 to 6 stay blank.
    const uint32_t word = mix(static_cast<uint32_t>(glyph / 7), static_cast<uint32_t>(line), 1);
    if (static_cast<uint32_t>(glyph % 7) >= 3 + word % 4) {
        return false;  // the space after a word of 3 to 6 glyphs
    }
    const uint32_t shape = mix(static_cast<uint32_t>(glyph), static_cast<uint32_t>(line), 2);
    // Scales the offset within the glyph to a column 0 to 2: at width 18, offset 11 gives 33 / 18
    // = 1. With row 2 that tests bit 2 * 3 + 1 = 7 of shape.
    const int32_t strokeX = (x - l.textLeft) % l.glyphWidth * 3 / l.glyphWidth;
    const int32_t strokeY = inLine * 3 / l.xHeight;
    return ((shape >> (strokeY * 3 + strokeX)) & 1) != 0;
}

// The floor is 1, not 0, so no sheet pixel equals the zero fill around the sheet.
uint8_t clampByte(int32_t value) {
    return static_cast<uint8_t>(value < 1 ? 1 : value > 255 ? 255 : value);
}

}  // namespace

Picture scannedPage(int32_t width, int32_t height, int32_t channels, int32_t dpi) {
    const Layout l = layoutOf(width, height, dpi);
    Picture page;
    page.width = width;
    page.height = height;
    page.channels = channels;
    page.stride = width * channels;
    // The zero fill is the black bed; the loops below write only inside the sheet.
    page.bytes.assign(static_cast<size_t>(page.stride) * height, 0);
    for (int32_t y = l.sheetTop; y < l.sheetBottom; ++y) {
        uint8_t* row = page.bytes.data() + static_cast<size_t>(y) * page.stride;
        const int32_t shading = 12 * y / height;
        for (int32_t x = l.sheetLeft; x < l.sheetRight; ++x) {
            const uint32_t grain = mix(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 3);
            const bool photo = x >= l.photoLeft && x < l.photoRight && y >= l.photoTop &&
                               y < l.photoBottom;
            int32_t value;
            if (photo) {
                // Rises from 50 to 199 left to right and loses up to 59 downwards; the middle is
                // about 50 + 75 - 30 = 95.
                value = 50 + 150 * (x - l.photoLeft) / (l.photoRight - l.photoLeft) -
                        60 * (y - l.photoTop) / (l.photoBottom - l.photoTop);
            } else {
                value = (inked(l, x, y) ? 40 : 236) - shading;
            }
            value += static_cast<int32_t>(grain & 15) - 8;
            for (int32_t c = 0; c < channels; ++c) {
                // Paper a little warm, the photograph colored.
                const int32_t photoTint =
                    static_cast<int32_t>((grain >> (4 + 4 * c)) & 31) - 16 + 30 * (c - 1);
                // Paper gets -2, 0 and 2 on channels 0 to 2; a one-channel page gets only the
                // first.
                const int32_t tint = photo ? photoTint : 2 * c - 2;
                row[x * channels + c] = clampByte(value + tint);
            }
        }
    }
    return page;
}

Picture scannedPage(int32_t width, int32_t height, int32_t channels, int32_t dpi,
                    ScanKind kind) {
    Picture page = scannedPage(width, height, channels, dpi);
    if (kind == ScanKind::clean) {
        return page;
    }
    // The same arguments give the same layout, so the loop skips exactly the sheet and its pixels
    // match the clean page's.
    const Layout l = layoutOf(width, height, dpi);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = page.bytes.data() + static_cast<size_t>(y) * page.stride;
        const bool sheetRow = y >= l.sheetTop && y < l.sheetBottom;
        for (int32_t x = 0; x < width; ++x) {
            if (sheetRow && x >= l.sheetLeft && x < l.sheetRight) {
                continue;
            }
            const uint32_t noise = mix(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 4);
            for (int32_t c = 0; c < channels; ++c) {
                // Five separate bits per channel, 0 to 31. The noisy edge becomes 246 to 255 (31
                // gives 247) and the dark bed 8 to 39, so neither needs clamping.
                const uint32_t grain = (noise >> (5 * c)) & 31;
                row[x * channels + c] = static_cast<uint8_t>(
                    kind == ScanKind::noisyEdge ? 246 + (grain % 10) : 8 + grain);
            }
        }
    }
    return page;
}

const char* scanKindName(ScanKind kind) {
    switch (kind) {
        case ScanKind::noisyEdge: return "noisy edge";
        case ScanKind::darkBed: return "dark bed";
        default: return "clean";
    }
}

// Accepts the spaced name or its hyphenated form, which fits in one command-line argument. The
// match is exact, and kind is left untouched when nothing matches.
bool scanKindNamed(const std::string& name, ScanKind& kind) {
    for (const ScanKind candidate : {ScanKind::clean, ScanKind::noisyEdge, ScanKind::darkBed}) {
        std::string spelled = scanKindName(candidate);
        for (char& c : spelled) {
            c = c == ' ' ? '-' : c;
        }
        if (name == spelled || name == scanKindName(candidate)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace bench::pipeline
