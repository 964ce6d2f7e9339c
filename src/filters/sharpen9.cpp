#include <cstddef>

#include "common/alloc.h"
#include "filters/sharpen.h"

namespace pixwell {

// Direct three-sums rather than a running sum along the row: with wrapping
// arithmetic both give the same bits, and this form has no dependency
// from one column to the next.
void threeSumRow(const int32_t* row, int32_t* sums, int32_t width) {
    for (int32_t x = 1; x < width - 1; ++x) {
        sums[x] = wrapAdd(wrapAdd(row[x - 1], row[x]), row[x + 1]);
    }
}

void sharpen9Row(const SharpenWeights& weights, const int32_t* sumsAbove,
                 const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row, int32_t width) {
    for (int32_t x = 1; x < width - 1; ++x) {
        const int32_t boxSum = wrapAdd(wrapAdd(sumsAbove[x], sumsAt[x]), sumsBelow[x]);
        row[x] = sharpenedValue(weights, row[x], boxSum);
    }
}

namespace {

// The three-sums of the whole channel are taken before any pixel is
// written, so every result depends only on the channel as it was.
void sharpen9Plane(const SharpenWeights& weights, int32_t* plane, int32_t* rowSums,
                   int32_t width, int32_t height) {
    if (width < 3 || height < 3) {
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * width;
        threeSumRow(plane + rowStart, rowSums + rowStart, width);
    }
    for (int32_t y = 1; y < height - 1; ++y) {
        const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * width;
        sharpen9Row(weights, rowSums + rowStart - width, rowSums + rowStart,
                    rowSums + rowStart + width, plane + rowStart, width);
    }
}

}  // namespace

int32_t sharpen9(Pixwell& image, float amount) {
    if (amount == 0.0f) {
        return 0;
    }
    if (image.pixelCount == 0) {
        return E_INVALIDARG;
    }
    const SharpenWeights weights = sharpen9Weights(amount);
    // One working buffer laid out like a plane serves every channel.
    int32_t* rowSums = allocateValues(static_cast<uint64_t>(image.pixelCount));
    if (rowSums == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (int32_t c = 0; c < image.channelCount; ++c) {
        sharpen9Plane(weights, image.planes[c], rowSums, image.width, image.height);
    }
    releaseBytes(rowSums);
    return 0;
}

}  // namespace pixwell
