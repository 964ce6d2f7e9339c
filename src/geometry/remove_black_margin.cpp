#include "geometry/remove_black_margin.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/numeric.h"

namespace pixwell {
namespace {

// A row is content when its running sum over the planes in use becomes
// positive, or is not 0 once every pixel is added. The sum wraps like the
// 32-bit sum it always was; a negative value counts with its sign.
bool rowIsContent(const Pixwell& image, int32_t channelCount, int32_t y) {
    const ptrdiff_t start = static_cast<ptrdiff_t>(y) * image.width;
    int32_t sum = 0;
    for (int32_t x = 0; x < image.width; ++x) {
        for (int32_t channel = 0; channel < channelCount; ++channel) {
            sum = wrapAdd(sum, widePlane(image, channel)[start + x]);
        }
        if (sum > 0) {
            return true;
        }
    }
    return sum != 0;
}

// Columns are searched a block at a time, the block's part of one row after
// another, so that memory is read in row order rather than down a column.
constexpr int32_t kColumnBlock = 256;

// Adds one row of the columns begin .. end - 1 to their sums, all channels
// at once (the sums wrap, so the order of the additions does not matter),
// and says whether any of those sums is now positive.
template <int channels>
bool addRow(const int32_t* const values[kPlaneCount], int32_t begin, int32_t end,
            int32_t* sums) {
    uint32_t positive = 0;
    for (int32_t i = begin; i < end; ++i) {
        uint32_t sum = static_cast<uint32_t>(sums[i]);
        for (int channel = 0; channel < channels; ++channel) {
            sum += static_cast<uint32_t>(values[channel][i]);
        }
        sums[i] = static_cast<int32_t>(sum);
        positive |= static_cast<uint32_t>(static_cast<int32_t>(sum) > 0);
    }
    return positive != 0;
}

using RowAdder = bool (*)(const int32_t* const[kPlaneCount], int32_t, int32_t, int32_t*);

RowAdder chooseRowAdder(int32_t channelCount) {
    switch (channelCount) {
        case 1: return addRow<1>;
        case 2: return addRow<2>;
        case 3: return addRow<3>;
        default: return addRow<0>;
    }
}

// The column of block x0 .. x0 + count - 1 (count <= kColumnBlock) nearest
// to the searching side that is content, as an index into the block, or -1.
// Once a column turns positive, only columns nearer that side are still
// summed: the ones beyond can no longer be the answer.
int32_t nearestContentColumn(const Pixwell& image, int32_t channelCount, int32_t x0,
                             int32_t count, bool fromLeft) {
    const RowAdder addRowOfBlock = chooseRowAdder(channelCount);
    int32_t sums[kColumnBlock] = {};
    int32_t begin = 0;  // columns begin .. end - 1 are still undecided
    int32_t end = count;
    int32_t found = -1;
    for (int32_t y = 0; y < image.height && begin < end; ++y) {
        const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * image.width + x0;
        const int32_t* const values[kPlaneCount] = {
            widePlane(image, 0) + rowStart, widePlane(image, 1) + rowStart,
            widePlane(image, 2) + rowStart};
        if (!addRowOfBlock(values, begin, end, sums)) {
            continue;  // no column decided on this row
        }
        for (int32_t i = begin; i < end; ++i) {
            if (sums[i] > 0) {
                found = i;
                if (fromLeft) {
                    end = i;
                    break;
                }
                begin = i + 1;
            }
        }
    }
    // An undecided column that ends non-zero is content, and it is nearer
    // than any positive one.
    for (int32_t n = 0; n < end - begin; ++n) {
        const int32_t i = fromLeft ? begin + n : end - 1 - n;
        if (sums[i] != 0) {
            return i;
        }
    }
    return found;
}

// Remainder 1 drops the far line, 2 one line each side, 3 the near line and
// two far lines: for k = r .. 1, odd k trims the far side, even k the near.
void trimToMultipleOf4(int32_t& nearBound, int32_t& farBound) {
    const int32_t remainder = (farBound - nearBound + 1) % 4;
    for (int32_t k = remainder; k >= 1; --k) {
        if (k % 2 == 1) {
            --farBound;
        } else {
            ++nearBound;
        }
    }
}

// Narrow planes hold values 0..255: a sum over them never wraps and never
// falls, so a line is content exactly when one of its values is not 0, and
// the plain search of the wide form (the first positive running sum, or a
// sum that ends non-zero) gives the same box when it looks for that.

// The planes in use OR-ed together over a span of one row.
constexpr int32_t kOrChunk = 64;

template <int channels>
uint32_t orOfChunk(const uint8_t* const rows[kPlaneCount], ptrdiff_t at) {
    uint32_t any = 0;
    for (int32_t i = 0; i < kOrChunk; ++i) {
        for (int channel = 0; channel < channels; ++channel) {
            any |= rows[channel][at + i];
        }
    }
    return any;
}

template <int channels>
bool anyNonZero(const uint8_t* const rows[kPlaneCount], ptrdiff_t at) {
    uint8_t any = 0;
    for (int channel = 0; channel < channels; ++channel) {
        any |= rows[channel][at];
    }
    return any != 0;
}

// The first x in begin .. end - 1 where a plane in use is not 0, or end.
template <int channels>
int32_t firstNonZero(const uint8_t* const rows[kPlaneCount], int32_t begin, int32_t end) {
    int32_t x = begin;
    while (x + kOrChunk <= end && orOfChunk<channels>(rows, x) == 0) {
        x += kOrChunk;
    }
    while (x < end && !anyNonZero<channels>(rows, x)) {
        ++x;
    }
    return x;
}

// The last x in begin .. end - 1 where a plane in use is not 0, or begin - 1.
template <int channels>
int32_t lastNonZero(const uint8_t* const rows[kPlaneCount], int32_t begin, int32_t end) {
    int32_t x = end;
    while (x - kOrChunk >= begin && orOfChunk<channels>(rows, x - kOrChunk) == 0) {
        x -= kOrChunk;
    }
    while (x > begin && !anyNonZero<channels>(rows, x - 1)) {
        --x;
    }
    return x - 1;
}

struct NarrowRows {
    const Pixwell& image;

