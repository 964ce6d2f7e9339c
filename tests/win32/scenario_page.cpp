// The photo steps of the fixed scenario: pages drawn on textured tables
// (turned, seen at an angle), a scan-like page, a blank picture; every
// corner and confidence FindPageQuad gives, then the warps of the found
// and of given quadrilaterals through each kernel, with a fill, and the
// refused arguments. Pictures come from integer arithmetic only, so every
// target draws the same ones; warped rows go in as an FNV-1a/64 digest.
#include <cstdint>
#include <vector>

#include "exports.h"
#include "support/drawing.h"

namespace host {
namespace {

using support::insideQuad;
using support::nextRandom;

// A light page with text rows inside a margin on a striped or grainy table;
// three channels, the table browner than the page.
std::vector<uint8_t> photo(int32_t width, int32_t height, const int32_t* page,
                           const int32_t* text, bool grain, uint32_t seed) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 3);
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t noise = static_cast<int32_t>(nextRandom(state) % 13);
            int32_t level;
            bool table = false;
            if (insideQuad(page, x, y)) {
                const bool ink = text != nullptr && insideQuad(text, x, y) && y % 20 < 6 &&
                                 (x / 8) % 6 != 0;
                level = (ink ? 35 : 220) + noise;
            } else {
                table = true;
                level = grain ? 70 + static_cast<int32_t>(nextRandom(state) % 60)
                              : 90 + ((x + 2 * y) / 15 % 3) * 20 + noise;
            }
            uint8_t* pixel = &rows[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<uint8_t>(table ? level / 2 : level - 12);  // blue
            pixel[1] = static_cast<uint8_t>(table ? level * 3 / 4 : level - 4);
            pixel[2] = static_cast<uint8_t>(level);
        }
    }
    return rows;
}

struct PageSteps {
    const Library& lib;
    std::vector<int64_t> observed;

    void digestRows(Pixwell* image) {
        int32_t width = 0, height = 0;
        observed.push_back(lib.GetBitmapInfo(image, &width, &height));
        observed.push_back(width);
        observed.push_back(height);
        const int32_t stride = (width * 3 + 3) / 4 * 4;
        std::vector<uint8_t> rows(static_cast<size_t>(stride) * height);
        observed.push_back(lib.GetBitmap(image, nullptr, nullptr, stride, 3, rows.data()));
        uint64_t hash = 14695981039346656037ull;
        for (const uint8_t byte : rows) hash = (hash ^ byte) * 1099511628211ull;
        observed.push_back(static_cast<int64_t>(hash));
    }

    void find(Pixwell* image, int32_t* corners) {
        int32_t confidence = -7;
        for (int k = 0; k < 8; ++k) corners[k] = -7;
        observed.push_back(lib.FindPageQuad(image, corners, &confidence));
        for (int k = 0; k < 8; ++k) observed.push_back(corners[k]);
        observed.push_back(confidence);
    }

    void run() {
        Pixwell* image = lib.CreatePixwell();
        int32_t corners[8];
        find(image, corners);  // no picture
        struct Page {
            int32_t width, height;
            int32_t quad[8];
            bool grain, text;
        };
        const Page pages[] = {
            {640, 800, {90, 70, 560, 90, 540, 730, 70, 700}, false, true},
            {900, 700, {200, 60, 760, 150, 690, 640, 120, 580}, true, true},
            {700, 900, {160, 120, 520, 100, 600, 820, 90, 780}, true, true},
            {500, 600, {-20, -20, 520, -20, 520, 620, -20, 620}, true, true},  // a scan
            {500, 600, {60, 50, 440, 50, 440, 550, 60, 550}, false, false},    // no text
        };
        uint32_t seed = 90;
        for (const Page& page : pages) {
            int32_t text[8];
            const int32_t middleX = (page.quad[0] + page.quad[2] + page.quad[4] + page.quad[6]) / 4;
            const int32_t middleY = (page.quad[1] + page.quad[3] + page.quad[5] + page.quad[7]) / 4;
            for (int k = 0; k < 4; ++k) {
                text[2 * k] = middleX + (page.quad[2 * k] - middleX) * 4 / 5;
                text[2 * k + 1] = middleY + (page.quad[2 * k + 1] - middleY) * 4 / 5;
            }
            const std::vector<uint8_t> rows = photo(page.width, page.height, page.quad,
                                                    page.text ? text : nullptr, page.grain, ++seed);
            lib.SetBitmap(image, page.width, page.height, page.width * 3, 3, rows.data());
            find(image, corners);
            lib.FindPageQuad(image, nullptr, nullptr);
            float quad[8];
            for (int k = 0; k < 8; ++k) quad[k] = static_cast<float>(corners[k]);
            for (int32_t method = PIXWELL_NEAREST; method <= PIXWELL_CUBIC; ++method) {
                lib.SetBitmap(image, page.width, page.height, page.width * 3, 3, rows.data());
                observed.push_back(lib.WarpQuad(image, quad, 0, 0, method, 255));
                digestRows(image);
            }
            // A given quadrilateral reaching beyond the picture, at a given size.
            const float beyond[8] = {-30.5f, 12.25f, 410.0f, -8.0f, 455.75f, 520.0f, 10.0f, 540.5f};
            lib.SetBitmap(image, page.width, page.height, page.width * 3, 3, rows.data());
            observed.push_back(lib.WarpQuad(image, beyond, 173, 211, PIXWELL_BILINEAR, 64));
            digestRows(image);
        }
        const float line[8] = {0, 0, 10, 0, 20, 0, 5, 0};
        observed.push_back(lib.WarpQuad(image, line, 0, 0, PIXWELL_CUBIC, 255));
        observed.push_back(lib.WarpQuad(image, nullptr, 0, 0, PIXWELL_CUBIC, 255));
        observed.push_back(lib.WarpQuad(image, line, -1, 0, PIXWELL_CUBIC, 255));
        observed.push_back(lib.WarpQuad(image, line, 0, 0, 4, 255));
        observed.push_back(lib.WarpQuad(image, line, 0, 0, PIXWELL_CUBIC, 256));
        lib.DestroyPixwell(image);
    }
};

}  // namespace

std::vector<int64_t> pageObservations(const Library& library) {
    PageSteps steps{library, {}};
    steps.run();
    return steps.observed;
}

}  // namespace host
