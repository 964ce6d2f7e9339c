// BMP files in memory next to cv::imdecode / cv::imencode of ".bmp".
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <vector>

#include "harness.h"
#include "pictures.h"

namespace bench {
namespace {

// Times reading and writing BMP files held in memory, the library's SetBitmapImage and
// GetBitmapImage against OpenCV's decoder and encoder. Each side decodes a file prepared before
// its loop: this helper makes the peer's with OpenCV, ourFile() the library's. Every body returns
// the picture's pixel count, and registration adds both sides under one operation name per shape.
std::vector<uint8_t> encoded(const Picture& picture) {
    std::vector<uint8_t> file;
    cv::imencode(".bmp", picture.mat(), file);
    return file;
}

// One image object takes every load, so from the second iteration on it already holds a picture of
// the same size.
int64_t loadOurs(benchmark::State& state, const Picture& picture) {
    const std::vector<uint8_t> file = ourFile(picture);
    ImageObject object;
    for (auto _ : state) {
        SetBitmapImage(object.image, file.data(), static_cast<int32_t>(file.size()));
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

int64_t decodePeer(benchmark::State& state, const Picture& picture) {
    const std::vector<uint8_t> file = encoded(picture);
    cv::Mat decoded;
    for (auto _ : state) {
        // IMREAD_UNCHANGED keeps the stored channels; the default flag would turn a gray file into
        // three channels and add work.
        decoded = cv::imdecode(file, cv::IMREAD_UNCHANGED);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

int64_t storeOurs(benchmark::State& state, const Picture& picture) {
    ImageObject object;
    load(object.image, picture);
    uint32_t capacity = 0;
    // With a null buffer the call only reports the size needed. This runs before the loop, so the
    // timing covers just the filling of a block that is already allocated.
    GetBitmapImage(object.image, &capacity, nullptr);
    std::vector<uint8_t> file(capacity);
    for (auto _ : state) {
        GetBitmapImage(object.image, &capacity, file.data());
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

int64_t encodePeer(benchmark::State& state, const Picture& picture) {
    const cv::Mat source = picture.mat();
    std::vector<uint8_t> file;
    for (auto _ : state) {
        cv::imencode(".bmp", source, file);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

bool registerAll() {
    for (const Shape& shape : shapes()) {
        // The getter is called inside each lambda, before that body's loop starts, so obtaining
        // the picture is never timed.
        auto get = naturalPictureOf(shape);
        const std::string size = sizeName(shape);
        add("SetBitmapImage " + size, kOurs, [get](benchmark::State& s) { return loadOurs(s, get()); });
        add("SetBitmapImage " + size, "cv::imdecode .bmp",
            [get](benchmark::State& s) { return decodePeer(s, get()); });
        add("GetBitmapImage " + size, kOurs, [get](benchmark::State& s) { return storeOurs(s, get()); });
        add("GetBitmapImage " + size, "cv::imencode .bmp",
            [get](benchmark::State& s) { return encodePeer(s, get()); });
    }
    return true;
}

const bool registered = registerAll();

}  // namespace
}  // namespace bench
