#include <cstddef>

#include "common/alloc.h"
#include "common/dispatch.h"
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

using Sharpen9Row = decltype(RowKernels::sharpen9Row);

// Every result depends only on the channel as it was: the three-sums of a
// row are taken before the row is written (row y + 1 just before row y is
// computed), and the box sums come only from them. Three rows of sums are
// all that is ever needed at once, so they take turns in the first three
// rows of `rowSums`; the rest of the buffer is never touched.
void sharpen9Plane(const SharpenWeights& weights, Sharpen9Row rowKernel, int32_t* plane,
                   int32_t* rowSums, int32_t width, int32_t height) {
    if (width < 3 || height < 3) {
        return;
    }
    const auto sumsOf = [rowSums, width](int32_t y) { return rowSums + (y % 3) * width; };
    const auto rowOf = [plane, width](int32_t y) {
        return plane + static_cast<ptrdiff_t>(y) * width;
    };
    threeSumRow(rowOf(0), sumsOf(0), width);
    threeSumRow(rowOf(1), sumsOf(1), width);
    for (int32_t y = 1; y < height - 1; ++y) {
        threeSumRow(rowOf(y + 1), sumsOf(y + 1), width);
        rowKernel(weights, sumsOf(y - 1), sumsOf(y), sumsOf(y + 1), rowOf(y), width);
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
    // One working buffer of a plane's size serves every channel.
    int32_t* rowSums = allocateValues(static_cast<uint64_t>(image.pixelCount));
    if (rowSums == nullptr) {
        return E_OUTOFMEMORY;
    }
    const Sharpen9Row rowKernel = rowKernels().sharpen9Row;
    for (int32_t c = 0; c < image.channelCount; ++c) {
        sharpen9Plane(weights, rowKernel, widePlane(image, c), rowSums, image.width, image.height);
    }
    releaseBytes(rowSums);
    return 0;
}

}  // namespace pixwell
