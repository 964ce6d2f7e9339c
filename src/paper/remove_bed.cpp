// The scanner bed painted white: the pixels darker than the level that the
// picture's edge reaches through such pixels, widened by a few pixels so the
// blurred step from bed to paper goes too, then the lines that are wholly
// bed cropped away.
#include <algorithm>
#include <cstring>

#include "common/alloc.h"
#include "paper/paper.h"

namespace pixwell {
namespace {

// Marks (1) the pixels below `level` that the edge reaches through such
// pixels, 4-connected; `stack` holds every pixel at most once.
void floodBed(const uint8_t* gray, int32_t width, int32_t height, int32_t level, uint8_t* mask,
              int32_t* stack) {
    std::memset(mask, 0, size_t(int64_t{width} * height));
    int64_t top = 0;
    auto visit = [&](int64_t pixel) {
        if (mask[pixel] == 0 && gray[pixel] < level) {
            mask[pixel] = 1;
            stack[top++] = int32_t(pixel);
        }
    };
    for (int32_t x = 0; x < width; ++x) {
        visit(x);
        visit(int64_t{height - 1} * width + x);
    }
    for (int32_t y = 0; y < height; ++y) {
        visit(int64_t{y} * width);
        visit(int64_t{y} * width + width - 1);
    }
    while (top > 0) {
        const int64_t pixel = stack[--top];
        const int32_t x = int32_t(pixel % width);
        const int32_t y = int32_t(pixel / width);
        if (y > 0) visit(pixel - width);
        if (y < height - 1) visit(pixel + width);
        if (x > 0) visit(pixel - 1);
        if (x < width - 1) visit(pixel + 1);
    }
}

// out[n * outStep] = 1 where a mark of in[] lies within `reach` of n.
void widenLine(const uint8_t* in, int32_t length, int32_t reach, uint8_t* out, int64_t outStep) {
    int32_t marks = 0;
    for (int32_t n = 0; n < std::min(reach, length); ++n) marks += in[n];
    for (int32_t n = 0; n < length; ++n) {
        if (n + reach < length) marks += in[n + reach];
        if (n - reach - 1 >= 0) marks -= in[n - reach - 1];
        out[n * outStep] = marks > 0 ? 1 : 0;
    }
}

// Widens the marks by `reach` pixels each way (a square): columns through
// running counts into `scratch` (a plane of bytes), then rows back into the
// mask. `counts` holds width values.
void widenMarks(uint8_t* mask, int32_t width, int32_t height, int32_t reach, uint8_t* scratch,
                int32_t* counts) {
    std::fill(counts, counts + width, 0);
    auto addRow = [&](int32_t y, int32_t sign) {
        const uint8_t* const row = mask + int64_t{y} * width;
        for (int32_t x = 0; x < width; ++x) counts[x] += sign * row[x];
    };
    for (int32_t y = 0; y < std::min(reach, height); ++y) addRow(y, 1);
    for (int32_t y = 0; y < height; ++y) {
        if (y + reach < height) addRow(y + reach, 1);
        if (y - reach - 1 >= 0) addRow(y - reach - 1, -1);
        uint8_t* const out = scratch + int64_t{y} * width;
        for (int32_t x = 0; x < width; ++x) out[x] = counts[x] > 0 ? 1 : 0;
    }
    for (int32_t y = 0; y < height; ++y) {
        widenLine(scratch + int64_t{y} * width, width, reach, mask + int64_t{y} * width, 1);
    }
}

bool lineIsBed(const uint8_t* mask, int64_t start, int64_t step, int32_t count) {
    for (int32_t n = 0; n < count; ++n) {
        if (mask[start + n * step] == 0) return false;
    }
    return true;
}

template <typename Sample>
void paintAndCrop(Pixwell& image, const uint8_t* mask, int32_t left, int32_t top, int32_t newWidth,
                  int32_t newHeight) {
    const int32_t channelCount = std::clamp(image.channelCount, 0, kPlaneCount);
    const int64_t count = int64_t{image.width} * image.height;
    for (int32_t k = 0; k < channelCount; ++k) {
        Sample* const plane = planeOf<Sample>(image, k);
        for (int64_t i = 0; i < count; ++i) {
            if (mask[i] != 0) plane[i] = Sample(255);
        }
        for (int32_t y = 0; y < newHeight; ++y) {
            std::memmove(plane + int64_t{y} * newWidth,
                         plane + int64_t{top + y} * image.width + left,
                         size_t(newWidth) * sizeof(Sample));
        }
    }
}

}  // namespace

int32_t findBed(const Pixwell& image, int32_t level, BedMask& bed) {
    const int32_t width = image.width;
    const int32_t height = image.height;
    const int64_t count = int64_t{width} * height;
    uint8_t* const gray = static_cast<uint8_t*>(allocateArray(uint64_t(count), 1));
    uint8_t* const mask = static_cast<uint8_t*>(allocateArray(uint64_t(count), 1));
    int32_t* const stack = allocateValues(uint64_t(count));
    int32_t* const counts = allocateValues(uint64_t(width));
    if (gray == nullptr || mask == nullptr || stack == nullptr || counts == nullptr) {
        releaseBytes(gray);
        releaseBytes(mask);
        releaseBytes(stack);
        releaseBytes(counts);
        return E_OUTOFMEMORY;
    }
    grayValues(image, gray);
    floodBed(gray, width, height, level, mask, stack);
    releaseBytes(stack);
    // The gray values are done with: their bytes take the columns' marks.
    widenMarks(mask, width, height, 1 + std::min(width, height) / 512, gray, counts);
    releaseBytes(counts);
    releaseBytes(gray);
    bed.mask = mask;
    int32_t top = 0;
    int32_t bottom = height - 1;
    int32_t left = 0;
    int32_t right = width - 1;
    while (top <= bottom && lineIsBed(mask, int64_t{top} * width, 1, width)) ++top;
    if (top > bottom) {
        bed.box = {0, 0, width, height};
        return 1;  // all bed: nothing to tell the paper by
    }
    while (lineIsBed(mask, int64_t{bottom} * width, 1, width)) --bottom;
    const int32_t rows = bottom - top + 1;
    while (lineIsBed(mask, int64_t{top} * width + left, width, rows)) ++left;
    while (lineIsBed(mask, int64_t{top} * width + right, width, rows)) --right;
    bed.box = {left, top, right - left + 1, rows};
    return 0;
}

void paintBed(Pixwell& image, const BedMask& bed) {
    visitSampleType(image, [&](auto sample) {
        paintAndCrop<decltype(sample)>(image, bed.mask, bed.box.left, bed.box.top,
                                       bed.box.width, bed.box.height);
    });
    image.width = bed.box.width;
    image.height = bed.box.height;
}

int32_t removeBed(Pixwell* image, int32_t level) {
    if (image == nullptr || image->pixelCount == 0 || image->width < 0 || image->height < 0 ||
        level < 0 || level > 255) {
        return E_INVALIDARG;
    }
    // A picture 0 wide or 0 high (a window copy's) has no pixel to paint.
    if (level == 0 || image->channelCount <= 0 || image->width == 0 || image->height == 0) {
        return 0;
    }
    BedMask bed{};
    const int32_t found = findBed(*image, level, bed);
    if (found == 0) paintBed(*image, bed);
    releaseBytes(bed.mask);
    return found;
}

}  // namespace pixwell
