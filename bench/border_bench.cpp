// The tolerant border box of an A4 scan at 300 and 600 dpi (a dark, noisy, dusty
// border of different widths on the four sides) next to OpenCV: a threshold
// then row and column counts (cv::reduce) scanned with the same 3/4 rule,
// and a threshold then cv::boundingRect of the light pixels. Color pages go
// through cv::cvtColor first, OpenCV's way to one level per pixel. The crop
// is measured with a copy of the box on both sides: of the 8-bit page, and
// of the same values as 32-bit integers, the bytes the library's wide planes
// hold. Our side runs on wide and on narrow planes.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>

#include "harness.h"
#include "narrow_planes.h"
#include "pictures.h"

namespace bench {
namespace {

constexpr int32_t kThreshold = 128;
constexpr int32_t kBorder[4] = {62, 85, 47, 96};  // left, top, right, bottom at 300 dpi

// Paper with text-like strokes inside a border at gray 30..90 with noise and
// light dust; xorshift, so every run times the same bytes. `scale` 1 is A4
// at 300 dpi, 2 at 600 dpi.
const Picture& scanPage(int32_t channels, int32_t scale) {
    static Picture pages[2][2];
    Picture& page = pages[scale == 1 ? 0 : 1][channels == 1 ? 0 : 1];
    if (!page.bytes.empty()) return page;
    const int32_t width = 2480 * scale, height = 3508 * scale;
    page.width = width;
    page.height = height;
    page.channels = channels;
    page.stride = width * channels;
    page.bytes.resize(static_cast<size_t>(page.stride) * height);
    uint32_t state = 2480;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool border = x < kBorder[0] * scale || y < kBorder[1] * scale ||
                                x >= width - kBorder[2] * scale ||
                                y >= height - kBorder[3] * scale;
            const uint32_t random = next();
            int32_t level;
            if (border) {
                level = 30 + 60 * y / height + static_cast<int32_t>(random % 41) - 20;
                if (random % 397 == 0) level = 230;  // dust
            } else {
                const bool stroke = (y / (12 * scale)) % 3 == 0 && (x / (7 * scale)) % 5 != 0 &&
                                    (random >> 8) % 3 == 0;
                level = stroke ? 40 : 215 + static_cast<int32_t>(random % 25);
            }
            for (int32_t c = 0; c < channels; ++c) {
                page.bytes[static_cast<size_t>(y) * page.stride + x * channels + c] =
                    static_cast<uint8_t>(level < 0 ? 0 : level);
            }
        }
    }
    return page;
}

int64_t boxOurs(benchmark::State& state, const Picture& picture, PlaneForm form) {
    ImageObject object;
    load(object.image, picture, form);
    int32_t box[4];
    for (auto _ : state) {
        FindContentBox(object.image, kThreshold, &box[0], &box[1], &box[2], &box[3]);
        benchmark::DoNotOptimize(box);
    }
    return picture.pixels();
}

int64_t cropOurs(benchmark::State& state, const Picture& picture, PlaneForm form) {
    ImageObject object;
    for (auto _ : state) {
        state.PauseTiming();
        load(object.image, picture, form);
        state.ResumeTiming();
        RemoveDarkMargin(object.image, kThreshold);
    }
    return picture.pixels();
}

// One level per pixel: the gray page itself, or cvtColor's.
const cv::Mat& grayOf(const Picture& picture, cv::Mat& gray) {
    if (picture.channels == 1) {
        gray = picture.mat();
    } else {
        cv::cvtColor(picture.mat(), gray, cv::COLOR_BGR2GRAY);
    }
    return gray;
}

// Lines from one end while 3/4 of the counted pixels are dark.
int borderLines(const cv::Mat& counts, int length, bool fromEnd) {
    const int total = static_cast<int>(counts.total());
    int n = 0;
    while (n < total && 4 * counts.at<int>(fromEnd ? total - 1 - n : n) >= 3 * length) ++n;
    return n;
}

cv::Rect reduceBox(const Picture& picture, cv::Mat& gray, cv::Mat& dark, cv::Mat& rows,
                   cv::Mat& columns) {
    cv::threshold(grayOf(picture, gray), dark, kThreshold - 1, 1, cv::THRESH_BINARY_INV);
    cv::reduce(dark, rows, 1, cv::REDUCE_SUM, CV_32S);
    cv::reduce(dark, columns, 0, cv::REDUCE_SUM, CV_32S);
    const int top = borderLines(rows, picture.width, false);
    const int bottom = borderLines(rows, picture.width, true);
    const int left = borderLines(columns, picture.height, false);
    const int right = borderLines(columns, picture.height, true);
    return cv::Rect(left, top, std::max(picture.width - left - right, 0),
                    std::max(picture.height - top - bottom, 0));
}

cv::Rect boundingBox(const Picture& picture, cv::Mat& gray, cv::Mat& light) {
    cv::threshold(grayOf(picture, gray), light, kThreshold - 1, 255, cv::THRESH_BINARY);
    return cv::boundingRect(light);
}

template <class Find>
int64_t peer(benchmark::State& state, const Picture& picture, bool crop, bool wide, Find find) {
    cv::Mat target, values;
    if (wide) picture.mat().convertTo(values, CV_32SC(picture.channels));
    const cv::Mat source = wide ? values : picture.mat();
    for (auto _ : state) {
        const cv::Rect box = find();
        if (crop) {
            target.release();
            source(box).copyTo(target);
        }
        benchmark::DoNotOptimize(box);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

void registerPage(int32_t scale, int32_t channels) {
    auto page = [channels, scale]() -> const Picture& { return scanPage(channels, scale); };
    const std::string size = sizeName(2480 * scale, 3508 * scale, channels);
    for (const bool crop : {false, true}) {
        const std::string operation =
            std::string(crop ? "RemoveDarkMargin " : "FindContentBox ") + size;
        for (const PlaneForm form : {PlaneForm::narrow, PlaneForm::wide}) {
            const std::string side =
                form == PlaneForm::narrow ? std::string(kOurs) : "ours, wide planes";
            if (crop) {
                add(operation, side,
                    [page, form](benchmark::State& s) { return cropOurs(s, page(), form); });
            } else {
                add(operation, side,
                    [page, form](benchmark::State& s) { return boxOurs(s, page(), form); });
            }
        }
        const std::string suffix = crop ? ", crop 8U fresh" : "";
        add(operation, "threshold+reduce" + suffix, [page, crop](benchmark::State& s) {
            cv::Mat gray, dark, rows, columns;
            const Picture& picture = page();
            return peer(s, picture, crop, false,
                        [&] { return reduceBox(picture, gray, dark, rows, columns); });
        });
        add(operation, "threshold+boundingRect" + suffix, [page, crop](benchmark::State& s) {
            cv::Mat gray, light;
            const Picture& picture = page();
            return peer(s, picture, crop, false,
                        [&] { return boundingBox(picture, gray, light); });
        });
        if (crop) {
            add(operation, "threshold+boundingRect, crop 32S fresh",
                [page](benchmark::State& s) {
                    cv::Mat gray, light;
                    const Picture& picture = page();
                    return peer(s, picture, true, true,
                                [&] { return boundingBox(picture, gray, light); });
                });
        }
    }
}

bool registerAll() {
    for (const int32_t scale : {1, 2}) {
        for (const int32_t channels : {1, 3}) registerPage(scale, channels);
    }
    return true;
}

const bool registered = registerAll();

}  // namespace
}  // namespace bench
