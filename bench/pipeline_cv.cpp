/*
 * Runs the scanned-page pipeline through OpenCV and times it in two ways. The page run carries one
 * picture through wrap, turn, trim, filter and 1-bit conversion, with fresh outputs and the clock
 * restarted after each step. The warm run prepares each step's input first, then repeats that step
 * alone into outputs it reuses. Wrapping and trimming only make headers over existing pixels, so
 * the picture and the turned page must outlive those views.
 */
#include "pipeline_cv.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>

#include "plain_diffusion.h"

namespace bench::pipeline {
namespace {

// No pixels are copied. The const_cast is needed because Mat takes a writable pointer; the steps
// here only read from this header.
cv::Mat wrap(const Picture& page) {
    return cv::Mat(page.height, page.width, CV_8UC(page.channels),
                   const_cast<uint8_t*>(page.bytes.data()), static_cast<size_t>(page.stride));
}

int interpolationOf(const Variant& variant) {
    return variant.method == PIXWELL_CUBIC ? cv::INTER_CUBIC : cv::INTER_LINEAR;
}

void turn(const cv::Mat& source, cv::Mat& turned, int interpolation) {
    const cv::Point2f center(source.cols * 0.5f, source.rows * 0.5f);
    // OpenCV wants degrees: 0.0174533 * 180 / pi is about 1.
    const cv::Mat rotation = cv::getRotationMatrix2D(center, kTurnAngle * 180.0 / CV_PI, 1.0);
    // The output keeps the source size, so turned corners are cut off. Uncovered areas are filled
    // with black, which keeps them out of the box that trim looks for.
    cv::warpAffine(source, turned, rotation, source.size(), interpolation, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
}

// The box of the non-black pixels, from a gray copy for a color page.
cv::Mat trim(const cv::Mat& turned, cv::Mat& gray) {
    // boundingRect takes a single channel, hence the gray copy; the returned view still refers to
    // the color pixels.
    if (turned.channels() == 3) {
        cv::cvtColor(turned, gray, cv::COLOR_BGR2GRAY);
        return turned(cv::boundingRect(gray));
    }
    return turned(cv::boundingRect(turned));
}

// The weights sum to 1, so flat areas keep their value. With a = 0.5 the 9-point center is 5
// against eight of -0.5, and the 5-point center is 3 against four.
cv::Mat laplacian(int filter) {
    const float a = kAmount;
    if (filter == 9) {
        return (cv::Mat_<float>(3, 3) << -a, -a, -a, -a, 1 + 8 * a, -a, -a, -a, -a);
    }
    return (cv::Mat_<float>(3, 3) << 0, -a, 0, -a, 1 + 4 * a, -a, 0, -a, 0);
}

// Diffuses in `gray` (the user's own rows) into `bits`, zeroed here.
void oneBit(const cv::Mat& sharp, cv::Mat& gray, uint8_t* bits) {
    if (sharp.channels() == 3) {
        cv::cvtColor(sharp, gray, cv::COLOR_BGR2GRAY);
    } else {
        // This shares the pixels, so for one channel the diffusion overwrites the caller's
        // sharpened picture.
        gray = sharp;
    }
    const int32_t bitStride = bitStrideOf(gray.cols);
    // plainDiffusion only sets bits, so old ones would remain.
    std::memset(bits, 0, static_cast<size_t>(bitStride) * gray.rows);
    plainDiffusion(gray.data, gray.cols, gray.rows, static_cast<int32_t>(gray.step), bits,
                   bitStride);
}

size_t bitsLength(const cv::Mat& picture) {
    return static_cast<size_t>(bitStrideOf(picture.cols)) * picture.rows;
}

}  // namespace

std::string openCvStepName(Step step, const Variant& variant, int32_t channels) {
    switch (step) {
        case kLoad: return "Mat header";
        case kTurn:
            return variant.method == PIXWELL_CUBIC ? "warpAffine INTER_CUBIC"
                                                   : "warpAffine INTER_LINEAR";
        case kTrim: return channels == 3 ? "cvtColor + boundingRect, view" : "boundingRect, view";
        case kSharpen: return variant.sharpen == 9 ? "filter2D 9-point" : "filter2D 5-point";
        case kStore: return "(the Mat is the result)";
        case kOneBit: return channels == 3 ? "cvtColor + plain diffusion" : "plain diffusion";
        default: return "?";
    }
}

PageTimes runOpenCv(const Picture& page, const Variant& variant) {
    PageTimes times;
    const auto pageStart = Clock::now();
    auto start = Clock::now();
    // Restarting the clock here charges everything since the previous finish to this step.
    auto finish = [&](Step step) {
        times.step[step] = millisecondsSince(start);
        start = Clock::now();
    };
    const cv::Mat source = wrap(page);
    finish(kLoad);
    cv::Mat turned;
    turn(source, turned, interpolationOf(variant));
    finish(kTurn);
    cv::Mat gray;
    const cv::Mat trimmed = trim(turned, gray);
    finish(kTrim);
    cv::Mat sharp;
    // For a view, filter2D takes border neighbors from the surrounding turned page where they
    // exist.
    cv::filter2D(trimmed, sharp, -1, laplacian(variant.sharpen));
    finish(kSharpen);
    times.width = sharp.cols;
    times.height = sharp.rows;
    finish(kStore);
    uint8_t* bits = static_cast<uint8_t*>(std::malloc(bitsLength(sharp)));
    cv::Mat sharpGray;
    oneBit(sharp, sharpGray, bits);
    // Freed before finish, so the step's time covers both allocation and release.
    std::free(bits);
    finish(kOneBit);
    times.page = millisecondsSince(pageStart);
    return times;
}

std::vector<WarmTime> warmOpenCv(const Picture& page, int calls) {
    const cv::Mat source = wrap(page);
    // turnedWarm and grayWarm keep the timed calls from overwriting turned, which trimmed views.
    cv::Mat turned, gray, trimmed, sharp, sharpGray, header, turnedWarm, grayWarm, view;
    turn(source, turned, cv::INTER_CUBIC);
    trimmed = trim(turned, gray);
    const Variant& cubic = variants()[0];
    auto nothing = [] {};
    std::vector<WarmTime> list;
    auto add = [&](Step step, const Variant& variant, double ms) {
        list.push_back({stepName(step, variant, page.channels), ms});
    };
    add(kLoad, cubic, timeCalls(calls, nothing, [&] { header = wrap(page); }));
    for (const Variant& variant : variants()) {
        add(kTurn, variant, timeCalls(calls, nothing, [&] {
                turn(source, turnedWarm, interpolationOf(variant));
            }));
    }
    add(kTrim, cubic, timeCalls(calls, nothing, [&] { view = trim(turned, grayWarm); }));
    for (const Variant& variant : variants()) {
        const cv::Mat kernel = laplacian(variant.sharpen);
        add(kSharpen, variant,
            timeCalls(calls, nothing, [&] { cv::filter2D(trimmed, sharp, -1, kernel); }));
    }
    add(kStore, cubic, 0.0);
    // Sized only now, because sharp is empty until the filter calls above have run.
    std::vector<uint8_t> bits(bitsLength(sharp));
    // The 1-channel diffusion works in its rows: a fresh copy each call.
    cv::Mat rows;
    auto restore = [&] {
        if (page.channels == 1) {
            sharp.copyTo(rows);
        } else {
            // Sharing is enough for color: the diffusion writes to sharpGray, which cvtColor
            // refills on each call.
            rows = sharp;
        }
    };
    add(kOneBit, cubic, timeCalls(calls, restore, [&] { oneBit(rows, sharpGray, bits.data()); }));
    return list;
}

}  // namespace bench::pipeline
