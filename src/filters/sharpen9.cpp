#include <cstddef>
#include <cstdint>

#include "common/alloc.h"
#include "filters/kernels.h"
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

void threeSumRowNarrow(const uint8_t* row, uint16_t* sums, int32_t width) {
    for (int32_t x = 1; x < width - 1; ++x) {
        sums[x] = static_cast<uint16_t>(row[x - 1] + row[x] + row[x + 1]);
    }
}

void sharpen9Row(const SharpenWeights& weights, const int32_t* sumsAbove,
                 const int32_t* sumsAt, const int32_t* sumsBelow, int32_t* row, int32_t width) {
    sharpen9RowOf(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

void sharpen9RowNarrow(const SharpenWeights& weights, const uint16_t* sumsAbove,
                       const uint16_t* sumsAt, const uint16_t* sumsBelow, uint8_t* row,
                       int32_t width) {
    sharpen9RowOf(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

void sharpen9RowMid(const SharpenWeights& weights, const int32_t* sumsAbove,
                    const int32_t* sumsAt, const int32_t* sumsBelow, int16_t* row,
                    int32_t width) {
    sharpen9RowOf(weights, sumsAbove, sumsAt, sumsBelow, row, width);
}

namespace {

inline void threeSums(const int32_t* row, int32_t* sums, int32_t width) {
    threeSumRow(row, sums, width);
}
inline void threeSums(const uint8_t* row, uint16_t* sums, int32_t width) {
    threeSumRowNarrow(row, sums, width);
}

// 16-bit planes (the bilinear kernel's extrapolation): a row's three-sums
// are at most 3 x 32767 in size, so nothing wraps and 32-bit sums are the
// wide ones; `rowSums` holds three rows of them. The sharpened interior,
// clamped to 0..255, goes back into the row.
inline void threeSums(const int16_t* row, int32_t* sums, int32_t width) {
    for (int32_t x = 1; x < width - 1; ++x) {
        sums[x] = int32_t{row[x - 1]} + row[x] + row[x + 1];
    }
}

// Every result depends only on the channel as it was: the three-sums of a
// row are taken before the row is written (row y + 1 just before row y is
// computed), and the box sums come only from them. Three rows of sums are
// all that is ever needed at once, so they take turns in `rowSums`.
template <typename Sample, typename Sum, typename RowKernel>
void sharpen9Plane(const SharpenWeights& weights, RowKernel rowKernel, Sample* plane,
                   Sum* rowSums, int32_t width, int32_t height) {
    if (width < 3 || height < 3) {
        return;
    }
    const auto sumsOf = [rowSums, width](int32_t y) { return rowSums + (y % 3) * width; };
    const auto rowOf = [plane, width](int32_t y) {
        return plane + static_cast<ptrdiff_t>(y) * width;
    };
    threeSums(rowOf(0), sumsOf(0), width);
    threeSums(rowOf(1), sumsOf(1), width);
    for (int32_t y = 1; y < height - 1; ++y) {
        threeSums(rowOf(y + 1), sumsOf(y + 1), width);
        rowKernel(weights, sumsOf(y - 1), sumsOf(y), sumsOf(y + 1), rowOf(y), width);
    }
}

// Sum: the three-sums' storage. A wide picture has one working buffer of
// a plane's size, as documented; a narrow one only the three rows of 16-bit
// sums in use (at most 765, nothing wraps), a fraction of its plane.
template <typename Sample, typename Sum, typename RowKernel>
int32_t sharpen9Planes(Pixwell& image, const SharpenWeights& weights, RowKernel rowKernel) {
    Sum* rowSums = nullptr;
    if constexpr (sizeof(Sum) == sizeof(int32_t)) {
        rowSums = allocateValues(static_cast<uint64_t>(image.pixelCount));
    } else {
        // At most 6 * width bytes: checked, as a 32-bit size_t may not hold it.
        const uint64_t bytes = 3 * static_cast<uint64_t>(image.width) * sizeof(Sum);
        rowSums = bytes <= SIZE_MAX ? static_cast<Sum*>(allocateBytes(static_cast<size_t>(bytes)))
                                    : nullptr;
    }
    if (rowSums == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (int32_t c = 0; c < image.channelCount; ++c) {
        sharpen9Plane(weights, rowKernel, planeOf<Sample>(image, c), rowSums, image.width,
                      image.height);
    }
    releaseBytes(rowSums);
    return 0;
}

int32_t sharpen9MidPlanes(Pixwell& image, const SharpenWeights& weights) {
    const uint64_t bytes = 3 * static_cast<uint64_t>(image.width) * sizeof(int32_t);
    int32_t* rowSums = bytes <= SIZE_MAX
                           ? static_cast<int32_t*>(allocateBytes(static_cast<size_t>(bytes)))
                           : nullptr;
    if (rowSums == nullptr) {
        return E_OUTOFMEMORY;
    }
    const auto rowKernel = filterKernels().sharpen9RowMid;
    for (int32_t c = 0; c < image.channelCount; ++c) {
        sharpen9Plane(weights, rowKernel, midPlane(image, c), rowSums, image.width,
                      image.height);
    }
    releaseBytes(rowSums);
    return 0;
}

}  // namespace

// In place, so the result keeps the source's form: a narrow picture's
// interior values are clamped to 0..255 and its frame stays as it was.
int32_t sharpen9(Pixwell& image, float amount) {
    if (amount == 0.0f) {
        return 0;
    }
    if (image.pixelCount == 0) {
        return E_INVALIDARG;
    }
    const SharpenWeights weights = sharpen9Weights(amount);
    if (isNarrow(image)) {
        return sharpen9Planes<uint8_t, uint16_t>(image, weights, filterKernels().sharpen9RowNarrow);
    }
    if (isMid(image)) {
        return sharpen9MidPlanes(image, weights);
    }
    return sharpen9Planes<int32_t, int32_t>(image, weights, filterKernels().sharpen9Row);
}

}  // namespace pixwell
