// The automatic border level: the cells of the picture are flooded from its
// edge in order of the darkest way in (the lowest level a path from the
// edge must climb to reach a cell). A dark bed around the paper gives many
// cells reached low, then few (its sharp edge), then the paper; dim paper
// whose light falls off slowly gives no such gap, and a page without a bed
// has no cells reached low at all.
#include <algorithm>

#include "common/alloc.h"
#include "paper/paper.h"

namespace pixwell {
namespace {

constexpr int32_t kLevels = 256;
constexpr int32_t kHalfWindow = 8;  // the gap is looked for 16 levels at a time

struct Cells {
    int32_t columns;
    int32_t rows;
    uint8_t* values;   // mean gray of each cell
    uint8_t* reached;  // the lowest level a path from the edge climbs to it
};

void cellMeans(const uint8_t* gray, int32_t width, int32_t side, Cells& cells) {
    const int32_t area = side * side;
    for (int32_t row = 0; row < cells.rows; ++row) {
        for (int32_t column = 0; column < cells.columns; ++column) {
            int32_t sum = 0;
            for (int32_t dy = 0; dy < side; ++dy) {
                const uint8_t* line =
                    gray + (int64_t{row} * side + dy) * width + int64_t{column} * side;
                for (int32_t dx = 0; dx < side; ++dx) sum += line[dx];
            }
            cells.values[int64_t{row} * cells.columns + column] = uint8_t(sum / area);
        }
    }
}

// Each cell is queued once, at max(level of the neighbor that reached it
// first, its own value): a later neighbor is settled at a level no lower,
// so it cannot offer a lower climb.
void floodFromEdge(Cells& cells, int32_t* next) {
    const int32_t columns = cells.columns;
    const int32_t count = columns * cells.rows;
    int32_t head[kLevels];
    int32_t tail[kLevels];
    std::fill(head, head + kLevels, -1);
    std::fill(tail, tail + kLevels, -1);
    std::fill(cells.reached, cells.reached + count, uint8_t(0));
    // `queued` is kept in the sign of next: -2 not queued, -1 queued last.
    std::fill(next, next + count, -2);
    auto push = [&](int32_t cell, int32_t level) {
        cells.reached[cell] = uint8_t(level);
        next[cell] = -1;
        if (tail[level] < 0) {
            head[level] = cell;
        } else {
            next[tail[level]] = cell;
        }
        tail[level] = cell;
    };
    for (int32_t cell = 0; cell < count; ++cell) {
        const int32_t row = cell / columns;
        const int32_t column = cell % columns;
        if (row == 0 || row == cells.rows - 1 || column == 0 || column == columns - 1) {
            push(cell, cells.values[cell]);
        }
    }
    for (int32_t level = 0; level < kLevels; ++level) {
        for (int32_t cell = head[level]; cell >= 0; cell = next[cell]) {
            const int32_t row = cell / columns;
            const int32_t column = cell % columns;
            const int32_t neighbors[4] = {row > 0 ? cell - columns : -1,
                                          row < cells.rows - 1 ? cell + columns : -1,
                                          column > 0 ? cell - 1 : -1,
                                          column < columns - 1 ? cell + 1 : -1};
            for (const int32_t neighbor : neighbors) {
                if (neighbor >= 0 && next[neighbor] == -2) {
                    push(neighbor, std::max<int32_t>(level, cells.values[neighbor]));
                }
            }
        }
    }
}

// The first value v whose cumulative count reaches nine tenths.
int32_t ninthDecile(const int64_t* histogram, int64_t total) {
    int64_t cumulative = 0;
    for (int32_t v = 0; v < kLevels; ++v) {
        cumulative += histogram[v];
        if (cumulative * 10 >= total * 9) return v;
    }
    return kLevels - 1;
}

int32_t levelFromHistograms(const int64_t* reachedCounts, const int64_t* edgeCounts,
                            int64_t edgeCells, int32_t paper) {
    int64_t below[kLevels + 1] = {};
    int64_t edgeBelow[kLevels + 1] = {};
    for (int32_t v = 0; v < kLevels; ++v) {
        below[v + 1] = below[v] + reachedCounts[v];
        edgeBelow[v + 1] = edgeBelow[v] + edgeCounts[v];
    }
    const int32_t highest = paper * 3 / 4;
    int64_t best = -1;
    int32_t runStart = 0;
    int32_t runEnd = 0;
    bool inRun = false;
    for (int32_t level = kHalfWindow; level <= highest; ++level) {
        const int64_t window = below[level + kHalfWindow] - below[level - kHalfWindow];
        const int64_t bed = below[level - kHalfWindow];
        const bool valid = edgeBelow[level - kHalfWindow] * 8 >= edgeCells && window * 16 <= bed;
        if (valid && (best < 0 || window < best)) {
            best = window;
            runStart = runEnd = level;
            inRun = true;
        } else if (valid && inRun && window == best && runEnd == level - 1) {
            runEnd = level;
        } else {
            inRun = false;
        }
    }
    return best < 0 ? 0 : (runStart + runEnd) / 2;
}

}  // namespace

int32_t measureBorderLevel(const Pixwell* image, int32_t* level, int32_t* paperLevel) {
    // A picture 0 wide or 0 high (a window copy's) has too few cells.
    if (image == nullptr || image->pixelCount == 0 || image->width < 0 || image->height < 0) {
        return E_INVALIDARG;
    }
    const int32_t width = image->width;
    const int32_t height = image->height;
    const int32_t side = std::max(1, (std::min(width, height) + 511) / 512);
    Cells cells{width / side, height / side, nullptr, nullptr};
    if (cells.columns < 3 || cells.rows < 3) {
        if (level != nullptr) *level = 0;
        if (paperLevel != nullptr) *paperLevel = 0;
        return 0;
    }
    const int64_t count = int64_t{cells.columns} * cells.rows;
    uint8_t* const gray = static_cast<uint8_t*>(allocateArray(uint64_t(width) * uint64_t(height), 1));
    uint8_t* const buffer = static_cast<uint8_t*>(allocateArray(uint64_t(count), 2));
    int32_t* const next = allocateValues(uint64_t(count));
    if (gray == nullptr || buffer == nullptr || next == nullptr) {
        releaseBytes(gray);
        releaseBytes(buffer);
        releaseBytes(next);
        return E_OUTOFMEMORY;
    }
    grayValues(*image, gray);
    cells.values = buffer;
    cells.reached = buffer + count;
    cellMeans(gray, width, side, cells);
    releaseBytes(gray);
    floodFromEdge(cells, next);
    releaseBytes(next);
    int64_t valueCounts[kLevels] = {};
    int64_t reachedCounts[kLevels] = {};
    int64_t edgeCounts[kLevels] = {};
    for (int64_t cell = 0; cell < count; ++cell) {
        ++valueCounts[cells.values[cell]];
        ++reachedCounts[cells.reached[cell]];
        const int64_t row = cell / cells.columns;
        const int64_t column = cell % cells.columns;
        if (row == 0 || row == cells.rows - 1 || column == 0 || column == cells.columns - 1) {
            ++edgeCounts[cells.values[cell]];
        }
    }
    releaseBytes(buffer);
    const int32_t paper = ninthDecile(valueCounts, count);
    const int64_t edgeCells = 2 * int64_t{cells.columns} + 2 * int64_t{cells.rows} - 4;
    // Paper darker than a quarter of the range leaves no room for a bed below it.
    const int32_t found =
        paper < 64 ? 0 : levelFromHistograms(reachedCounts, edgeCounts, edgeCells, paper);
    if (level != nullptr) *level = found;
    if (paperLevel != nullptr) *paperLevel = paper;
    return 0;
}

}  // namespace pixwell
