// The whole page job in one call, on a gray copy of the picture that takes
// the picture's place only when every step succeeded.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/alloc.h"
#include "common/numeric.h"
#include "geometry/resample.h"
#include "paper/paper.h"
#include "skew/skew.h"

namespace pixwell {
namespace {

bool validCellSize(int32_t cellSize) {
    if (cellSize == -1 || cellSize == 0) return true;
    for (int32_t side = 4; side <= 128; side *= 2) {
        if (cellSize == side) return true;
    }
    return false;
}

// A gray copy of the picture in a new object, with its resolution; null
// when memory runs out.
Pixwell* grayCopy(const Pixwell& image) {
    const int64_t count = int64_t{image.width} * image.height;
    uint8_t* const gray = static_cast<uint8_t*>(allocateArray(uint64_t(count), 1));
    Pixwell* const copy = gray == nullptr ? nullptr : createPixwell();
    if (copy == nullptr) {
        releaseBytes(gray);
        return nullptr;
    }
    grayValues(image, gray);
    setBitmap(*copy, image.width, image.height, image.width, 1, gray);
    releaseBytes(gray);
    if (copy->pixelCount == 0) {
        destroyPixwell(copy);
        return nullptr;
    }
    copy->dpiX = image.dpiX;
    copy->dpiY = image.dpiY;
    copy->resolutionScale = image.resolutionScale;
    return copy;
}

// Levels lines by less than 0.001 radian, which ResampleFill copies instead
// of turning: each column moves up by a (x - width / 2) rows, interpolated
// linearly in 1/256 rows, white from beyond the picture. `source` is a copy
// of the plane; `steps` holds two values a column.
template <typename Sample>
void shearColumns(Pixwell& page, float angle, const Sample* source, int32_t* steps) {
    const int32_t width = page.width;
    const int32_t height = page.height;
    int32_t* const shifts = steps;
    int32_t* const fractions = steps + width;
    for (int32_t x = 0; x < width; ++x) {
        const double rows = double(angle) * (double(x) - width / 2.0);
        const double base = std::floor(rows);
        shifts[x] = truncToInt32(base);
        fractions[x] = truncToInt32((rows - base) * 256.0);
    }
    Sample* const plane = planeOf<Sample>(page, 0);
    auto sourceAt = [&](int64_t y, int32_t x) -> int32_t {
        return y < 0 || y >= height ? 255 : int32_t(source[y * width + x]);
    };
    for (int32_t y = 0; y < height; ++y) {
        Sample* const out = plane + int64_t{y} * width;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t from = int64_t{y} + shifts[x];
            const int32_t fraction = fractions[x];
            out[x] = Sample((sourceAt(from, x) * (256 - fraction) +
                             sourceAt(from + 1, x) * fraction + 128) >> 8);
        }
    }
}

template <typename Sample>
int32_t shearPage(Pixwell& page, float angle) {
    const int64_t count = int64_t{page.width} * page.height;
    Sample* const source = static_cast<Sample*>(allocateArray(uint64_t(count), sizeof(Sample)));
    int32_t* const steps = allocateValues(2 * uint64_t(page.width));
    if (source == nullptr || steps == nullptr) {
        releaseBytes(source);
        releaseBytes(steps);
        return E_OUTOFMEMORY;
    }
    std::memcpy(source, page.planes[0], size_t(count) * sizeof(Sample));
    shearColumns<Sample>(page, angle, source, steps);
    releaseBytes(source);
    releaseBytes(steps);
    return 0;
}

int32_t cleanCopy(Pixwell& page, int32_t borderLevel, int32_t cellSize, float maxAngle,
                  int32_t minConfidence, int32_t* report, float& angle) {
    int32_t level = borderLevel;
    int32_t paper = 0;
    if (borderLevel == -1) {
        const int32_t result = measureBorderLevel(&page, &level, &paper);
        if (result != 0) return result;
    }
    report[0] = level;
    report[7] = paper;
    BedMask bed{nullptr, {0, 0, page.width, page.height}};
    if (level > 0) {
        const int32_t result = findBed(page, level, bed);
        if (result < 0) return result;
        report[1] = result == 0 ? 1 : 0;
    }
    // The light is flattened with the bed still dark: painted white first,
    // it would raise the background of the paper beside it.
    if (cellSize == -1) cellSize = automaticCellSize(page.width, page.height);
    report[4] = cellSize;
    if (cellSize != 0) {
        const int32_t result = flattenBackground(&page, cellSize);
        if (result != 0) {
            releaseBytes(bed.mask);
            return result;
        }
    }
    if (report[1] != 0) paintBed(page, bed);
    releaseBytes(bed.mask);
    report[2] = page.width;
    report[3] = page.height;
    if (maxAngle == 0.0f) return 0;
    int32_t confidence = 0;
    const int32_t measured = measureSkew(&page, maxAngle, &angle, &confidence);
    if (measured != 0) return measured;
    report[5] = confidence;
    if (confidence == 0 || confidence < minConfidence || angle == 0.0f) return 0;
    if (!(std::fabs(angle) >= 0.001f)) {
        const int32_t sheared = visitSampleType(
            page, [&](auto sample) { return shearPage<decltype(sample)>(page, angle); });
        if (sheared != 0) return sheared;
        report[6] = 1;
        return 0;
    }
    // A window one pixel short of the picture each way keeps its size.
    const int32_t turned = resampleFill(&page, float(page.width / 2.0), float(page.height / 2.0),
                                         float(page.width - 1), float(page.height - 1), angle,
                                         1.0f, PIXWELL_CUBIC, 255);
    if (turned != 0) return turned;
    report[6] = 1;
    return 0;
}

}  // namespace

int32_t cleanPage(Pixwell* image, int32_t borderLevel, int32_t cellSize, float maxAngle,
                  int32_t minConfidence, int32_t* report, float* angle) {
    if (image == nullptr || image->pixelCount == 0 || image->width <= 0 || image->height <= 0 ||
        borderLevel < -1 || borderLevel > 255 || !validCellSize(cellSize) ||
        !(maxAngle == 0.0f || (maxAngle > 0.0f && maxAngle <= 0.785398185f)) ||
        minConfidence < 0 || minConfidence > 1000) {
        return E_INVALIDARG;
    }
    Pixwell* const page = grayCopy(*image);
    if (page == nullptr) return E_OUTOFMEMORY;
    int32_t values[kCleanReportCount] = {};
    float measured = 0.0f;
    const int32_t result =
        cleanCopy(*page, borderLevel, cellSize, maxAngle, minConfidence, values, measured);
    if (result != 0) {
        destroyPixwell(page);
        return result;
    }
    // The cleaned copy becomes the picture; the old one goes with the copy.
    std::swap(*image, *page);
    destroyPixwell(page);
    if (report != nullptr) std::copy(values, values + kCleanReportCount, report);
    if (angle != nullptr) *angle = measured;
    return 0;
}

}  // namespace pixwell
