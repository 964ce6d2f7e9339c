// The paper's light made even: a background estimate on a coarse grid (a
// high percentile of each cell, so ink does not count; the largest of the
// 3 x 3 cells around, so dense text and small pictures do not either; then
// their mean, so it is smooth), interpolated back bilinearly in integers,
// and every value divided by it: paper becomes white, ink keeps its share.
#include <algorithm>
#include <cstring>

#include "common/alloc.h"
#include "paper/paper.h"

namespace pixwell {
namespace {

constexpr int32_t kLevels = 256;

struct Grid {
    int32_t columns;
    int32_t rows;
    int32_t shift;  // cell side = 1 << shift
};

// The value with nine tenths of the cell's pixels at or below it, for every
// cell of a row of cells; `histograms` holds columns x 256 counts.
template <typename Sample>
void cellPercentiles(const Sample* plane, int32_t width, int32_t height, const Grid& grid,
                     int32_t cellRow, int32_t* histograms, uint8_t* out) {
    const int32_t side = 1 << grid.shift;
    std::fill(histograms, histograms + int64_t{grid.columns} * kLevels, 0);
    const int32_t y0 = cellRow * side;
    const int32_t y1 = std::min(height, y0 + side);
    for (int32_t y = y0; y < y1; ++y) {
        const Sample* const row = plane + int64_t{y} * width;
        for (int32_t x = 0; x < width; ++x) {
            ++histograms[(x >> grid.shift) * kLevels + std::clamp<int32_t>(row[x], 0, 255)];
        }
    }
    for (int32_t column = 0; column < grid.columns; ++column) {
        const int32_t cellWidth = std::min(width - column * side, side);
        const int32_t total = cellWidth * (y1 - y0);
        const int32_t* const histogram = histograms + column * kLevels;
        int32_t cumulative = 0;
        int32_t value = 0;
        while (value < kLevels - 1) {
            cumulative += histogram[value];
            if (cumulative * 10 >= total * 9) break;
            ++value;
        }
        out[column] = uint8_t(value);
    }
}

// out = f over the 3 x 3 cells around each cell, clipped to the grid.
void largestAround(const uint8_t* in, const Grid& grid, uint8_t* out) {
    for (int32_t row = 0; row < grid.rows; ++row) {
        for (int32_t column = 0; column < grid.columns; ++column) {
            int32_t largest = 0;
            for (int32_t r = std::max(0, row - 1); r <= std::min(grid.rows - 1, row + 1); ++r) {
                for (int32_t c = std::max(0, column - 1); c <= std::min(grid.columns - 1, column + 1);
                     ++c) {
                    largest = std::max<int32_t>(largest, in[r * grid.columns + c]);
                }
            }
            out[row * grid.columns + column] = uint8_t(largest);
        }
    }
}

void meanAround(const uint8_t* in, const Grid& grid, uint8_t* out) {
    for (int32_t row = 0; row < grid.rows; ++row) {
        for (int32_t column = 0; column < grid.columns; ++column) {
            int32_t sum = 0;
            int32_t count = 0;
            for (int32_t r = std::max(0, row - 1); r <= std::min(grid.rows - 1, row + 1); ++r) {
                for (int32_t c = std::max(0, column - 1); c <= std::min(grid.columns - 1, column + 1);
                     ++c) {
                    sum += in[r * grid.columns + c];
                    ++count;
                }
            }
            out[row * grid.columns + column] = uint8_t(sum / count);
        }
    }
}

// Cell `index` and the weight (0 .. side - 1, in 1/side) of the next one
// for position p: cell centers lie at index * side + side / 2.
void interpolationStep(int32_t p, int32_t cells, int32_t shift, int32_t& index, int32_t& weight) {
    const int32_t side = 1 << shift;
    const int32_t t = p - side / 2;
    if (t < 0) {
        index = 0;
        weight = 0;
        return;
    }
    index = t >> shift;
    weight = t & (side - 1);
    if (index >= cells - 1) {
        index = cells - 1;
        weight = 0;
    }
}

template <typename Sample>
void divideByBackground(Sample* plane, int32_t width, int32_t height, const Grid& grid,
                        const uint8_t* background, const uint8_t* quotients, int32_t* across) {
    const int32_t side = 1 << grid.shift;
    // Per column of pixels, hoisted out of the rows: its cell and weight.
    int32_t* const cellOf = across + grid.columns;
    int32_t* const weightOf = cellOf + width;
    for (int32_t x = 0; x < width; ++x) {
        interpolationStep(x, grid.columns, grid.shift, cellOf[x], weightOf[x]);
    }
    const int32_t half = 1 << (2 * grid.shift - 1);
    for (int32_t y = 0; y < height; ++y) {
        int32_t row = 0;
        int32_t fy = 0;
        interpolationStep(y, grid.rows, grid.shift, row, fy);
        const uint8_t* const upper = background + row * grid.columns;
        const uint8_t* const lower =
            background + std::min(row + 1, grid.rows - 1) * grid.columns;
        // The background along the row, in 1/side, between the two rows of cells.
        for (int32_t column = 0; column < grid.columns; ++column) {
            across[column] = upper[column] * (side - fy) + lower[column] * fy;
        }
        Sample* const values = plane + int64_t{y} * width;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t column = cellOf[x];
            const int32_t fx = weightOf[x];
            const int32_t right = std::min(column + 1, grid.columns - 1);
            const int32_t level =
                (across[column] * (side - fx) + across[right] * fx + half) >> (2 * grid.shift);
            const int32_t value = std::clamp<int32_t>(values[x], 0, 255);
            values[x] = Sample(quotients[std::max(level, 1) * kLevels + value]);
        }
    }
}

template <typename Sample>
void flattenPlanes(Pixwell& image, const Grid& grid, int32_t* histograms, uint8_t* cells,
                   const uint8_t* quotients, int32_t* across) {
    const int64_t cellCount = int64_t{grid.columns} * grid.rows;
    uint8_t* const percentiles = cells;
    uint8_t* const largest = cells + cellCount;
    uint8_t* const background = cells + 2 * cellCount;
    const int32_t channelCount = std::clamp(image.channelCount, 0, kPlaneCount);
    for (int32_t k = 0; k < channelCount; ++k) {
        Sample* const plane = planeOf<Sample>(image, k);
        for (int32_t row = 0; row < grid.rows; ++row) {
            cellPercentiles(plane, image.width, image.height, grid, row, histograms,
                            percentiles + int64_t{row} * grid.columns);
        }
        largestAround(percentiles, grid, largest);
        meanAround(largest, grid, background);
        divideByBackground(plane, image.width, image.height, grid, background, quotients, across);
    }
}

}  // namespace

