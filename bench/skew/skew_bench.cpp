// MeasureSkew next to Leptonica's pixFindSkewSweepAndSearch (over +-10
// degrees) and pixFindSkew (its default +-7 sweep) on the same pages, one
// thread, interleaved rounds; prints one JSON object per page and method:
// the angle found, the confidence, and the milliseconds of every round.
//   skew_bench [--no_large_pages] LISTING [ROUNDS]
// --no_large_pages runs without transparent large pages, as an ordinary
// Windows process runs, and times ours alone.
// Leptonica is timed with the thresholding to 1 bit that it needs; ours
// from the loaded object. Leptonica is linked here only, never by the library.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>

#include "PixwellAPI.h"
#include "large_pages.h"
#include "pages.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Result {
    double degrees = 0.0;
    double confidence = 0.0;
    bool answered = false;
    std::vector<double> ms;
};

PIX* toPix(const skew_bench::Page& page) {
    PIX* pix = pixCreate(page.width, page.height, page.channels == 3 ? 32 : 8);
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t* row =
            page.pixels.data() + static_cast<size_t>(y) * page.width * page.channels;
        for (int32_t x = 0; x < page.width; ++x) {
            if (page.channels == 3) {
                l_uint32 value;
                composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], &value);
                pixSetPixel(pix, x, y, value);
            } else {
                pixSetPixel(pix, x, y, row[x]);
            }
        }
    }
    return pix;
}

void ours(Pixwell* image, Result& result) {
    float angle = 0.0f;
    int32_t confidence = 0;
    const Clock::time_point start = Clock::now();
    MeasureSkew(image, 15.0f * 3.14159265f / 180.0f, &angle, &confidence);
    result.ms.push_back(msSince(start));
    result.degrees = angle * 180.0 / 3.14159265358979323846;
    result.confidence = confidence;
    result.answered = confidence > 0;
}

void leptonica(PIX* pix, bool sweepAndSearch, Result& result) {
    const Clock::time_point start = Clock::now();
    PIX* bits = pixConvertTo1(pix, 130);
    l_float32 angle = 0.0f, confidence = 0.0f;
    const l_ok failed = sweepAndSearch
                            ? pixFindSkewSweepAndSearch(bits, &angle, &confidence, 4, 2, 10.0f,
                                                        1.0f, 0.01f)
                            : pixFindSkew(bits, &angle, &confidence);
    pixDestroy(&bits);
    result.ms.push_back(msSince(start));
    // Leptonica's angle turns the other way round.
    result.degrees = -angle;
    result.confidence = confidence;
    result.answered = failed == 0 && confidence > 0.0f;
}

void print(const char* method, const skew_bench::Page& page, const Result& result, bool last) {
    std::printf("{\"method\": \"%s\", \"page\": \"%s\", \"truth\": %.6f, \"line_like\": %d, "
                "\"width\": %d, \"channels\": %d, \"angle\": %.6f, \"confidence\": %.4f, "
                "\"answered\": %d, \"ms\": [",
                method, page.name.c_str(), page.degrees, page.lineLike ? 1 : 0, page.width,
                page.channels, result.degrees, result.confidence, result.answered ? 1 : 0);
    for (size_t i = 0; i < result.ms.size(); ++i) {
        std::printf("%s%.4f", i ? ", " : "", result.ms[i]);
    }
    std::printf("]}%s\n", last ? "" : ",");
}

}  // namespace

int main(int argc, char** argv) {
    const bench::LargePages largePages = bench::takeNoLargePagesFlag(argc, argv);
    if (largePages == bench::LargePages::failed) {
        return 1;
    }
    const bool oursOnly = largePages == bench::LargePages::disabled;
    if (argc < 2) {
        std::fprintf(stderr, "usage: skew_bench LISTING [ROUNDS]\n");
        return 2;
    }
    setMsgSeverity(L_SEVERITY_NONE);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::vector<skew_bench::Page> pages = skew_bench::readPages(argv[1]);
    std::printf("[\n");
    for (size_t p = 0; p < pages.size(); ++p) {
        const skew_bench::Page& page = pages[p];
        Pixwell* image = CreatePixwell();
        SetBitmap(image, page.width, page.height, page.width * page.channels, page.channels,
                  page.pixels.data());
        PIX* pix = toPix(page);
        Result mine, sweep, plain;
        for (int round = 0; round < rounds; ++round) {
            ours(image, mine);
            if (oursOnly) continue;
            leptonica(pix, true, sweep);
            leptonica(pix, false, plain);
        }
        print("ours", page, mine, oursOnly && p + 1 == pages.size());
        if (!oursOnly) {
            print("leptonica sweep-and-search", page, sweep, false);
            print("leptonica pixFindSkew", page, plain, p + 1 == pages.size());
        }
        pixDestroy(&pix);
        DestroyPixwell(image);
    }
    std::printf("]\n");
    return 0;
}
