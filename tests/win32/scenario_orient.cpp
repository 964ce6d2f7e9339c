// The orientation steps of the fixed scenario: pages of letter-like glyphs
// turned by each quarter, in one and three channels, with a dark border,
// ruled, noisy, and without text; every result code, turn and confidence
// is observed. Pictures come from integer arithmetic only, so every target
// draws the same ones.
#include <vector>

#include "exports.h"
#include "support/drawing.h"

namespace host {
namespace {

using support::Gray;
using support::nextRandom;

void fill(Gray& page, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t level) {
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) page.at(x, y) = level;
    }
}

// Lines of glyphs with x-height bodies, a third with a stem above, a tenth
// with one below; `rules` draws a table's lines over them, `border` a dark
// frame, `noise` speckles of that many levels.
Gray textPage(int32_t width, int32_t height, uint32_t seed, bool rules, bool border,
              int32_t noise) {
    Gray page{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 232)};
    uint32_t state = seed;
    const int32_t xHeight = 8 + static_cast<int32_t>(seed % 5);
    const int32_t extend = xHeight * 2 / 3;
    const int32_t pitch = xHeight * 3 + 4;
    for (int32_t base = height / 10 + xHeight + extend; base + extend < height * 9 / 10;
         base += pitch) {
        int32_t x = width / 10;
        while (x + xHeight < width * 9 / 10) {
            const uint32_t kind = nextRandom(state) % 30;
            const int32_t top = base - xHeight - (kind < 10 ? extend : 0);
            const int32_t bottom = base + (kind >= 27 ? extend : 0);
            const int32_t stem = nextRandom(state) % 2 == 0 ? x : x + xHeight - 2;
            const int32_t other = stem == x ? x + xHeight - 2 : x;
            fill(page, stem, top, stem + 2, bottom, 35);
            fill(page, other, base - xHeight, other + 2, base, 35);
            fill(page, x, base - xHeight, x + xHeight, base - xHeight + 2, 35);
            fill(page, x, base - 2, x + xHeight, base, 35);
            x += xHeight + 2 + (nextRandom(state) % 5 == 0 ? xHeight : 0);
        }
        if (rules) fill(page, width / 12, base + extend + 2, width - width / 12, base + extend + 3, 20);
    }
    if (border) {
        fill(page, 0, 0, width, 14, 15);
        fill(page, 0, 0, 11, height, 15);
    }
    for (int32_t i = 0; noise > 0 && i < width * height / 40; ++i) {
        const uint32_t where = nextRandom(state) % static_cast<uint32_t>(width * height);
        page.values[where] = static_cast<uint8_t>(nextRandom(state) % static_cast<uint32_t>(noise));
    }
    return page;
}

Gray turned(Gray& page, int32_t quarters) {
    Gray out = page;
    for (int32_t q = 0; q < quarters; ++q) {
        Gray next{out.height, out.width, std::vector<uint8_t>(out.values.size())};
        for (int32_t y = 0; y < out.height; ++y) {
            for (int32_t x = 0; x < out.width; ++x) {
                next.at(out.height - 1 - y, x) = out.at(x, y);
            }
        }
        out = next;
    }
    return out;
}

struct OrientSteps {
    const Library& lib;
    std::vector<int64_t> observed;

    void measure(Pixwell* image) {
        int32_t turn = -7;
        int32_t confidence = -7;
        observed.push_back(lib.MeasureOrientation(image, &turn, &confidence));
        observed.push_back(turn);
        observed.push_back(confidence);
    }

    void load(Pixwell* image, const Gray& page, int32_t channels) {
        std::vector<uint8_t> rows(page.values.size() * channels);
        for (size_t i = 0; i < page.values.size(); ++i) {
            for (int32_t c = 0; c < channels; ++c) {
                rows[i * channels + c] = static_cast<uint8_t>(page.values[i] + c * 3);
            }
        }
        lib.SetBitmap(image, page.width, page.height, page.width * channels, channels,
                      rows.data());
    }

    void run() {
        Pixwell* image = lib.CreatePixwell();
        measure(image);  // no picture
        struct Page {
            int32_t width, height;
            bool rules, border;
            int32_t noise, channels;
        };
        const Page pages[] = {
            {700, 900, false, false, 0, 1},   {900, 640, false, true, 0, 3},
            {640, 800, true, false, 0, 1},    {600, 760, false, false, 200, 1},
            {1700, 2100, false, false, 0, 1}, {300, 120, false, false, 0, 1},
        };
        uint32_t seed = 40;
        for (const Page& page : pages) {
            Gray upright = textPage(page.width, page.height, ++seed, page.rules, page.border,
                                    page.noise);
            for (int32_t quarters = 0; quarters < 4; ++quarters) {
                load(image, turned(upright, quarters), page.channels);
                measure(image);
                lib.MeasureOrientation(image, nullptr, nullptr);
            }
        }
        // A blank page and plain noise: nothing tells.
        Gray blank{400, 500, std::vector<uint8_t>(400 * 500, 240)};
        load(image, blank, 1);
        measure(image);
        uint32_t state = 5;
        for (uint8_t& value : blank.values) value = static_cast<uint8_t>(nextRandom(state));
        load(image, blank, 1);
        measure(image);
        lib.DestroyPixwell(image);
    }
};

}  // namespace

std::vector<int64_t> orientObservations(const Library& library) {
    OrientSteps steps{library, {}};
    steps.run();
    return steps.observed;
}

}  // namespace host