int32_t flattenBackground(Pixwell* image, int32_t cellSize) {
    if (image == nullptr || image->pixelCount == 0 || image->width < 0 || image->height < 0) {
        return E_INVALIDARG;
    }
    if (cellSize == -1) cellSize = automaticCellSize(image->width, image->height);
    int32_t shift = 2;
    while (shift < 7 && (1 << shift) != cellSize) ++shift;
    if ((1 << shift) != cellSize) return E_INVALIDARG;
    // A picture 0 wide or 0 high (a window copy's) has no value to flatten.
    if (image->width == 0 || image->height == 0) return 0;
    const Grid grid{(image->width + cellSize - 1) >> shift, (image->height + cellSize - 1) >> shift,
                    shift};
    const int64_t cellCount = int64_t{grid.columns} * grid.rows;
    int32_t* const histograms = allocateValues(uint64_t(grid.columns) * kLevels);
    int32_t* const across = allocateValues(uint64_t(grid.columns) + 2 * uint64_t(image->width));
    uint8_t* const cells = static_cast<uint8_t*>(allocateArray(uint64_t(cellCount), 3));
    uint8_t* const quotients = static_cast<uint8_t*>(allocateBytes(kLevels * kLevels));
    if (histograms == nullptr || across == nullptr || cells == nullptr || quotients == nullptr) {
        releaseBytes(histograms);
        releaseBytes(across);
        releaseBytes(cells);
        releaseBytes(quotients);
        return E_OUTOFMEMORY;
    }
    // quotients[level][value] = value * 255 / level, rounded, at most 255.
    for (int32_t level = 1; level < kLevels; ++level) {
        for (int32_t value = 0; value < kLevels; ++value) {
            quotients[level * kLevels + value] =
                uint8_t(std::min(255, (value * 255 + level / 2) / level));
        }
    }
    visitSampleType(*image, [&](auto sample) {
        flattenPlanes<decltype(sample)>(*image, grid, histograms, cells, quotients, across);
    });
    releaseBytes(histograms);
    releaseBytes(across);
    releaseBytes(cells);
    releaseBytes(quotients);
    return 0;
}

}  // namespace pixwell
