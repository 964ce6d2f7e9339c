#include "orient/orient.h"

#include <algorithm>
#include <cstring>

#include "common/alloc.h"
#include "common/edge_flood.h"

namespace pixwell {
namespace {

// Cells are square (a quarter turn maps the cell grid onto itself), about
// kCellTarget on the longer side: text of 8 to 14 points at 200 to 300 dpi
// keeps an x-height of several cells.
constexpr int32_t kCellTarget = 1600;
// Strips are square too: narrow enough that lines skewed by a few degrees
// still leave gaps between them, wide enough to hold several letters.
constexpr int32_t kStrip = 64;
// Ink lies at least this far below the paper level, and p / kDepthShare
// below a paper level p.
constexpr int32_t kMinDepth = 12;
constexpr int32_t kDepthShare = 8;
// A line of a profile: a run of rows with ink, kMinLineRows..kMaxLineRows
// long, whose fullest row holds at least kMinLinePeak cells.
constexpr int32_t kMinLineRows = 3;
constexpr int32_t kMaxLineRows = 48;
constexpr int32_t kMinLinePeak = 4;
// Fewer votes than this tell nothing; the quantity part of the confidence
// is full from kFullVotes on.
constexpr int32_t kMinVotes = 12;
constexpr int32_t kFullVotes = 48;
// Majority (per mille of the votes) at which the confidence starts (below
// it, photos: their blobs vote nearly evenly) and where it is full; the
// same for the ratio of the two directions' scores.
constexpr int64_t kMajorityFloor = 400;
constexpr int64_t kMajorityFull = 650;
constexpr int64_t kAxisFloor = 1500;
constexpr int64_t kAxisFull = 4000;

// Blocks of cells that share one paper level.
constexpr int32_t kBlock = 32;
// Sheared profiles: within a strip, offset o (0..kStrip - 1) across it
// moves a cell by floor(o s / kShearSteps) along it, s = -kShears..kShears,
// so lines skewed up to about 5 degrees still leave gaps.
constexpr int32_t kShears = 4;
constexpr int32_t kShearSteps = 48;
constexpr int32_t kShearMargin = (kStrip * kShears + kShearSteps - 1) / kShearSteps;

// Pictures of fewer cells than this either way hold no lines to speak of.
constexpr int32_t kMinCells = 16;

// Straight runs of ink this long are rules, not letters.
constexpr int32_t kRuleCells = 32;

constexpr uint8_t kInk = 1;
constexpr uint8_t kDropped = 2;

struct CellGrid {
    int32_t size;  // pixels per cell side
    int32_t columns;
    int32_t rows;
    uint8_t* cells;  // levels, then ink marks
};

inline int32_t clampSample(uint8_t value) { return value; }
inline int32_t clampSample(int32_t value) { return std::clamp(value, 0, 255); }
inline int32_t clampSample(int16_t value) { return std::clamp<int32_t>(value, 0, 255); }

// Each cell's level: the mean of its size x size pixels over the channels,
// each value clamped to 0..255, rounded down. The rows of a cell row are
// added column by column first (at most 255 x 3 x size per column).
template <typename Sample>
void cellLevels(const Pixwell& image, int32_t channels, CellGrid& grid, uint32_t* columnSums) {
    const uint64_t divisor = static_cast<uint64_t>(grid.size) * grid.size * channels;
    const int32_t usedWidth = grid.columns * grid.size;
    for (int32_t cellRow = 0; cellRow < grid.rows; ++cellRow) {
        std::memset(columnSums, 0, static_cast<size_t>(usedWidth) * sizeof(uint32_t));
        for (int32_t dy = 0; dy < grid.size; ++dy) {
            const int64_t rowStart =
                (static_cast<int64_t>(cellRow) * grid.size + dy) * image.width;
            for (int32_t channel = 0; channel < channels; ++channel) {
                const Sample* row = planeOf<Sample>(image, channel) + rowStart;
                for (int32_t x = 0; x < usedWidth; ++x) {
                    columnSums[x] += static_cast<uint32_t>(clampSample(row[x]));
                }
            }
        }
        uint8_t* levels = grid.cells + static_cast<int64_t>(cellRow) * grid.columns;
        const uint32_t* sums = columnSums;
        for (int32_t column = 0; column < grid.columns; ++column) {
            uint64_t sum = 0;
            for (int32_t dx = 0; dx < grid.size; ++dx) {
                sum += sums[dx];
            }
            sums += grid.size;
            levels[column] = static_cast<uint8_t>(sum / divisor);
        }
    }
}

// The paper level of each block of kBlock x kBlock cells: the level that
// 3/4 of the block's cells reach or stay below (text covers far less).
void paperLevels(const CellGrid& grid, int32_t blockColumns, int32_t blockRows,
                 uint8_t* paper) {
    for (int32_t blockRow = 0; blockRow < blockRows; ++blockRow) {
        for (int32_t blockColumn = 0; blockColumn < blockColumns; ++blockColumn) {
            uint32_t histogram[256] = {};
            const int32_t x0 = blockColumn * kBlock;
            const int32_t y0 = blockRow * kBlock;
            const int32_t x1 = std::min(grid.columns, x0 + kBlock);
            const int32_t y1 = std::min(grid.rows, y0 + kBlock);
            for (int32_t y = y0; y < y1; ++y) {
                const uint8_t* levels = grid.cells + static_cast<int64_t>(y) * grid.columns;
                for (int32_t x = x0; x < x1; ++x) {
                    ++histogram[levels[x]];
                }
            }
            const uint32_t quota = (static_cast<uint32_t>((x1 - x0) * (y1 - y0)) * 3 + 3) / 4;
            uint32_t reached = 0;
            int32_t level = 0;
            while (level < 255 && reached + histogram[level] < quota) {
                reached += histogram[level];
                ++level;
            }
            paper[blockRow * blockColumns + blockColumn] = static_cast<uint8_t>(level);
        }
    }
}

// A cell is ink when its level lies below its block's paper level p by
// more than max(kMinDepth, p / kDepthShare): dim corners have dim contrast.
// Ink with no ink among its eight neighbors (noise, dust) becomes paper.
void markInk(CellGrid& grid, uint8_t* paper) {
    const int32_t blockColumns = (grid.columns + kBlock - 1) / kBlock;
    const int32_t blockRows = (grid.rows + kBlock - 1) / kBlock;
    paperLevels(grid, blockColumns, blockRows, paper);
    for (int32_t y = 0; y < grid.rows; ++y) {
        uint8_t* cells = grid.cells + static_cast<int64_t>(y) * grid.columns;
        const uint8_t* blockPaper = paper + (y / kBlock) * blockColumns;
        for (int32_t x = 0; x < grid.columns; ++x) {
            const int32_t level = blockPaper[x / kBlock];
            const int32_t depth = std::max(kMinDepth, level / kDepthShare);
            cells[x] = cells[x] + depth < level ? kInk : 0;
        }
    }
    const int64_t cellCount = static_cast<int64_t>(grid.columns) * grid.rows;
    for (int32_t y = 0; y < grid.rows; ++y) {
        for (int32_t x = 0; x < grid.columns; ++x) {
            uint8_t& cell = grid.cells[static_cast<int64_t>(y) * grid.columns + x];
            if (cell == 0) {
                continue;
            }
            bool neighbored = false;
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(grid.rows - 1, y + 1); ++ny) {
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(grid.columns - 1, x + 1);
                     ++nx) {
                    neighbored |= (nx != x || ny != y) &&
                                  grid.cells[static_cast<int64_t>(ny) * grid.columns + nx] != 0;
                }
            }
            if (!neighbored) {
                cell = kDropped;
            }
        }
    }
    for (int64_t i = 0; i < cellCount; ++i) {
        grid.cells[i] = grid.cells[i] == kInk ? kInk : 0;
    }
}

