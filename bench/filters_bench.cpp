// The sharpening filters next to cv::filter2D with the same 3x3 kernels, and
// the sharpness measure next to filter2D with its two 31-tap row filters.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

#include "harness.h"
#include "pictures.h"

namespace bench {
namespace {

constexpr float kAmount = 0.5f;

// Both filters change the picture, so every call gets a fresh copy.
template <class Filter>
int64_t sharpenOurs(benchmark::State& state, const Picture& picture, Filter filter) {
    ImageObject object;
    for (auto _ : state) {
        state.PauseTiming();
        load(object.image, picture);
        state.ResumeTiming();
        filter(object.image, kAmount);
    }
    return picture.pixels();
}

// After an operation on a picture of another size (a quarter of the
// area): neither the planes nor the spares fit, so the call writes to
// fresh memory, as for a host whose pages change size.
template <class Filter>
int64_t sharpenOursAfterOtherSize(benchmark::State& state, const Picture& picture,
                                  const Picture& other, Filter filter) {
    ImageObject object;
    for (auto _ : state) {
        state.PauseTiming();
        load(object.image, other);
        filter(object.image, kAmount);
        load(object.image, picture);
        state.ResumeTiming();
        filter(object.image, kAmount);
    }
    return picture.pixels();
}

cv::Mat laplacianKernel(bool ninePoint) {
    const float a = kAmount;
    if (ninePoint) {
        return (cv::Mat_<float>(3, 3) << -a, -a, -a, -a, 1 + 8 * a, -a, -a, -a, -a);
    }
    return (cv::Mat_<float>(3, 3) << 0, -a, 0, -a, 1 + 4 * a, -a, 0, -a, 0);
}

// `fresh`: a new output every call, as Sharpen5 makes a new plane.
int64_t filterPeer(benchmark::State& state, const Picture& picture, bool ninePoint, bool floating,
                   bool fresh) {
    const cv::Mat source = floating ? picture.floatMat() : picture.mat();
    const cv::Mat kernel = laplacianKernel(ninePoint);
    cv::Mat target;
    for (auto _ : state) {
        if (fresh) {
            target.release();
        }
        cv::filter2D(source, target, -1, kernel);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

constexpr float kWindow = 1000.0f;

cv::Rect measuredBox(const Picture& picture) {
    // A 1000-pixel window at angle 0 covers 1001 columns and rows.
    const int width = std::min(picture.width, 1001);
    const int height = std::min(picture.height, 1001);
    return cv::Rect((picture.width - width) / 2, (picture.height - height) / 2, width, height);
}

int64_t sharpnessOurs(benchmark::State& state, const Picture& picture) {
    ImageObject object;
    load(object.image, picture);
    int32_t sharpness = 0;
    for (auto _ : state) {
        GetSharpness(object.image, picture.width * 0.5f, picture.height * 0.5f, kWindow, kWindow,
                     0.0f, &sharpness);
        benchmark::DoNotOptimize(sharpness);
    }
    return measuredBox(picture).area();
}

int64_t sharpnessPeer(benchmark::State& state, const Picture& picture) {
    const float bandPass[16] = {0.0035f, 0.0032f, 0.0015f, -0.0017f, -0.0034f, 0.0f,
                                0.0072f, 0.0073f, -0.0137f, -0.0569f, -0.1002f, -0.1061f,
                                -0.0495f, 0.0568f, 0.1611f, 0.2045f};
    const float lowPass[16] = {-0.0017f, -0.0020f, -0.0024f, -0.0027f, -0.0021f, 0.0f,
                               0.0044f, 0.0117f, 0.0221f, 0.0351f, 0.0500f, 0.0655f,
                               0.0799f, 0.0917f, 0.0994f, 0.1021f};
    cv::Mat band(1, 31, CV_32F), low(1, 31, CV_32F);
    for (int i = 0; i < 16; ++i) {
        band.at<float>(0, i) = band.at<float>(0, 30 - i) = bandPass[i];
        low.at<float>(0, i) = low.at<float>(0, 30 - i) = lowPass[i];
    }
    // Everything the measure does is timed: the float conversion, the sum of
    // the channels, both filters and both energy sums.
    const cv::Mat region = picture.mat()(measuredBox(picture));
    cv::Mat floating, gray, bandOut, lowOut;
    for (auto _ : state) {
        region.convertTo(floating, CV_32F);
        if (picture.channels > 1) {
            cv::transform(floating, gray, cv::Matx13f(1.0f, 1.0f, 1.0f));
        } else {
            gray = floating;
        }
        cv::filter2D(gray, bandOut, CV_32F, band);
        cv::filter2D(gray, lowOut, CV_32F, low);
        const double bandEnergy = bandOut.dot(bandOut);
        const double lowEnergy = lowOut.dot(lowOut);
        benchmark::DoNotOptimize(bandEnergy);
        benchmark::DoNotOptimize(lowEnergy);
    }
    return measuredBox(picture).area();
}

// The common sizes, and A4 pages at 300 and 600 dpi.
std::vector<Shape> filterShapes() {
    std::vector<Shape> list = shapes();
    for (const int32_t channels : {3, 1}) {
        list.push_back({2480, 3508, channels});
        list.push_back({4960, 7016, channels});
    }
    return list;
}

bool registerAll() {
    for (const Shape& shape : filterShapes()) {
        auto get = naturalPictureOf(shape);
        auto getOther = naturalPictureOf({shape.width / 2, shape.height / 2, shape.channels});
        const std::string size = sizeName(shape);
        for (const bool ninePoint : {false, true}) {
            const std::string operation = std::string(ninePoint ? "Sharpen9 " : "Sharpen5 ") + size;
            add(operation, kOurs, [get, ninePoint](benchmark::State& s) {
                return ninePoint ? sharpenOurs(s, get(), Sharpen9) : sharpenOurs(s, get(), Sharpen5);
            });
            const std::string afterOther = operation + " after another size";
            add(afterOther, kOurs, [get, getOther, ninePoint](benchmark::State& s) {
                return ninePoint ? sharpenOursAfterOtherSize(s, get(), getOther(), Sharpen9)
                                 : sharpenOursAfterOtherSize(s, get(), getOther(), Sharpen5);
            });
            add(afterOther, "filter2D 8U fresh", [get, ninePoint](benchmark::State& s) {
                return filterPeer(s, get(), ninePoint, false, true);
            });
            // Sharpen5 returns new planes, Sharpen9 works in place.
            struct PeerKind {
                const char* name;
                bool floating;
                bool fresh;
            };
            const std::vector<PeerKind> kinds =
                ninePoint ? std::vector<PeerKind>{{"filter2D 8U warm", false, false},
                                                  {"filter2D 32F warm", true, false}}
                          : std::vector<PeerKind>{{"filter2D 8U warm", false, false},
                                                  {"filter2D 8U fresh", false, true},
                                                  {"filter2D 32F fresh", true, true}};
            for (const PeerKind& kind : kinds) {
                add(operation, kind.name, [get, ninePoint, kind](benchmark::State& s) {
                    return filterPeer(s, get(), ninePoint, kind.floating, kind.fresh);
                });
            }
        }
        const std::string sharpness = "GetSharpness 1000 window " + size;
        add(sharpness, kOurs, [get](benchmark::State& s) { return sharpnessOurs(s, get()); });
        add(sharpness, "convert, sum, filter2D 2x31 taps, dot 32F",
            [get](benchmark::State& s) { return sharpnessPeer(s, get()); });
    }
    return true;
}

const bool registered = registerAll();

}  // namespace
}  // namespace bench
