// The threshold binarizations on an A4 page at 300 dpi (2480 x 3508, text
// on unevenly lit paper with noise) next to their OpenCV and Leptonica
// peers, one thread each. Every peer gets the gray rows in its own format
// before the timing; the 1-bit Leptonica results and the 8-bit OpenCV ones
// are each that library's usual output.
#include <leptonica/allheaders.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <cstdlib>
#include <vector>

#include "PixwellAPI.h"
#include "harness.h"

namespace bench {
namespace {

// Times fixed, Otsu and adaptive binarization of one synthetic page through the library's calls
// and through matching OpenCV and Leptonica calls. The page is built once, on the first call to
// page(), and is then only read by the bodies. Three drivers own the timing loops: ours() for the
// library, openCv() and leptonica() for a peer call passed in as a lambda. Each returns the page's
// pixel count. Registration runs during static initialization and stores no pixels, so the page is
// built when a benchmark first runs, ahead of its loop.
constexpr int32_t kPageWidth = 2480;
constexpr int32_t kPageHeight = 3508;

// The same picture in three layouts, so no body has to convert its input inside the timing. The
// color rows hold each gray value three times, which makes color and gray runs see the same
// levels.
struct Page {
    std::vector<uint8_t> gray;  // packed rows
    std::vector<uint8_t> color;
    PIX* pix = nullptr;
};

// Lines of stroke-like ink on a slope of light, with noise: xorshift, so
// the same page every run.
const Page& page() {
    // A function-local static: the lambda runs on the first call only, and later calls return the
    // same object, so the references and pointers handed out stay valid.
    static const Page built = [] {
        Page result;
        result.gray.resize(static_cast<size_t>(kPageWidth) * kPageHeight);
        result.color.resize(result.gray.size() * 3);
        uint32_t state = 2480;
        for (int32_t y = 0; y < kPageHeight; ++y) {
            for (int32_t x = 0; x < kPageWidth; ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                // The slope runs from 150 at the top left up to 229 at the right and down to 121
                // at the bottom left. With the noise, the darkest paper reaches 113, below the
                // fixed threshold of 128.
                const int light = 150 + 80 * x / kPageWidth - 30 * y / kPageHeight;
                // Ink takes rows 6 to 29 of every 50 and 4 of every 23 columns. The term y / 50 *
                // 13 shifts the columns from one text line to the next.
                const bool ink = (y % 50) < 30 && (y % 50) > 5 && ((x * 7 + y / 50 * 13) % 23) < 4;
                // Ink has a quarter of the local light, so 200 becomes 50, and the noise adds -8
                // to 8 to ink and paper alike.
                const int value = (ink ? light / 4 : light) + static_cast<int>(state % 17) - 8;
                const uint8_t byte = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
                const size_t at = static_cast<size_t>(y) * kPageWidth + x;
                result.gray[at] = byte;
                result.color[3 * at] = result.color[3 * at + 1] = result.color[3 * at + 2] = byte;
            }
        }
        result.pix = pixCreate(kPageWidth, kPageHeight, 8);
        for (int32_t y = 0; y < kPageHeight; ++y) {
            for (int32_t x = 0; x < kPageWidth; ++x) {
                // Leptonica packs pixels into 32-bit words with its own byte order and row
                // padding, so the rows can't be copied over as plain bytes.
                pixSetPixel(result.pix, x, y, result.gray[static_cast<size_t>(y) * kPageWidth + x]);
            }
        }
        return result;
    }();
    return built;
}

constexpr int64_t kPixels = int64_t{kPageWidth} * kPageHeight;

// Fetches the page before the loop so that building it is not timed. The call returns a block that
// the caller must free, so both the allocation and the free count towards the time. The page is
// packed, hence row sizes of 2480 bytes in gray and 7440 in color.
int64_t ours(benchmark::State& state, int32_t method, int32_t threshold, int32_t window,
             float strength, bool color) {
    const Page& source = page();
    for (auto _ : state) {
        uint8_t* bits =
            color ? BinarizeBmp24bpp_to_1bpp(kPageWidth, kPageHeight, kPageWidth * 3, 3,
                                             source.color.data(), method, threshold, window,
                                             strength)
                  : BinarizeBmp8bpp_to_1bpp(kPageWidth, kPageHeight, kPageWidth, 1,
                                            source.gray.data(), method, threshold, window,
                                            strength);
        benchmark::DoNotOptimize(bits);
        std::free(bits);
    }
    return kPixels;
}

// Wraps the page's gray rows without copying them. The cast is needed because cv::Mat takes a
// non-const pointer; users of this header must only read from it, since all later benchmarks share
// these bytes.
cv::Mat grayMat() {
    return cv::Mat(kPageHeight, kPageWidth, CV_8UC1, const_cast<uint8_t*>(page().gray.data()));
}

template <class Body>
int64_t openCv(benchmark::State& state, Body body) {
    const cv::Mat gray = grayMat();
    cv::Mat out;
    for (auto _ : state) {
        // Dropping the buffer forces the body to allocate again; otherwise OpenCV would reuse a
        // buffer of matching size and type.
        out.release();  // a new result every call, as ours returns a new block
        body(gray, out);
        benchmark::ClobberMemory();
    }
    return kPixels;
}

// The body must return a PIX that the loop may destroy, so it can't hand back its input. As in
// ours(), freeing the result is part of the timing.
template <class Body>
int64_t leptonica(benchmark::State& state, Body body) {
    PIX* gray = page().pix;
    for (auto _ : state) {
        PIX* bits = body(gray);
        benchmark::DoNotOptimize(bits);
        pixDestroy(&bits);
    }
    return kPixels;
}

bool registerAll() {
    // Holds OpenCV to one thread, for a like-for-like comparison.
    cv::setNumThreads(1);
    setMsgSeverity(L_SEVERITY_NONE);
    const std::string size = "2480x3508 gray";
    add("Binarize threshold " + size, kOurs, [](benchmark::State& s) {
        return ours(s, PIXWELL_THRESHOLD_FIXED, 128, 0, 0, false);
    });
    add("Binarize threshold " + size, "cv::threshold BINARY", [](benchmark::State& s) {
        return openCv(s, [](const cv::Mat& g, cv::Mat& o) {
            cv::threshold(g, o, 128, 255, cv::THRESH_BINARY);
        });
    });
    add("Binarize threshold " + size, "pixThresholdToBinary", [](benchmark::State& s) {
        // Leptonica marks pixels below its threshold as black, while cv::threshold makes those
        // above its threshold white. 129 here therefore matches 128 there: level 128 is dark and
        // 129 is light in both.
        return leptonica(s, [](PIX* g) { return pixThresholdToBinary(g, 129); });
    });
    add("Binarize otsu " + size, kOurs, [](benchmark::State& s) {
        return ours(s, PIXWELL_THRESHOLD_OTSU, 0, 0, 0, false);
    });
    add("Binarize otsu " + size, "cv::threshold OTSU", [](benchmark::State& s) {
        return openCv(s, [](const cv::Mat& g, cv::Mat& o) {
            // With THRESH_OTSU the threshold argument of 0 is ignored and computed from the
            // histogram.
            cv::threshold(g, o, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        });
    });
    add("Binarize otsu " + size, "pixOtsuAdaptiveThreshold 1 tile", [](benchmark::State& s) {
        return leptonica(s, [](PIX* g) {
            PIX* bits = nullptr;
            // A tile as large as the page gives one global threshold, the same task as the other
            // Otsu entries. Smoothing is off and the threshold map is not requested.
            pixOtsuAdaptiveThreshold(g, kPageWidth, kPageHeight, 0, 0, 0.0f, nullptr, &bits);
            return bits;
        });
    });
    // The range goes to the library in the threshold argument, and 0 gets the "auto range" name.
    // The peers do not use it; they are added under both names so that each group has its own
    // comparison.
    for (int32_t range : {128, 0}) {
        const std::string name = "Binarize adaptive " + std::string(range ? "range 128 " : "auto range ") + size;
        add(name, kOurs, [range](benchmark::State& s) {
            return ours(s, PIXWELL_THRESHOLD_ADAPTIVE, range, 21, 0.5f, false);
        });
        add(name, "pixSauvolaBinarize", [](benchmark::State& s) {
            return leptonica(s, [](PIX* g) {
                PIX* bits = nullptr;
                // Leptonica takes half a window: 10 gives 2 * 10 + 1 = 21 pixels, the width the
                // other entries pass directly.
                pixSauvolaBinarize(g, 10, 0.5f, 1, nullptr, nullptr, nullptr, &bits);
                return bits;
            });
        });
        add(name, "ximgproc niBlack SAUVOLA", [](benchmark::State& s) {
            return openCv(s, [](const cv::Mat& g, cv::Mat& o) {
                cv::ximgproc::niBlackThreshold(g, o, 255, cv::THRESH_BINARY, 21, 0.5,
                                               cv::ximgproc::BINARIZATION_SAUVOLA, 128);
            });
        });
        add(name, "adaptiveThreshold MEAN_C", [](benchmark::State& s) {
            return openCv(s, [](const cv::Mat& g, cv::Mat& o) {
                // A pixel turns white when it is above the local mean minus 20: with a mean of
                // 180, level 161 is white and 160 is dark.
                cv::adaptiveThreshold(g, o, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                                      21, 20);
            });
        });
    }
    add("Binarize adaptive 2480x3508 color", kOurs, [](benchmark::State& s) {
        return ours(s, PIXWELL_THRESHOLD_ADAPTIVE, 0, 21, 0.5f, true);
    });
    add("Binarize adaptive 2480x3508 color", "cvtColor + adaptiveThreshold MEAN_C",
        [](benchmark::State& s) {
            const cv::Mat color(kPageHeight, kPageWidth, CV_8UC3,
                                const_cast<uint8_t*>(page().color.data()));
            cv::Mat gray, out;
            for (auto _ : s) {
                out.release();
                // The gray conversion is timed because the library's color call also starts from
                // color rows. Its buffer is reused between iterations; only the final output is
                // new each time.
                cv::cvtColor(color, gray, cv::COLOR_BGR2GRAY);
                cv::adaptiveThreshold(gray, out, 255, cv::ADAPTIVE_THRESH_MEAN_C,
                                      cv::THRESH_BINARY, 21, 20);
                benchmark::ClobberMemory();
            }
            return kPixels;
        });
    return true;
}

// Initializing this constant is what runs the registration, before main's body; the returned true
// has no other use.
const bool registered = registerAll();

}  // namespace
}  // namespace bench
