#include "border/dark_margin.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "border/dark_lines.h"
#include "border/kernels.h"

namespace pixwell {
namespace {

// Inclusive bounds of the part of the picture not yet found to be border.
struct Bounds {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

bool isBorderLine(int32_t darkCount, int32_t length) {
    return static_cast<int64_t>(darkCount) * kBorderShareDenominator >=
           static_cast<int64_t>(length) * kBorderShareNumerator;
}

// The kernels count in the picture's storage form (Sample: int32_t or uint8_t).
template <typename Sample>
struct Search {
    const Pixwell& image;
    int32_t channelCount;
    int32_t limit;
    int32_t (*countDark)(const DarkRows<Sample>& row, int32_t count);
    void (*addDark)(const DarkRows<Sample>& row, int32_t count, int32_t* counts);

    DarkRows<Sample> rowAt(int32_t x, int32_t y) const {
        DarkRows<Sample> row{{nullptr, nullptr, nullptr}, channelCount, limit};
        const ptrdiff_t start = static_cast<ptrdiff_t>(y) * image.width + x;
        for (int32_t channel = 0; channel < channelCount; ++channel) {
            row.planes[channel] = planeOf<Sample>(image, channel) + start;
        }
        return row;
    }

    bool rowIsBorder(const Bounds& bounds, int32_t y) const {
        const int32_t length = bounds.right - bounds.left + 1;
        return isBorderLine(countDark(rowAt(bounds.left, y), length), length);
    }
};

// Columns are counted a block at a time, the block's part of one row after
// another, so memory is read in row order. Blocks start small (a border is
// usually narrow) and double up to the largest.
constexpr int32_t kFirstColumnBlock = 64;
constexpr int32_t kLargestColumnBlock = 256;
constexpr int32_t kSettledCheckRows = 32;

// Whether a block's border is known with `remaining` rows still to count:
// from the edge inward each column has reached the share (more rows cannot
// take it back) up to one that can no longer reach it even if every row left
// were dark, or all have reached it. A side without a border is so settled
// after a quarter of its rows, a border of any width well before the last.
bool blockSettled(const int32_t* counts, int32_t count, bool fromLeft, int32_t remaining,
                  int32_t rowCount) {
    for (int32_t n = 0; n < count; ++n) {
        const int32_t dark = counts[fromLeft ? n : count - 1 - n];
        if (!isBorderLine(dark, rowCount)) {
            return !isBorderLine(dark + remaining, rowCount);
        }
    }
    return true;
}

// Moves bounds.left (or bounds.right) past the border columns; true when it
// moved.
template <typename Sample>
bool advanceColumns(const Search<Sample>& search, Bounds& bounds, bool fromLeft) {
    const int32_t rowCount = bounds.bottom - bounds.top + 1;
    bool moved = false;
    int32_t block = kFirstColumnBlock;
    while (bounds.left <= bounds.right) {
        const int32_t count = std::min(block, bounds.right - bounds.left + 1);
        const int32_t x0 = fromLeft ? bounds.left : bounds.right - count + 1;
        int32_t counts[kLargestColumnBlock] = {};
        bool settled = false;
        for (int32_t y = bounds.top; y <= bounds.bottom && !settled; ++y) {
            search.addDark(search.rowAt(x0, y), count, counts);
            if ((y - bounds.top) % kSettledCheckRows == 0) {
                settled = blockSettled(counts, count, fromLeft, bounds.bottom - y, rowCount);
            }
        }
        int32_t border = 0;
        while (border < count &&
               isBorderLine(counts[fromLeft ? border : count - 1 - border], rowCount)) {
            ++border;
        }
        if (border == 0) break;
        moved = true;
        if (fromLeft) {
            bounds.left += border;
        } else {
            bounds.right -= border;
        }
        if (border < count) break;
        block = std::min(block * 2, kLargestColumnBlock);
    }
    return moved;
}

// Moves bounds.top (or bounds.bottom) past the border rows; true when it moved.
template <typename Sample>
bool advanceRows(const Search<Sample>& search, Bounds& bounds, bool fromTop) {
    bool moved = false;
    while (bounds.top <= bounds.bottom &&
           search.rowIsBorder(bounds, fromTop ? bounds.top : bounds.bottom)) {
        if (fromTop) {
            ++bounds.top;
        } else {
            --bounds.bottom;
        }
        moved = true;
    }
    return moved;
}

bool isEmpty(const Bounds& bounds) {
    return bounds.top > bounds.bottom || bounds.left > bounds.right;
}

// The bounds left once every side has moved past its border lines (empty
// when every line is border).
template <typename Sample>
Bounds contentBounds(const Search<Sample>& search) {
    const Pixwell& image = search.image;
    Bounds bounds{0, image.width - 1, 0, image.height - 1};
    // Each side moves inward only; the lines a side passes are measured
    // across what the other sides leave, so a thick side border does not
    // keep the rows (or columns) of the page from counting as content. The
    // sides are taken in turn until none moves; rows are looked at again
    // only when the columns moved since, and columns likewise (with the same
    // span the same line is found again, so the box is the same).
    bool rowsToCheck = true;
    bool columnsToCheck = true;
    while ((rowsToCheck || columnsToCheck) && !isEmpty(bounds)) {
        if (rowsToCheck) {
            rowsToCheck = false;
            const bool topMoved = advanceRows(search, bounds, true);
            if (advanceRows(search, bounds, false) || topMoved) columnsToCheck = true;
            if (isEmpty(bounds)) break;
        }
        if (columnsToCheck) {
            columnsToCheck = false;
            const bool leftMoved = advanceColumns(search, bounds, true);
            if (advanceColumns(search, bounds, false) || leftMoved) rowsToCheck = true;
        }
    }
    return bounds;
}

// The crop's rows moved to the start of each plane in use. The values keep
// their storage form: a crop only copies them, so its output form is always
// its input's.
template <typename Sample>
void moveBox(const Pixwell& image, const ContentBox& box) {
    const int32_t channelCount = std::clamp(image.channelCount, 0, kPlaneCount);
    const size_t rowBytes = static_cast<size_t>(box.width) * sizeof(Sample);
    for (int k = 0; k < channelCount; ++k) {
        Sample* const plane = planeOf<Sample>(image, k);
        for (int32_t y = 0; y < box.height; ++y) {
            const ptrdiff_t from = static_cast<ptrdiff_t>(box.top + y) * image.width + box.left;
            std::memmove(plane + static_cast<ptrdiff_t>(y) * box.width, plane + from, rowBytes);
        }
    }
}

}  // namespace

int32_t findDarkMarginBox(const Pixwell& image, int32_t threshold, ContentBox& box) {
    if (image.pixelCount == 0 || threshold < 0 || threshold > 255) {
        return E_INVALIDARG;
    }
    box = {0, 0, image.width, image.height};
    const int32_t channelCount = std::clamp(image.channelCount, 0, kPlaneCount);
    if (channelCount == 0) {
        return 0;  // no value to be dark
    }
    const int32_t limit = threshold * channelCount;
    const BorderKernels& kernels = borderKernels();
    const Bounds bounds =
        isNarrow(image)
            ? contentBounds(Search<uint8_t>{image, channelCount, limit, kernels.countDarkBytes,
                                            kernels.addDarkBytes})
        : isMid(image)
            ? contentBounds(
                  Search<int16_t>{image, channelCount, limit, countDarkMidPixels, addDarkMidPixels})
            : contentBounds(Search<int32_t>{image, channelCount, limit, kernels.countDarkPixels,
                                            kernels.addDarkPixels});
    if (isEmpty(bounds)) {
        return 1;
    }
    box = {bounds.left, bounds.top, bounds.right - bounds.left + 1,
           bounds.bottom - bounds.top + 1};
    return 0;
}

int32_t queryDarkMarginBox(const Pixwell* image, int32_t threshold, int32_t* left, int32_t* top,
                           int32_t* width, int32_t* height) {
    if (image == nullptr) {
        return E_INVALIDARG;
    }
    ContentBox box;
    const int32_t result = findDarkMarginBox(*image, threshold, box);
    if (result == 0 || result == 1) {
        if (left != nullptr) *left = box.left;
        if (top != nullptr) *top = box.top;
        if (width != nullptr) *width = box.width;
        if (height != nullptr) *height = box.height;
    }
    return result;
}

int32_t removeDarkMargin(Pixwell* object, int32_t threshold) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    Pixwell& image = *object;
    ContentBox box;
    const int32_t found = findDarkMarginBox(image, threshold, box);
    if (found != 0 || (box.width == image.width && box.height == image.height)) {
        return found;  // nothing is cropped: the planes stay as they are
    }
    // In place: row y moves to y * box.width from (box.top + y) * width +
    // box.left, never later in memory, and never onto a row still to move
    // (y * box.width + box.width <= (y + 1) * width). No memory is obtained,
    // so nothing can fail half-way. Only the planes in use are moved: the
    // others hold nothing that is read.
    visitSampleType(image, [&](auto sample) { moveBox<decltype(sample)>(image, box); });
    image.width = box.width;
    image.height = box.height;
    image.pixelCount = box.width * box.height;  // inside the old picture
    return 0;
}

}  // namespace pixwell
