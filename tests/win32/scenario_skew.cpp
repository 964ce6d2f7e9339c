// The skew steps of the fixed scenario: lined pages at several slopes, in
// one, two and three channels, with a dark border, noise and nothing
// line-like, each measured over a few ranges; every result code, angle
// (its bits) and confidence is observed. Pictures come from integer
// arithmetic only, so every target draws the same ones.
#include <cstring>
#include <vector>

#include "exports.h"
#include "support/lined_page.h"

namespace host {
namespace {

// Lines falling `rise` rows per 1000 columns, `pitch` rows apart, broken
// into words; values of the given `channels`, in interleaved rows.
std::vector<uint8_t> linedRows(int32_t width, int32_t height, int32_t channels, int32_t rise,
                               int32_t pitch, bool border, uint32_t seed) {
    support::LinedPage page;
    page.width = width;
    page.height = height;
    page.bytesPerPixel = channels;
    page.rise = rise;
    page.run = 1000;
    page.centerColumn = width / 2;
    page.firstRow = 100;
    page.pitch = pitch;
    page.thickness = pitch / 3;
    page.firstPosition = 0;
    page.lastPosition = int64_t{height} * 700;
    page.textLeft = width / 10 + 1;
    page.textRight = width - width / 10;
    page.wordColumns = 37;
    page.wordGroup = 5;
    if (border) {
        page.frameLeft = 12;
        page.frameTop = 9;
    }
    page.paper = 225;
    page.ink = page.frame = 30;
    page.noiseSeed = seed;
    page.channelStep = 1;
    return support::linedPageRows(page);
}

struct SkewSteps {
    const Library& lib;
    std::vector<int64_t> observed;

    void measure(Pixwell* image, float range) {
        float angle = -7.0f;
        int32_t confidence = -7;
        observed.push_back(lib.MeasureSkew(image, range, &angle, &confidence));
        uint32_t bits;
        std::memcpy(&bits, &angle, sizeof bits);
        observed.push_back(bits);
        observed.push_back(confidence);
    }

    void run() {
        Pixwell* image = lib.CreatePixwell();
        measure(image, 0.26f);  // no picture
        struct Page {
            int32_t width, height, channels, rise, pitch;
            bool border;
        };
        const Page pages[] = {
            {640, 480, 1, 0, 21, false},    {640, 480, 1, 35, 24, false},
            {500, 700, 3, -120, 30, false}, {800, 300, 2, 240, 18, true},
            {333, 250, 1, -7, 16, true},    {1900, 100, 1, 52, 20, false},
        };
        const float ranges[] = {0.26f, 0.05f, 0.785398185f};
        uint32_t seed = 20;
        for (const Page& page : pages) {
            const std::vector<uint8_t> rows = linedRows(page.width, page.height, page.channels,
                                                        page.rise, page.pitch, page.border, ++seed);
            lib.SetBitmap(image, page.width, page.height, page.width * page.channels,
                          page.channels, rows.data());
            for (const float range : ranges) {
                measure(image, range);
            }
        }
        // Plain noise and a blank page: nothing line-like.
        std::vector<uint8_t> noise(300 * 200);
        uint32_t state = 99;
        for (uint8_t& value : noise) {
            state = state * 1103515245u + 12345u;
            value = static_cast<uint8_t>(state >> 24);
        }
        lib.SetBitmap(image, 300, 200, 300, 1, noise.data());
        measure(image, 0.26f);
        std::vector<uint8_t> blank(300 * 200, 250);
        lib.SetBitmap(image, 300, 200, 300, 1, blank.data());
        measure(image, 0.26f);
        // Ranges refused.
        measure(image, 0.0f);
        measure(image, -0.1f);
        measure(image, 0.79f);
        lib.DestroyPixwell(image);
    }
};

}  // namespace

std::vector<int64_t> skewObservations(const Library& library) {
    SkewSteps steps{library, {}};
    steps.run();
    return steps.observed;
}

}  // namespace host