    void at(int32_t y, const uint8_t* rows[kPlaneCount]) const {
        const ptrdiff_t start = static_cast<ptrdiff_t>(y) * image.width;
        for (int k = 0; k < kPlaneCount; ++k) {
            rows[k] = narrowPlane(image, k) + start;
        }
    }
    template <int channels>
    bool rowIsContent(int32_t y) const {
        const uint8_t* rows[kPlaneCount];
        at(y, rows);
        return firstNonZero<channels>(rows, 0, image.width) < image.width;
    }
};

// The box of the non-zero values, searched in row order: the top and bottom
// rows first, then only the rows between them for the sides, each row read
// only up to the nearest content column found so far.
template <int channels>
bool findNarrowContentBox(const Pixwell& image, CropBox& box) {
    const NarrowRows rows{image};
    int32_t top = 0;
    while (top < image.height && !rows.rowIsContent<channels>(top)) {
        ++top;
    }
    if (top == image.height) {
        return false;  // no value is non-zero: no column is content either
    }
    int32_t bottom = image.height - 1;
    while (!rows.rowIsContent<channels>(bottom)) {
        --bottom;
    }
    int32_t left = image.width;
    int32_t right = -1;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* row[kPlaneCount];
        rows.at(y, row);
        left = firstNonZero<channels>(row, 0, left);
        right = lastNonZero<channels>(row, right + 1, image.width);
    }
    box = {left, right, top, bottom};
    return true;
}

bool findNarrowContentBox(const Pixwell& image, int32_t channelCount, CropBox& box) {
    switch (channelCount) {
        case 1: return findNarrowContentBox<1>(image, box);
        case 2: return findNarrowContentBox<2>(image, box);
        case 3: return findNarrowContentBox<3>(image, box);
        default: return false;  // no plane in use: every line sums to 0
    }
}

// The crop copies values, so its output form is its input's (and stays so
// once every producer writes narrow planes).
int32_t blackMarginCropSampleSize(const Pixwell& source) {
    return isNarrow(source) ? kNarrowSample : kWideSample;
}

// Copies the box into `target`, plane by plane, `planes` of them. Offsets
// count values, not bytes, so that they stay within a pointer offset on the
// 32-bit targets.
template <typename Sample>
void copyBox(const Pixwell& image, const CropBox& box, int32_t planes, const PlaneSet& target) {
    const int32_t width = box.right - box.left + 1;
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(Sample);
    for (int k = 0; k < planes; ++k) {
        const Sample* const from = planeOf<Sample>(image, k);
        Sample* const to = static_cast<Sample*>(target.planes[k]);
        for (int32_t y = 0; y <= box.bottom - box.top; ++y) {
            const ptrdiff_t start = static_cast<ptrdiff_t>(box.top + y) * image.width + box.left;
            std::memcpy(to + static_cast<ptrdiff_t>(y) * width, from + start, rowBytes);
        }
    }
}

}  // namespace