// Runs of at least kRuleCells ink cells along a row or a column (table
// rules, underlines, frames) become paper: they would bridge the gaps
// between text lines.
void dropRules(CellGrid& grid) {
    for (int32_t y = 0; y < grid.rows; ++y) {
        uint8_t* cells = grid.cells + static_cast<int64_t>(y) * grid.columns;
        int32_t x = 0;
        while (x < grid.columns) {
            if (cells[x] == 0) {
                ++x;
                continue;
            }
            const int32_t first = x;
            while (x < grid.columns && cells[x] != 0) ++x;
            if (x - first >= kRuleCells) {
                for (int32_t i = first; i < x; ++i) cells[i] = kDropped;
            }
        }
    }
    for (int32_t x = 0; x < grid.columns; ++x) {
        int32_t y = 0;
        while (y < grid.rows) {
            if (grid.cells[static_cast<int64_t>(y) * grid.columns + x] == 0) {
                ++y;
                continue;
            }
            const int32_t first = y;
            while (y < grid.rows && grid.cells[static_cast<int64_t>(y) * grid.columns + x] != 0) {
                ++y;
            }
            if (y - first >= kRuleCells) {
                for (int32_t i = first; i < y; ++i) {
                    grid.cells[static_cast<int64_t>(i) * grid.columns + x] = kDropped;
                }
            }
        }
    }
    const int64_t cellCount = static_cast<int64_t>(grid.columns) * grid.rows;
    for (int64_t i = 0; i < cellCount; ++i) {
        grid.cells[i] = grid.cells[i] == kInk ? kInk : 0;
    }
}

