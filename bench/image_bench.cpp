// Raw rows in and out of the planes, next to OpenCV's split/merge and to a
// plain copy of as many bytes as the planes hold (the memory limit). Built
// as pixwell_image_bench (PIXWELL_BENCH_STORAGE_FORMS), it times both
// storage forms of the planes side by side on A4 pages instead.
#include <opencv2/core.hpp>

#include <cstring>
#include <vector>

#include "harness.h"
#include "pictures.h"
#ifdef PIXWELL_BENCH_STORAGE_FORMS
#include "image/raw_rows.h"
#endif

namespace bench {
namespace {

int64_t splitPeer(benchmark::State& state, const Picture& picture) {
    const cv::Mat source = picture.mat();
    std::vector<cv::Mat> planes;
    for (auto _ : state) {
        cv::split(source, planes);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

int64_t mergePeer(benchmark::State& state, const Picture& picture) {
    std::vector<cv::Mat> planes;
    cv::split(picture.mat(), planes);
    cv::Mat merged;
    for (auto _ : state) {
        cv::merge(planes, merged);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

#ifndef PIXWELL_BENCH_STORAGE_FORMS
int64_t setBitmapOurs(benchmark::State& state, const Picture& picture) {
    ImageObject object;
    for (auto _ : state) {
        SetBitmap(object.image, picture.width, picture.height, picture.stride, picture.channels,
                  picture.bytes.data());
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

int64_t getBitmapOurs(benchmark::State& state, const Picture& picture) {
    ImageObject object;
    load(object.image, picture);
    std::vector<uint8_t> rows(picture.bytes.size());
    for (auto _ : state) {
        GetBitmap(object.image, nullptr, nullptr, picture.stride, picture.channels, rows.data());
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

// The planes hold four bytes per value; copying that many bytes from one
// warm buffer into another is the bound for any load or store of them.
int64_t planeBytesCopy(benchmark::State& state, const Picture& picture) {
    const size_t bytes = static_cast<size_t>(picture.pixels()) * picture.channels * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}
#else
// Loading and reading back in the form `sampleSize`, through the internal
// loader the public calls use with the loaded form.
int64_t setBitmapInForm(benchmark::State& state, const Picture& picture, int32_t sampleSize) {
    ImageObject object;
    // Page after page: the planes the first page obtained take the next.
    pixwell::setBitmapInForm(*object.image, picture.width, picture.height, picture.stride,
                             picture.channels, picture.bytes.data(), sampleSize);
    for (auto _ : state) {
        pixwell::setBitmapInForm(*object.image, picture.width, picture.height, picture.stride,
                                 picture.channels, picture.bytes.data(), sampleSize);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

int64_t getBitmapInForm(benchmark::State& state, const Picture& picture, int32_t sampleSize) {
    ImageObject object;
    pixwell::setBitmapInForm(*object.image, picture.width, picture.height, picture.stride,
                             picture.channels, picture.bytes.data(), sampleSize);
    std::vector<uint8_t> rows(picture.bytes.size());
    for (auto _ : state) {
        GetBitmap(object.image, nullptr, nullptr, picture.stride, picture.channels, rows.data());
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

// A4 at 300 and 600 dpi, color and gray.
void registerForms() {
    const Shape pages[] = {{2480, 3508, 3}, {2480, 3508, 1}, {4960, 7016, 3}, {4960, 7016, 1}};
    for (const Shape& shape : pages) {
        auto get = naturalPictureOf(shape);
        const std::string size = "A4 " + sizeName(shape);
        for (const auto& [side, form] : {std::pair{"ours wide", pixwell::kWideSample},
                                         std::pair{"ours narrow", pixwell::kNarrowSample}}) {
            const int32_t sampleSize = form;
            add("SetBitmap " + size, side, [get, sampleSize](benchmark::State& s) {
                return setBitmapInForm(s, get(), sampleSize);
            });
            add("GetBitmap " + size, side, [get, sampleSize](benchmark::State& s) {
                return getBitmapInForm(s, get(), sampleSize);
            });
        }
        add("SetBitmap " + size, "cv::split", [get](benchmark::State& s) { return splitPeer(s, get()); });
        add("GetBitmap " + size, "cv::merge", [get](benchmark::State& s) { return mergePeer(s, get()); });
    }
}
#endif

bool registerAll() {
#ifdef PIXWELL_BENCH_STORAGE_FORMS
    registerForms();
#else
    for (const Shape& shape : shapes()) {
        auto get = naturalPictureOf(shape);
        const std::string size = sizeName(shape);
        add("SetBitmap " + size, kOurs, [get](benchmark::State& s) { return setBitmapOurs(s, get()); });
        add("SetBitmap " + size, "cv::split", [get](benchmark::State& s) { return splitPeer(s, get()); });
        add("SetBitmap " + size, "memcpy planes", [get](benchmark::State& s) { return planeBytesCopy(s, get()); });
        add("GetBitmap " + size, kOurs, [get](benchmark::State& s) { return getBitmapOurs(s, get()); });
        add("GetBitmap " + size, "cv::merge", [get](benchmark::State& s) { return mergePeer(s, get()); });
        add("GetBitmap " + size, "memcpy planes", [get](benchmark::State& s) { return planeBytesCopy(s, get()); });
    }
#endif
    return true;
}

const bool registered = registerAll();

}  // namespace
}  // namespace bench