bool findContentBox(const Pixwell& image, CropBox& box) {
    const int32_t channelCount = std::clamp(image.channelCount, 0, kPlaneCount);
    if (isNarrow(image)) {
        CropBox found;
        if (!findNarrowContentBox(image, channelCount, found)) {
            return false;
        }
        trimToMultipleOf4(found.left, found.right);
        trimToMultipleOf4(found.top, found.bottom);
        box = found;
        return true;
    }
    int32_t left = -1;
    for (int32_t x0 = 0; left < 0 && x0 < image.width; x0 += kColumnBlock) {
        const int32_t count = std::min(kColumnBlock, image.width - x0);
        const int32_t found = nearestContentColumn(image, channelCount, x0, count, true);
        left = found < 0 ? -1 : x0 + found;
    }
    if (left < 0) {
        return false;
    }
    // Column `left` is content, so this search ends there at the latest.
    int32_t right = -1;
    for (int32_t end = image.width; right < 0; end -= kColumnBlock) {
        const int32_t x0 = std::max(end - kColumnBlock, 0);
        const int32_t found = nearestContentColumn(image, channelCount, x0, end - x0, false);
        right = found < 0 ? -1 : x0 + found;
    }
    int32_t top = 0;
    while (top < image.height && !rowIsContent(image, channelCount, top)) {
        ++top;
    }
    // With negative values every row can sum to 0 while a column does not;
    // there is then no box to crop to.
    if (top == image.height) {
        return false;
    }
    int32_t bottom = image.height - 1;
    while (!rowIsContent(image, channelCount, bottom)) {
        --bottom;
    }
    trimToMultipleOf4(left, right);
    trimToMultipleOf4(top, bottom);
    box = {left, right, top, bottom};
    return true;
}

int32_t removeBlackMargin(Pixwell& image) {
    if (image.pixelCount == 0) {
        return E_INVALIDARG;
    }
    CropBox box;
    if (!findContentBox(image, box)) {
        return 0;
    }
    const int32_t width = box.right - box.left + 1;
    const int32_t height = box.bottom - box.top + 1;
    if (width == image.width && height == image.height) {
        return 0;  // nothing is cropped: the planes stay as they are
    }
    const int64_t pixelCount = static_cast<int64_t>(width) * height;

    const int32_t sampleSize = blackMarginCropSampleSize(image);
    PlaneSet newPlanes{};
    if (pixelCount > 0 && !obtainPlanes(image, planeBytes(pixelCount, sampleSize), newPlanes)) {
        return E_OUTOFMEMORY;
    }
    // Wide planes: all three are copied, in use or not, so the object keeps
    // every plane's data in step with its size. A narrow picture's planes
    // beyond the channels in use hold bytes nobody wrote or reads (narrowing
    // converts only the planes in use), so only those in use are copied.
    if (pixelCount > 0) {
        if (isNarrow(image)) {
            copyBox<uint8_t>(image, box, std::clamp(image.channelCount, 0, kPlaneCount),
                             newPlanes);
        } else {
            copyBox<int32_t>(image, box, kPlaneCount, newPlanes);
        }
    }
    installPicture(image, newPlanes, width, height, static_cast<int32_t>(pixelCount),
                   sampleSize);
    return 0;
}

}  // namespace pixwell