// Ink 4-connected to the outermost rows or columns (a scanner's dark
// border, a picture cut by the edge) becomes paper. Returns the ink left.
uint64_t dropBorderInk(CellGrid& grid, int32_t* stack) {
    const int64_t cellCount = static_cast<int64_t>(grid.columns) * grid.rows;
    markFromEdges(grid.cells, grid.columns, grid.rows, stack,
                  [](uint8_t cell) { return cell == kInk; }, kDropped);
    uint64_t ink = 0;
    for (int64_t i = 0; i < cellCount; ++i) {
        if (grid.cells[i] == kDropped) {
            grid.cells[i] = 0;
        }
        ink += grid.cells[i];
    }
    return ink;
}

// What the profiles of one direction say: their line contrast (which picks
// the shear) and the lines whose extenders lie mostly before the core band
// (toward index 0) and mostly after it.
struct Tally {
    uint64_t contrast;
    int32_t before;
    int32_t after;
};

void addLine(const int32_t* profile, int32_t first, int32_t last, Tally& tally) {
    const int32_t rows = last - first + 1;
    int32_t peak = 0;
    for (int32_t i = first; i <= last; ++i) {
        peak = std::max(peak, profile[i]);
    }
    if (rows < kMinLineRows || rows > kMaxLineRows || peak < kMinLinePeak) {
        return;
    }
    // The core band (x-height): the first to the last row holding at least
    // half the peak.
    int32_t coreFirst = first;
    while (2 * profile[coreFirst] < peak) ++coreFirst;
    int32_t coreLast = last;
    while (2 * profile[coreLast] < peak) --coreLast;
    int64_t before = 0;
    for (int32_t i = first; i < coreFirst; ++i) before += profile[i];
    int64_t after = 0;
    for (int32_t i = coreLast + 1; i <= last; ++i) after += profile[i];
    if (2 * (before + after) < peak) {
        return;  // no extenders to speak of
    }
    if (before > 2 * after) {
        ++tally.before;
    } else if (after > 2 * before) {
        ++tally.after;
    }
}

// The sum of squared differences of neighboring values, the profile
// counting as 0 beyond both ends: high where lines and gaps alternate.
uint64_t contrastOf(const int32_t* profile, int32_t length) {
    uint64_t contrast = 0;
    int32_t previous = 0;
    for (int32_t i = 0; i < length; ++i) {
        const int64_t step = profile[i] - previous;
        contrast += static_cast<uint64_t>(step * step);
        previous = profile[i];
    }
    return contrast + static_cast<uint64_t>(int64_t{previous} * previous);
}

void addLines(const int32_t* profile, int32_t length, Tally& tally) {
    int32_t i = 0;
    while (i < length) {
        if (profile[i] == 0) {
            ++i;
            continue;
        }
        const int32_t first = i;
        while (i < length && profile[i] != 0) ++i;
        addLine(profile, first, i - 1, tally);
    }
}

int64_t ramp(int64_t value, int64_t floor, int64_t full) {
    return std::clamp((value - floor) * 1000 / (full - floor), int64_t{0}, int64_t{1000});
}

struct Orientation {
    int32_t turn;
    int32_t confidence;
};

