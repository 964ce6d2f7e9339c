// The photo exports next to the OpenCV document-scanner recipe on a
// 12-megapixel phone photo of a page on a grainy table: FindPageQuad beside
// the recipe's contour search (a copy 500 rows high, blur, Canny, the
// largest four-point contour), WarpQuad beside warpPerspective with the
// same corners and kernel.
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <vector>

#include "harness.h"
#include "support/drawing.h"

namespace bench {
namespace {

constexpr int32_t kWidth = 3024;
constexpr int32_t kHeight = 4032;
// Four x, y pairs clockwise from the top left, in photo pixels. warpPeer lists its target corners
// in the same order, so the two must change together.
const int32_t kPage[8] = {420, 610, 2610, 430, 2840, 3620, 250, 3480};

// Yellowish paper with rows of dark text on a brown table with grain.
const Picture& photo() {
    // Built on the first call and kept, so each benchmark gets the same pixels; the callers fetch
    // it before their timed loops.
    static const Picture picture = [] {
        Picture p;
        p.width = kWidth;
        p.height = kHeight;
        p.channels = 3;
        p.stride = kWidth * 3;
        p.bytes.resize(size_t(p.stride) * kHeight);
        uint32_t state = 9;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // The unsigned state wraps at 32 bits, and the fixed seed gives the same grain on
                // every run. The top four bits make a noise of 0 to 15.
                state = state * 1664525u + 1013904223u;
                const int32_t noise = int32_t(state >> 28);
                uint8_t* pixel = &p.bytes[size_t(y) * p.stride + size_t(x) * 3];
                if (support::insideQuad(kPage, x, y)) {
                    // Lines are 14 rows high in every 48, cut into words 120 columns wide with
                    // gaps of 20: x from 700 to 719 gives 35 % 7 = 0, a gap, and 720 starts the
                    // next word.
                    const bool ink = x > 700 && x < 2400 && y > 900 && y < 3200 &&
                                     y % 48 < 14 && (x / 20) % 7 != 0;
                    // Ink comes to 40..55 and paper to 228..243, so the subtractions below stay
                    // within 15..243 and need no clamping.
                    const int32_t level = (ink ? 40 : 228) + noise;
                    pixel[0] = uint8_t(level - 25);  // blue: the paper is yellowish
                    pixel[1] = uint8_t(level - 6);
                    pixel[2] = uint8_t(level);
                } else {
                    // Diagonal bands in four shades, 100..151 with the noise, well below the
                    // paper's 228, so the page keeps a clear edge all round.
                    const int32_t level = 100 + ((x + 3 * y) / 37 % 4) * 12 + noise;
                    pixel[0] = uint8_t(level / 2);
                    pixel[1] = uint8_t(level * 3 / 4);
                    pixel[2] = uint8_t(level);
                }
            }
        }
        return p;
    }();
    return picture;
}

// The recipe's search for the page: the largest contour that approximates
// to four points, on a copy 500 rows high; false when none does.
bool recipeQuad(const cv::Mat& picture, cv::Mat& small, cv::Mat& gray, cv::Mat& edges,
                std::vector<cv::Point>& quad) {
    const double ratio = picture.rows / 500.0;
    // For 4032 rows the ratio is 8.064, which makes the copy about 375 columns wide. The quad
    // found is in the copy's coordinates and is not scaled back.
    cv::resize(picture, small, cv::Size(int(picture.cols / ratio), 500));
    cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(gray, gray, cv::Size(5, 5), 0);
    cv::Canny(gray, edges, 75, 200);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    double best = 0.0;
    quad.clear();
    for (const auto& contour : contours) {
        std::vector<cv::Point> approx;
        // The tolerance is 2% of the closed outline's length: a contour 1000 pixels long may be
        // simplified by up to 20 pixels.
        cv::approxPolyDP(contour, approx, 0.02 * cv::arcLength(contour, true), true);
        const double area = cv::contourArea(approx);
        // Starting from 0 with a strict comparison drops four-point outlines without area and
        // keeps the first of two equal ones.
        if (approx.size() == 4 && area > best) {
            best = area;
            quad = approx;
        }
    }
    return !quad.empty();
}

int64_t findOurs(benchmark::State& state) {
    const Picture& picture = photo();
    ImageObject object;
    load(object.image, picture);
    int32_t corners[8];
    int32_t confidence = 0;
    for (auto _ : state) {
        FindPageQuad(object.image, corners, &confidence);
        benchmark::DoNotOptimize(corners);
    }
    // A zero confidence after the last call turns the result into an error, so the time of a
    // search that found nothing is not reported.
    if (confidence == 0) state.SkipWithError("no page found");
    return picture.pixels();
}

