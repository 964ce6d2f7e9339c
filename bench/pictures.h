// Deterministic pictures with natural-looking content: smooth gradients,
// fine texture and hard edges, so that no code path sees only flat data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cv {
class Mat;
}

namespace bench {

// The OpenCV views (pictures_cv.cpp) are left out of the Windows timing
// host, which links only the library.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t stride = 0;  // packed rows: width * channels
    std::vector<uint8_t> bytes;

    int64_t pixels() const { return static_cast<int64_t>(width) * height; }
    // A header over the bytes (no copy), 8 bits per channel.
    cv::Mat mat() const;
    // A 32-bit float copy.
    cv::Mat floatMat() const;
};

// The picture of that size, built once and kept for the whole run.
const Picture& naturalPicture(int32_t width, int32_t height, int32_t channels);

// The same content inside a black frame of `margin` pixels; the content
// itself is never black, so its bounding box is exactly the inner part.
const Picture& framedPicture(int32_t width, int32_t height, int32_t channels, int32_t margin);

std::string sizeName(int32_t width, int32_t height, int32_t channels);

// The sizes every operation is measured on: the large picture in both
// channel counts, and the small one for the cost per call.
struct Shape {
    int32_t width;
    int32_t height;
    int32_t channels;
};
const std::vector<Shape>& shapes();

std::string sizeName(const Shape& shape);

// The natural picture of the shape, fetched when a benchmark first runs
// rather than when it is registered.
inline auto naturalPictureOf(const Shape& shape) {
    return [shape]() -> const Picture& {
        return naturalPicture(shape.width, shape.height, shape.channels);
    };
}

}  // namespace bench