// The decision from the tallies of the row profiles (of column strips) and
// the column profiles (of row strips): text lines show the extenders'
// imbalance across them, and gaps between them, far more than letters show
// either along them.
Orientation decide(const Tally& rows, const Tally& columns) {
    // Each direction's evidence: the extenders' lead times the line contrast.
    const uint64_t rowScore =
        static_cast<uint64_t>(std::abs(rows.before - rows.after)) * rows.contrast;
    const uint64_t columnScore =
        static_cast<uint64_t>(std::abs(columns.before - columns.after)) * columns.contrast;
    const bool alongRows = rowScore >= columnScore;
    const Tally& lines = alongRows ? rows : columns;
    const uint64_t major = alongRows ? rowScore : columnScore;
    const uint64_t minor = alongRows ? columnScore : rowScore;
    const int32_t votes = lines.before + lines.after;
    if (votes < kMinVotes || major == minor) {
        return {0, 0};
    }
    // Tops toward index 0: upright (rows) or lying on the left (columns).
    const bool topsFirst = lines.before > lines.after;
    const int64_t majority = int64_t{1000} * std::abs(lines.before - lines.after) / votes;
    // The scores' ratio in per mille (the fraction part rounded down through
    // a divisor that cannot overflow); four times the other way's score, or
    // none there, makes the axis certain.
    const int64_t axis =
        minor == 0 || major / minor >= 4
            ? kAxisFull
            : static_cast<int64_t>(major / minor * 1000 + (major % minor) / (minor / 1000 + 1));
    const int64_t confidence =
        std::min({ramp(majority, kMajorityFloor, kMajorityFull),
                  std::min<int64_t>(1000, 1000 * int64_t{votes} / kFullVotes),
                  ramp(axis, kAxisFloor, kAxisFull)});
    if (confidence == 0) {
        return {0, 0};
    }
    const int32_t turn = alongRows ? (topsFirst ? 0 : 180) : (topsFirst ? 90 : 270);
    return {turn, static_cast<int32_t>(confidence)};
}

// The strips' profiles along one direction at shear s. Along rows, strip
// k holds columns k kStrip .. k kStrip + kStrip - 1 and ink cell (x, y)
// counts at position y + kShearMargin + floor((x mod kStrip) s /
// kShearSteps); along columns the same with x and y swapped.
struct Profiles {
    bool alongRows;
    int32_t strips;
    int32_t length;  // positions per strip, margins included
    int32_t* counts;
};

void countProfiles(const int32_t* inkCells, int64_t inkCount,
                   int32_t shear, Profiles& profiles) {
    std::memset(profiles.counts, 0,
                static_cast<size_t>(int64_t{profiles.strips} * profiles.length) *
                    sizeof(int32_t));
    for (int64_t i = 0; i < inkCount; ++i) {
        const int32_t x = inkCells[i] & 0xFFFF;
        const int32_t y = inkCells[i] >> 16;
        const int32_t across = profiles.alongRows ? x : y;
        const int32_t along = profiles.alongRows ? y : x;
        const int32_t offset = across % kStrip * shear;
        // Floor division by a positive divisor.
        const int32_t shift = offset >= 0 ? offset / kShearSteps
                                          : -((-offset + kShearSteps - 1) / kShearSteps);
        ++profiles.counts[int64_t{across / kStrip} * profiles.length + along + kShearMargin +
                          shift];
    }
}

// Tries the shears 0, 1, -1, .. kShears, -kShears and tallies the lines at
// the one of the highest contrast (the first of equal ones).
Tally tallyDirection(const int32_t* inkCells, int64_t inkCount,
                     Profiles& profiles) {
    int32_t bestShear = 0;
    uint64_t bestContrast = 0;
    for (int32_t step = 0; step <= kShears; ++step) {
        for (const int32_t shear : {step, -step}) {
            if (step == 0 && shear < 0) {
                continue;
            }
            countProfiles(inkCells, inkCount, shear, profiles);
            uint64_t contrast = 0;
            for (int32_t strip = 0; strip < profiles.strips; ++strip) {
                contrast += contrastOf(profiles.counts + int64_t{strip} * profiles.length,
                                       profiles.length);
            }
            if (step == 0 || contrast > bestContrast) {
                bestContrast = contrast;
                bestShear = shear;
            }
        }
    }
    countProfiles(inkCells, inkCount, bestShear, profiles);
    Tally tally{bestContrast, 0, 0};
    for (int32_t strip = 0; strip < profiles.strips; ++strip) {
        addLines(profiles.counts + int64_t{strip} * profiles.length, profiles.length, tally);
    }
    return tally;
}

}  // namespace

