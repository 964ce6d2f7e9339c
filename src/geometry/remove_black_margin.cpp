#include "geometry/remove_black_margin.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "common/numeric.h"

namespace pixwell {
namespace {

// A row is content when its running sum over the planes in use becomes
// positive, or is not 0 once every pixel is added. The sum wraps like the
// 32-bit sum it always was; a negative value counts with its sign. The sum
// starts at `from`, before which every value is 0.
template <typename Sample>
bool rowIsContent(const Pixwell& image, int32_t channelCount, int32_t y, int32_t from = 0) {
    const ptrdiff_t start = static_cast<ptrdiff_t>(y) * image.width;
    int32_t sum = 0;
    for (int32_t x = from; x < image.width; ++x) {
        for (int32_t channel = 0; channel < channelCount; ++channel) {
            sum = wrapAdd(sum, int32_t{planeOf<Sample>(image, channel)[start + x]});
        }
        if (sum > 0) {
            return true;
        }
    }
    return sum != 0;
}

// The same rule down column x, from row 0.
template <typename Sample>
bool columnIsContent(const Pixwell& image, int32_t channelCount, int32_t x) {
    int32_t sum = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(y) * image.width + x;
        for (int32_t channel = 0; channel < channelCount; ++channel) {
            sum = wrapAdd(sum, int32_t{planeOf<Sample>(image, channel)[at]});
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
template <int channels, typename Sample>
bool addRow(const Sample* const values[kPlaneCount], int32_t begin, int32_t end,
            int32_t* sums) {
    uint32_t positive = 0;
    for (int32_t i = begin; i < end; ++i) {
        uint32_t sum = static_cast<uint32_t>(sums[i]);
        for (int channel = 0; channel < channels; ++channel) {
            sum += static_cast<uint32_t>(int32_t{values[channel][i]});
        }
        sums[i] = static_cast<int32_t>(sum);
        positive |= static_cast<uint32_t>(static_cast<int32_t>(sum) > 0);
    }
    return positive != 0;
}

template <typename Sample>
using RowAdder = bool (*)(const Sample* const[kPlaneCount], int32_t, int32_t, int32_t*);

template <typename Sample>
RowAdder<Sample> chooseRowAdder(int32_t channelCount) {
    switch (channelCount) {
        case 1: return addRow<1, Sample>;
        case 2: return addRow<2, Sample>;
        case 3: return addRow<3, Sample>;
        default: return addRow<0, Sample>;
    }
}

// The column of block x0 .. x0 + count - 1 (count <= kColumnBlock) nearest
// to the searching side that is content, as an index into the block, or -1.
// Once a column turns positive, only columns nearer that side are still
// summed: the ones beyond can no longer be the answer.
template <typename Sample>
int32_t nearestContentColumn(const Pixwell& image, int32_t channelCount, int32_t x0,
                             int32_t count, bool fromLeft) {
    const RowAdder<Sample> addRowOfBlock = chooseRowAdder<Sample>(channelCount);
    int32_t sums[kColumnBlock] = {};
    int32_t begin = 0;  // columns begin .. end - 1 are still undecided
    int32_t end = count;
    int32_t found = -1;
    for (int32_t y = 0; y < image.height && begin < end; ++y) {
        const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * image.width + x0;
        const Sample* const values[kPlaneCount] = {planeOf<Sample>(image, 0) + rowStart,
                                                   planeOf<Sample>(image, 1) + rowStart,
                                                   planeOf<Sample>(image, 2) + rowStart};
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

template <int channels, typename Sample>
uint32_t orOfChunk(const Sample* const rows[kPlaneCount], ptrdiff_t at) {
    using Bits = std::make_unsigned_t<Sample>;
    Bits any = 0;
    for (int32_t i = 0; i < kOrChunk; ++i) {
        for (int channel = 0; channel < channels; ++channel) {
            any |= static_cast<Bits>(rows[channel][at + i]);
        }
    }
    return any;
}

template <int channels, typename Sample>
bool anyNonZero(const Sample* const rows[kPlaneCount], ptrdiff_t at) {
    using Bits = std::make_unsigned_t<Sample>;
    Bits any = 0;
    for (int channel = 0; channel < channels; ++channel) {
        any |= static_cast<Bits>(rows[channel][at]);
    }
    return any != 0;
}

// The first x in begin .. end - 1 where a plane in use is not 0, or end.
template <int channels, typename Sample>
int32_t firstNonZero(const Sample* const rows[kPlaneCount], int32_t begin, int32_t end) {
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
template <int channels, typename Sample>
int32_t lastNonZero(const Sample* const rows[kPlaneCount], int32_t begin, int32_t end) {
    int32_t x = end;
    while (x - kOrChunk >= begin && orOfChunk<channels>(rows, x - kOrChunk) == 0) {
        x -= kOrChunk;
    }
    while (x > begin && !anyNonZero<channels>(rows, x - 1)) {
        --x;
    }
    return x - 1;
}

template <typename Sample>
struct PlaneRows {
    const Pixwell& image;

    void at(int32_t y, const Sample* rows[kPlaneCount]) const {
        const ptrdiff_t start = static_cast<ptrdiff_t>(y) * image.width;
        for (int k = 0; k < kPlaneCount; ++k) {
            rows[k] = planeOf<Sample>(image, k) + start;
        }
    }
    template <int channels>
    int32_t firstNonZeroOf(int32_t y) const {
        const Sample* rows[kPlaneCount];
        at(y, rows);
        return firstNonZero<channels>(rows, 0, image.width);
    }
    template <int channels>
    bool rowIsContent(int32_t y) const {
        return firstNonZeroOf<channels>(y) < image.width;
    }
};
using NarrowRows = PlaneRows<uint8_t>;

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

// 16-bit planes hold the bilinear kernel's extrapolation, which may be
// negative, so "not 0" no longer settles a line. A line whose values are
// all 0 is still black, and a column's running sum stays 0 down to its
// first non-zero value: the nearest column with any non-zero value is the
// candidate, found in row order as for bytes, and its own running sum
// decides. Should it be black after all (its sum never turns positive and
// ends at 0), the block search of the wide form takes over beyond it.
// Rows are decided by their own sums, started at their first non-zero
// value.
template <int channels>
int32_t nearestNonZeroColumn(const Pixwell& image, int32_t begin, int32_t end, bool fromLeft) {
    const PlaneRows<int16_t> rows{image};
    int32_t nearest = fromLeft ? end : begin - 1;
    for (int32_t y = 0; y < image.height; ++y) {
        const int16_t* row[kPlaneCount];
        rows.at(y, row);
        nearest = fromLeft ? firstNonZero<channels>(row, begin, nearest)
                           : lastNonZero<channels>(row, nearest + 1, end);
    }
    return nearest;
}

template <int channels>
int32_t midContentColumn(const Pixwell& image, bool fromLeft) {
    const int32_t candidate = nearestNonZeroColumn<channels>(image, 0, image.width, fromLeft);
    if (candidate < 0 || candidate >= image.width) {
        return -1;
    }
    if (columnIsContent<int16_t>(image, channels, candidate)) {
        return candidate;
    }
    if (fromLeft) {
        for (int32_t x0 = candidate + 1; x0 < image.width; x0 += kColumnBlock) {
            const int32_t count = std::min(kColumnBlock, image.width - x0);
            const int32_t found =
                nearestContentColumn<int16_t>(image, channels, x0, count, true);
            if (found >= 0) {
                return x0 + found;
            }
        }
        return -1;
    }
    for (int32_t end = candidate; end > 0; end -= kColumnBlock) {
        const int32_t x0 = std::max(end - kColumnBlock, 0);
        const int32_t found = nearestContentColumn<int16_t>(image, channels, x0, end - x0, false);
        if (found >= 0) {
            return x0 + found;
        }
    }
    return -1;
}

template <int channels>
bool midRowIsContent(const Pixwell& image, int32_t y) {
    const int32_t from = PlaneRows<int16_t>{image}.firstNonZeroOf<channels>(y);
    return from < image.width && rowIsContent<int16_t>(image, channels, y, from);
}

template <int channels>
bool findMidContentBox(const Pixwell& image, CropBox& box) {
    const int32_t left = midContentColumn<channels>(image, true);
    if (left < 0) {
        return false;
    }
    // Column `left` is content, so the search from the right finds one.
    const int32_t right = midContentColumn<channels>(image, false);
    int32_t top = 0;
    while (top < image.height && !midRowIsContent<channels>(image, top)) {
        ++top;
    }
    if (top == image.height) {
        return false;
    }
    int32_t bottom = image.height - 1;
    while (!midRowIsContent<channels>(image, bottom)) {
        --bottom;
    }
    box = {left, right, top, bottom};
    return true;
}

bool findMidContentBox(const Pixwell& image, int32_t channelCount, CropBox& box) {
    switch (channelCount) {
        case 1: return findMidContentBox<1>(image, box);
        case 2: return findMidContentBox<2>(image, box);
        case 3: return findMidContentBox<3>(image, box);
        default: return false;  // no plane in use: every line sums to 0
    }
}

// The crop copies values, so its output form is its input's (and stays so
// once every producer writes narrow planes).
int32_t blackMarginCropSampleSize(const Pixwell& source) {
    return source.sampleSize;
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
    if (isNarrow(image) || isMid(image)) {
        CropBox found;
        const bool anyContent = isNarrow(image) ? findNarrowContentBox(image, channelCount, found)
                                                : findMidContentBox(image, channelCount, found);
        if (!anyContent) {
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
        const int32_t found =
            nearestContentColumn<int32_t>(image, channelCount, x0, count, true);
        left = found < 0 ? -1 : x0 + found;
    }
    if (left < 0) {
        return false;
    }
    // Column `left` is content, so this search ends there at the latest.
    int32_t right = -1;
    for (int32_t end = image.width; right < 0; end -= kColumnBlock) {
        const int32_t x0 = std::max(end - kColumnBlock, 0);
        const int32_t found =
            nearestContentColumn<int32_t>(image, channelCount, x0, end - x0, false);
        right = found < 0 ? -1 : x0 + found;
    }
    int32_t top = 0;
    while (top < image.height && !rowIsContent<int32_t>(image, channelCount, top)) {
        ++top;
    }
    // With negative values every row can sum to 0 while a column does not;
    // there is then no box to crop to.
    if (top == image.height) {
        return false;
    }
    int32_t bottom = image.height - 1;
    while (!rowIsContent<int32_t>(image, channelCount, bottom)) {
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
    // every plane's data in step with its size. A narrow or 16-bit
    // picture's planes beyond the channels in use hold values nobody wrote
    // or reads (conversions convert only the planes in use), so only those
    // in use are copied.
    if (pixelCount > 0) {
        if (isNarrow(image)) {
            copyBox<uint8_t>(image, box, std::clamp(image.channelCount, 0, kPlaneCount),
                             newPlanes);
        } else if (isMid(image)) {
            copyBox<int16_t>(image, box, std::clamp(image.channelCount, 0, kPlaneCount),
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
