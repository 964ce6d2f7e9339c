// Turning, scaling and cropping next to cv::warpAffine, the window copy next
// to an OpenCV region copy and a plain copy of the same bytes, and the
// black-margin crop next to row and column sums (cv::reduce) and a crop.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "harness.h"
#include "narrow_planes.h"
#include "pictures.h"
#include "pipeline.h"

namespace bench {
namespace {

constexpr float kAngle = 0.3f;

struct Request {
    int32_t method;
    float angle;
    float scale;
    // The window in picture widths and heights: by default half the picture
    // on each side, around its center, so that the output stays the
    // picture's size even at scale 2; a large one keeps the whole turned page.
    float window = 0.5f;
};

void resample(Pixwell* image, const Picture& picture, const Request& request) {
    Resample(image, picture.width * 0.5f, picture.height * 0.5f, picture.width * request.window,
             picture.height * request.window, request.angle, request.scale, request.method);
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

// `fresh`: a new output every call, as ours gets new planes every call;
// otherwise OpenCV writes into the output of the call before.
int64_t warpPeer(benchmark::State& state, const Picture& picture, const Request& request,
                 int interpolation, bool floating, bool fresh) {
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
        if (fresh) {
            target.release();
        }
        cv::warpAffine(source, target, toSource, size, interpolation | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar::all(0));
        benchmark::ClobberMemory();
    }
    return size.area();
}

int64_t regionCopyPeer(benchmark::State& state, const Picture& picture, bool fresh) {
    const cv::Size size = outputSize(picture, {PIXWELL_WINDOW_COPY, 0.0f, 1.0f});
    const cv::Rect window((picture.width - size.width) / 2, (picture.height - size.height) / 2,
                          size.width, size.height);
    const cv::Mat source = picture.mat();
    cv::Mat target;
    for (auto _ : state) {
        if (fresh) {
            target.release();
        }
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

int64_t marginOurs(benchmark::State& state, const Picture& picture, PlaneForm form) {
    ImageObject object;
    for (auto _ : state) {
        state.PauseTiming();
        load(object.image, picture, form);
        state.ResumeTiming();
        RemoveBlackMargin(object.image);
    }
    return picture.pixels();
}

// The peer finds the box from the sums of every row and every column (one
// reduce each, all channels added), then copies it into a new picture.
int firstNonZero(const cv::Mat& sums, bool fromEnd) {
    const int count = static_cast<int>(sums.total());
    for (int n = 0; n < count; ++n) {
        const int index = fromEnd ? count - 1 - n : n;
        if (sums.at<int>(index) != 0) {
            return index;
        }
    }
    return -1;
}

int64_t marginPeer(benchmark::State& state, const Picture& picture) {
    const cv::Mat source = picture.mat();
    const cv::Mat bytes = source.reshape(1);
    cv::Mat rowSums, columnSums, columnTotals, target;
    for (auto _ : state) {
        cv::reduce(bytes, rowSums, 1, cv::REDUCE_SUM, CV_32S);
        cv::reduce(source, columnSums, 0, cv::REDUCE_SUM, CV_32S);
        // The channels of each column sum, added (OpenCV reduces 32S no further).
        columnTotals.create(1, picture.width, CV_32S);
        const int* perChannel = columnSums.ptr<int>();
        for (int x = 0; x < picture.width; ++x) {
            int total = 0;
            for (int c = 0; c < picture.channels; ++c) {
                total += perChannel[x * picture.channels + c];
            }
            columnTotals.at<int>(x) = total;
        }
        const int top = firstNonZero(rowSums, false);
        const int bottom = firstNonZero(rowSums, true);
        const int left = firstNonZero(columnTotals, false);
        const int right = firstNonZero(columnTotals, true);
        target.release();
        if (top >= 0 && left >= 0) {
            source(cv::Rect(left, top, right - left + 1, bottom - top + 1)).copyTo(target);
        }
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

template <class Get>
void registerMargin(const std::string& size, Get framed) {
    const std::string margin = "RemoveBlackMargin " + size;
    add(margin, kOurs, [framed](benchmark::State& s) {
        return marginOurs(s, framed(), PlaneForm::narrow);
    });
    add(margin, "ours, wide planes", [framed](benchmark::State& s) {
        return marginOurs(s, framed(), PlaneForm::wide);
    });
    add(margin, "reduce rows+columns, crop 8U fresh",
        [framed](benchmark::State& s) { return marginPeer(s, framed()); });
}

struct Kernel {
    int32_t method;
    const char* name;
    int peerInterpolation;
    const char* peerName;
};

// A scanned page straightened: a small turn of the whole page, every corner
// kept, at 1 Mpx, 12 Mpx and A4 at 300 and 600 dpi, in color, and A4 gray.
void registerPageTurns() {
    const Shape pages[] = {{1000, 1000, 3}, {4000, 3000, 3}, {2480, 3508, 3},
                           {4960, 7016, 3}, {2480, 3508, 1}, {4960, 7016, 1}};
    const Kernel kernels[] = {
        {PIXWELL_NEAREST, "nearest", cv::INTER_NEAREST, "INTER_NEAREST"},
        {PIXWELL_BILINEAR, "bilinear", cv::INTER_LINEAR, "INTER_LINEAR"},
        {PIXWELL_CUBIC, "cubic", cv::INTER_CUBIC, "INTER_CUBIC"},
    };
    const float eightDegrees = static_cast<float>(8.0 * 3.14159265358979323846 / 180.0);
    for (const Shape& shape : pages) {
        auto get = naturalPictureOf(shape);
        for (const Kernel& kernel : kernels) {
            const Request request{kernel.method, eightDegrees, 1.0f, 1000.0f};
            const std::string operation =
                std::string("Resample ") + kernel.name + " page turn 8deg " + sizeName(shape);
            add(operation, kOurs,
                [get, request](benchmark::State& s) { return resampleOurs(s, get(), request); });
            const int interpolation = kernel.peerInterpolation;
            for (const bool fresh : {false, true}) {
                add(operation,
                    std::string("warpAffine ") + kernel.peerName +
                        (fresh ? " 8U fresh" : " 8U warm"),
                    [get, request, interpolation, fresh](benchmark::State& s) {
                        return warpPeer(s, get(), request, interpolation, false, fresh);
                    });
            }
        }
    }
}

// Scanned pages as scanners deliver them, beside the clean one: a one-degree
// bilinear deskew of the whole page, and the margin crop and the 9-point
// filter on its result (each call's input made untimed), next to the same
// OpenCV steps on the same bytes. A noisy paper edge or a dark bed makes
// the turn extrapolate past 0..255.
const Picture& scanOf(pipeline::ScanKind kind, const Shape& shape) {
    static std::map<std::tuple<int, int32_t, int32_t>, std::unique_ptr<Picture>> store;
    auto& slot = store[{static_cast<int>(kind), shape.width, shape.channels}];
    if (!slot) {
        slot = std::make_unique<Picture>(
            pipeline::scannedPage(shape.width, shape.height, shape.channels,
                                  shape.width >= 4000 ? 600 : 300, kind));
    }
    return *slot;
}

const Request kDeskew{PIXWELL_BILINEAR, pipeline::kTurnAngle, 1.0f, 1.0f};

// The turned page's bytes, as OpenCV's steps get them.
Picture turnedBytes(const Picture& page) {
    ImageObject object;
    load(object.image, page);
    resample(object.image, page, kDeskew);
    Picture turned;
    GetBitmap(object.image, &turned.width, &turned.height, 0, page.channels, nullptr);
    turned.channels = page.channels;
    turned.stride = turned.width * page.channels;
    turned.bytes.resize(static_cast<size_t>(turned.stride) * turned.height);
    GetBitmap(object.image, nullptr, nullptr, turned.stride, page.channels, turned.bytes.data());
    return turned;
}

template <class Step>
int64_t afterTurnOurs(benchmark::State& state, const Picture& page, bool trimFirst, Step step) {
    ImageObject object;
    for (auto _ : state) {
        state.PauseTiming();
        load(object.image, page);
        resample(object.image, page, kDeskew);
        if (trimFirst) {
            RemoveBlackMargin(object.image);
        }
        state.ResumeTiming();
        step(object.image);
    }
    return page.pixels();
}

int64_t sharpen9Peer(benchmark::State& state, const Picture& turned) {
    const cv::Mat source = turned.mat();
    const float amount = pipeline::kAmount;
    const cv::Matx33f kernel(-amount, -amount, -amount, -amount, 1.0f + 8.0f * amount, -amount,
                             -amount, -amount, -amount);
    cv::Mat target;
    for (auto _ : state) {
        cv::filter2D(source, target, -1, kernel);
        benchmark::ClobberMemory();
    }
    return turned.pixels();
}

void registerScanTurns() {
    using pipeline::ScanKind;
    for (const Shape& shape : {Shape{4960, 7016, 1}, Shape{4960, 7016, 3}}) {
        for (const ScanKind kind : {ScanKind::clean, ScanKind::noisyEdge, ScanKind::darkBed}) {
            const auto page = [kind, shape]() -> const Picture& { return scanOf(kind, shape); };
            const auto turned = [kind, shape]() -> const Picture& {
                static std::map<std::pair<int, int32_t>, std::unique_ptr<Picture>> store;
                auto& slot = store[{static_cast<int>(kind), shape.channels}];
                if (!slot) {
                    slot = std::make_unique<Picture>(turnedBytes(scanOf(kind, shape)));
                }
                return *slot;
            };
            const std::string what =
                std::string(pipeline::scanKindName(kind)) + " scan " + sizeName(shape);
            const std::string turn = "Resample bilinear deskew 1deg " + what;
            add(turn, kOurs, [page](benchmark::State& s) { return resampleOurs(s, page(), kDeskew); });
            add(turn, "warpAffine INTER_LINEAR 8U warm", [page](benchmark::State& s) {
                return warpPeer(s, page(), kDeskew, cv::INTER_LINEAR, false, false);
            });
            const std::string trim = "RemoveBlackMargin after the deskew " + what;
            add(trim, kOurs, [page](benchmark::State& s) {
                return afterTurnOurs(s, page(), false, [](Pixwell* image) { RemoveBlackMargin(image); });
            });
            add(trim, "reduce rows+columns, crop 8U fresh",
                [turned](benchmark::State& s) { return marginPeer(s, turned()); });
            const std::string sharpen = "Sharpen9 after the deskew " + what;
            add(sharpen, kOurs, [page](benchmark::State& s) {
                return afterTurnOurs(s, page(), true, [](Pixwell* image) {
                    Sharpen9(image, pipeline::kAmount);
                });
            });
            add(sharpen, "filter2D 8U warm",
                [turned](benchmark::State& s) { return sharpen9Peer(s, turned()); });
        }
    }
}

bool registerAll() {
    // OpenCV has no three-point quadratic kernel, and pairing it with a 4x4
    // one would not compare the same work: quadratic runs without a peer.
    const Kernel kernels[] = {
        {PIXWELL_NEAREST, "nearest", cv::INTER_NEAREST, "INTER_NEAREST"},
        {PIXWELL_BILINEAR, "bilinear", cv::INTER_LINEAR, "INTER_LINEAR"},
        {PIXWELL_QUADRATIC, "quadratic", -1, nullptr},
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
                if (kernel.peerName == nullptr) {
                    continue;
                }
                struct PeerKind {
                    const char* name;
                    bool floating;
                    bool fresh;
                };
                for (const PeerKind kind : {PeerKind{"8U warm", false, false},
                                            PeerKind{"8U fresh", false, true},
                                            PeerKind{"32F fresh", true, true}}) {
                    add(operation, std::string("warpAffine ") + kernel.peerName + " " + kind.name,
                        [get, request, interpolation, kind](benchmark::State& s) {
                            return warpPeer(s, get(), request, interpolation, kind.floating,
                                            kind.fresh);
                        });
                }
            }
        }
        const std::string copy = "Resample window copy " + size;
        const Request copyRequest{PIXWELL_WINDOW_COPY, 0.0f, 1.0f};
        add(copy, kOurs, [get, copyRequest](benchmark::State& s) {
            return resampleOurs(s, get(), copyRequest);
        });
        add(copy, "cv::Mat ROI copy 8U warm",
            [get](benchmark::State& s) { return regionCopyPeer(s, get(), false); });
        add(copy, "cv::Mat ROI copy 8U fresh",
            [get](benchmark::State& s) { return regionCopyPeer(s, get(), true); });
        add(copy, "memcpy planes", [get](benchmark::State& s) { return windowBytesCopy(s, get()); });

        auto framed = [shape]() -> const Picture& {
            return framedPicture(shape.width, shape.height, shape.channels, kMargin);
        };
        registerMargin(sizeName(shape), framed);
    }
    // A4 pages at 300 and 600 dpi.
    for (const Shape& page : {Shape{2480, 3508, 1}, Shape{2480, 3508, 3}, Shape{4960, 7016, 1},
                              Shape{4960, 7016, 3}}) {
        registerMargin(sizeName(page), [page]() -> const Picture& {
            return framedPicture(page.width, page.height, page.channels, kMargin);
        });
    }
    registerPageTurns();
    registerScanTurns();
    return true;
}

const bool registered = registerAll();

}  // namespace
}  // namespace bench