int32_t measureOrientation(const Pixwell* object, int32_t* turn, int32_t* confidence) {
    // Unlike the sixteen, it tests its image pointer, as the other extensions do.
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    const Pixwell& image = *object;
    // A picture 0 wide or 0 high (a window copy's) has no cells: nothing tells.
    if (image.pixelCount <= 0 || image.width < 0 || image.height < 0) {
        return E_INVALIDARG;
    }
    Orientation result{0, 0};
    const int32_t channels = std::min(image.channelCount, kPlaneCount);
    const int32_t longer = std::max(image.width, image.height);
    CellGrid grid{std::max(1, longer / kCellTarget + (longer % kCellTarget != 0)), 0, 0, nullptr};
    grid.columns = image.width / grid.size;
    grid.rows = image.height / grid.size;
    if (channels >= 1 && grid.columns >= kMinCells && grid.rows >= kMinCells) {
        const int64_t cellCount = int64_t{grid.columns} * grid.rows;
        const int32_t columnStrips = (grid.columns + kStrip - 1) / kStrip;
        const int32_t rowStrips = (grid.rows + kStrip - 1) / kStrip;
        Profiles rowProfiles{true, columnStrips, grid.rows + 2 * kShearMargin, nullptr};
        Profiles columnProfiles{false, rowStrips, grid.columns + 2 * kShearMargin, nullptr};
        const int64_t profileValues =
            std::max(int64_t{columnStrips} * rowProfiles.length,
                     int64_t{rowStrips} * columnProfiles.length);
        const int64_t blocks = int64_t{(grid.columns + kBlock - 1) / kBlock} *
                               ((grid.rows + kBlock - 1) / kBlock);
        grid.cells = static_cast<uint8_t*>(allocateArray(static_cast<uint64_t>(cellCount), 1));
        int32_t* stack = allocateValues(static_cast<uint64_t>(cellCount));
        int32_t* counts = allocateValues(static_cast<uint64_t>(profileValues));
        uint32_t* sums = static_cast<uint32_t*>(allocateArray(
            static_cast<uint64_t>(grid.columns) * static_cast<uint64_t>(grid.size),
            sizeof(uint32_t)));
        uint8_t* paper = static_cast<uint8_t*>(allocateArray(static_cast<uint64_t>(blocks), 1));
        const bool obtained = grid.cells && stack && counts && sums && paper;
        if (obtained) {
            visitSampleType(image, [&](auto sample) {
                cellLevels<decltype(sample)>(image, channels, grid, sums);
            });
            {
                markInk(grid, paper);
                dropRules(grid);
                const uint64_t ink = dropBorderInk(grid, stack);
                if (ink > 0) {
                    // The ink cells as y * 65536 + x (both below 1600), in the
                    // flood's stack (free now).
                    int64_t inkCount = 0;
                    for (int32_t y = 0; y < grid.rows; ++y) {
                        const uint8_t* cells = grid.cells + static_cast<int64_t>(y) * grid.columns;
                        for (int32_t x = 0; x < grid.columns; ++x) {
                            if (cells[x] != 0) stack[inkCount++] = y << 16 | x;
                        }
                    }
                    rowProfiles.counts = counts;
                    columnProfiles.counts = counts;
                    const Tally rows = tallyDirection(stack, inkCount, rowProfiles);
                    const Tally columns = tallyDirection(stack, inkCount, columnProfiles);
                    result = decide(rows, columns);
                }
            }
        }
        releaseBytes(paper);
        releaseBytes(sums);
        releaseBytes(counts);
        releaseBytes(stack);
        releaseBytes(grid.cells);
        if (!obtained) {
            return E_OUTOFMEMORY;
        }
    }
    if (turn) {
        *turn = result.turn;
    }
    if (confidence) {
        *confidence = result.confidence;
    }
    return 0;
}

}  // namespace pixwell
