// Turning, scaling and cropping next to cv::warpAffine, the window copy next
// to an OpenCV region copy and a plain copy of the same bytes, and the
// black-margin crop next to findNonZero + boundingRect + crop.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "harness.h"
#include "pictures.h"

namespace bench {
namespace {

constexpr float kAngle = 0.3f;

struct Request {
    int32_t method;
    float angle;
    float scale;
};

// The window is half the picture on each side, around its centre, so that
// the output stays the picture's size even at scale 2.
void resample(Pixwell* image, const Picture& picture, const Request& request) {
    Resample(image, picture.width * 0.5f, picture.height * 0.5f, picture.width * 0.5f,
             picture.height * 0.5f, request.angle, request.scale, request.method);
}

void load(Pixwell* image, const Picture& picture) {
    SetBitmap(image, picture.width, picture.height, picture.stride, picture.channels,
              picture.bytes.data());
}

cv::Size outputSize(const Picture& picture, const Request& request) {
    ImageObject object;
    load(object.image, picture);
    resample(object.image, picture, request);
    int32_t width = 0, height = 0;
    GetBitmapInfo(object.image, &width, &height);
    return cv::Size(width, height);
}

// Every call turns a fresh copy of the picture: the operation replaces it.
int64_t resampleOurs(benchmark::State& state, const Picture& picture, const Request& request) {
    ImageObject object;
    for (auto _ : state) {
        state.PauseTiming();
        load(object.image, picture);
        state.ResumeTiming();
        resample(object.image, picture, request);
    }
    return outputSize(picture, request).area();
}

int64_t warpPeer(benchmark::State& state, const Picture& picture, const Request& request,
                 int interpolation, bool floating) {
    const cv::Mat source = floating ? picture.floatMat() : picture.mat();
    const cv::Size size = outputSize(picture, request);
    const double c = std::cos(request.angle) / request.scale;
    const double s = std::sin(request.angle) / request.scale;
    const double centerX = picture.width * 0.5, centerY = picture.height * 0.5;
    // Output (k, i) is read from source (c k - s i + x0, s k + c i + y0).
    const cv::Matx23d toSource(c, -s, centerX - (size.width * c - size.height * s) * 0.5,
                               s, c, centerY - (size.width * s + size.height * c) * 0.5);
    cv::Mat target;
    for (auto _ : state) {
        cv::warpAffine(source, target, toSource, size, interpolation | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar::all(0));
        benchmark::ClobberMemory();
    }
    return size.area();
}

int64_t regionCopyPeer(benchmark::State& state, const Picture& picture) {
    const cv::Size size = outputSize(picture, {PIXWELL_WINDOW_COPY, 0.0f, 1.0f});
    const cv::Rect window((picture.width - size.width) / 2, (picture.height - size.height) / 2,
                          size.width, size.height);
    const cv::Mat source = picture.mat();
    cv::Mat target;
    for (auto _ : state) {
        source(window).copyTo(target);
        benchmark::ClobberMemory();
    }
    return size.area();
}

int64_t windowBytesCopy(benchmark::State& state, const Picture& picture) {
    const cv::Size size = outputSize(picture, {PIXWELL_WINDOW_COPY, 0.0f, 1.0f});
    const size_t bytes = static_cast<size_t>(size.area()) * picture.channels * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    return size.area();
}

constexpr int32_t kMargin = 100;

int64_t marginOurs(benchmark::State& state, const Picture& picture) {
    ImageObject object;
    for (auto _ : state) {
        state.PauseTiming();
        load(object.image, picture);
        state.ResumeTiming();
        RemoveBlackMargin(object.image);
    }
    return picture.pixels();
}

// OpenCV's way: the bounding box of the non-zero bytes (the channels side by
// side as one wide single-channel picture), then a copy of that region.
int64_t marginPeer(benchmark::State& state, const Picture& picture) {
    const cv::Mat source = picture.mat();
    const cv::Mat bytes = source.reshape(1);
    std::vector<cv::Point> points;
    cv::Mat target;
    for (auto _ : state) {
        cv::findNonZero(bytes, points);
        cv::Rect box = cv::boundingRect(points);
        const int left = box.x / picture.channels;
        const int right = (box.x + box.width - 1) / picture.channels;
        box.x = left;
        box.width = right - left + 1;
        source(box).copyTo(target);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

struct Kernel {
    int32_t method;
    const char* name;
    int peerInterpolation;
    const char* peerName;
};

bool registerAll() {
    // OpenCV has no three-point quadratic kernel; its cubic one is the
    // nearest in cost.
    const Kernel kernels[] = {
        {PIXWELL_NEAREST, "nearest", cv::INTER_NEAREST, "INTER_NEAREST"},
        {PIXWELL_BILINEAR, "bilinear", cv::INTER_LINEAR, "INTER_LINEAR"},
        {PIXWELL_QUADRATIC, "quadratic", cv::INTER_CUBIC, "INTER_CUBIC"},
        {PIXWELL_CUBIC, "cubic", cv::INTER_CUBIC, "INTER_CUBIC"},
    };
    const float scales[] = {1.0f, 0.5f, 2.0f};
    for (const Shape& shape : shapes()) {
        auto get = naturalPictureOf(shape);
        const std::string size = sizeName(shape);
        for (const Kernel& kernel : kernels) {
            for (const float scale : scales) {
                const Request request{kernel.method, kAngle, scale};
                char scaleName[16];
                std::snprintf(scaleName, sizeof scaleName, "%g", scale);
                const std::string operation =
                    std::string("Resample ") + kernel.name + " x" + scaleName + " " + size;
                const int interpolation = kernel.peerInterpolation;
                add(operation, kOurs, [get, request](benchmark::State& s) {
                    return resampleOurs(s, get(), request);
                });
                add(operation, std::string("warpAffine ") + kernel.peerName + " 8U",
                    [get, request, interpolation](benchmark::State& s) {
                        return warpPeer(s, get(), request, interpolation, false);
                    });
                add(operation, std::string("warpAffine ") + kernel.peerName + " 32F",
                    [get, request, interpolation](benchmark::State& s) {
                        return warpPeer(s, get(), request, interpolation, true);
                    });
            }
        }
        const std::string copy = "Resample window copy " + size;
        const Request copyRequest{PIXWELL_WINDOW_COPY, 0.0f, 1.0f};
        add(copy, kOurs, [get, copyRequest](benchmark::State& s) {
            return resampleOurs(s, get(), copyRequest);
        });
        add(copy, "cv::Mat ROI copy 8U", [get](benchmark::State& s) { return regionCopyPeer(s, get()); });
        add(copy, "memcpy planes", [get](benchmark::State& s) { return windowBytesCopy(s, get()); });

        auto framed = [shape]() -> const Picture& {
            return framedPicture(shape.width, shape.height, shape.channels, kMargin);
        };
        const std::string margin = "RemoveBlackMargin " + size;
        add(margin, kOurs, [framed](benchmark::State& s) { return marginOurs(s, framed()); });
        add(margin, "findNonZero+boundingRect+crop 8U",
            [framed](benchmark::State& s) { return marginPeer(s, framed()); });
    }
    return true;
}

const bool registered = registerAll();

}  // namespace
}  // namespace bench