int64_t findRecipe(benchmark::State& state) {
    const Picture& picture = photo();
    const cv::Mat source = picture.mat();
    // Declared outside the loop so that OpenCV can reuse the buffers from one iteration to the
    // next.
    cv::Mat small, gray, edges;
    std::vector<cv::Point> quad;
    bool found = false;
    for (auto _ : state) {
        found = recipeQuad(source, small, gray, edges, quad);
        benchmark::DoNotOptimize(quad.data());
    }
    if (!found) state.SkipWithError("no page found");
    return picture.pixels();
}

// The page's size as WarpQuad takes it from kPage: the longer sides.
cv::Size pageSize() {
    ImageObject object;
    load(object.image, photo());
    float corners[8];
    for (int k = 0; k < 8; ++k) corners[k] = float(kPage[k]);
    // The zeros leave the target size to the library, and the size is read back from the object.
    // This one cubic run sets the peer's target size for both kernels.
    WarpQuad(object.image, corners, 0, 0, PIXWELL_CUBIC, 255);
    int32_t width = 0, height = 0;
    GetBitmapInfo(object.image, &width, &height);
    return cv::Size(width, height);
}

int64_t warpOurs(benchmark::State& state, int32_t method) {
    const Picture& picture = photo();
    ImageObject object;
    float corners[8];
    for (int k = 0; k < 8; ++k) corners[k] = float(kPage[k]);
    int64_t pixels = 0;
    for (auto _ : state) {
        // WarpQuad puts its result in place of the object's picture, so the photo is loaded again
        // before each call, with the clock stopped.
        state.PauseTiming();
        load(object.image, picture);
        state.ResumeTiming();
        WarpQuad(object.image, corners, 0, 0, method, 255);
        benchmark::ClobberMemory();
    }
    // The object still holds the last warped page; its size, not the photo's, is the pixel count
    // reported, as in warpPeer.
    int32_t width = 0, height = 0;
    GetBitmapInfo(object.image, &width, &height);
    pixels = int64_t{width} * height;
    return pixels;
}

int64_t warpPeer(benchmark::State& state, int flags) {
    const Picture& picture = photo();
    const cv::Mat source = picture.mat();
    const cv::Size size = pageSize();
    // Corners are pixel positions, so the last column is width - 1 and the last row height - 1.
    const cv::Point2f from[4] = {{0, 0},
                                 {float(size.width - 1), 0},
                                 {float(size.width - 1), float(size.height - 1)},
                                 {0, float(size.height - 1)}};
    const cv::Point2f to[4] = {{float(kPage[0]), float(kPage[1])},
                               {float(kPage[2]), float(kPage[3])},
                               {float(kPage[4]), float(kPage[5])},
                               {float(kPage[6]), float(kPage[7])}};
    // The map leads from the target to the photo, the direction in which pixels are fetched.
    // WARP_INVERSE_MAP below tells OpenCV to use it as it is; without the flag it would be
    // inverted first.
    const cv::Mat map = cv::getPerspectiveTransform(from, to);
    cv::Mat target;
    for (auto _ : state) {
        // Dropping the target makes every call obtain a new one, instead of writing into the block
        // of the iteration before.
        target.release();
        cv::warpPerspective(source, target, map, size, flags | cv::WARP_INVERSE_MAP,
                            cv::BORDER_CONSTANT, cv::Scalar::all(255));
        benchmark::ClobberMemory();
    }
    return int64_t{size.width} * size.height;
}

bool registerAll() {
    const std::string size = sizeName(kWidth, kHeight, 3);
    add("FindPageQuad " + size, kOurs, findOurs);
    add("FindPageQuad " + size, "recipe: resize+Canny+contours", findRecipe);
    const struct {
        int32_t method;
        int flags;
        const char* name;
    } kernels[] = {{PIXWELL_BILINEAR, cv::INTER_LINEAR, "bilinear"},
                   {PIXWELL_CUBIC, cv::INTER_CUBIC, "cubic"}};
    for (const auto& kernel : kernels) {
        const std::string operation = "WarpQuad " + size + " " + kernel.name;
        // The lambdas run long after this function has returned, so they capture copies of these
        // values rather than refer to the local table.
        const int32_t method = kernel.method;
        const int flags = kernel.flags;
        add(operation, kOurs, [method](benchmark::State& s) { return warpOurs(s, method); });
        add(operation, "warpPerspective",
            [flags](benchmark::State& s) { return warpPeer(s, flags); });
    }
    return true;
}

// The initializer registers the benchmarks before main runs them. The photo is not built here,
// only when a benchmark first asks for it.
const bool registered = registerAll();

}  // namespace
}  // namespace bench
