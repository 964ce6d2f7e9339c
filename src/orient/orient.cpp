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
constexpr int32_t kDepthShare = 16;
// And at least kSpreadTimes the distance from the block's median level up
// to its paper level (the paper's grain).
constexpr int32_t kSpreadTimes = 4;
// A line of a profile: a run of rows with ink, kMinLineRows..kMaxLineRows
// long, whose fullest row holds at least kMinLinePeak cells.
constexpr int32_t kMinLineRows = 3;
constexpr int32_t kMaxLineRows = 48;
constexpr int32_t kMinLinePeak = 4;
// Lines vote when their core lies within a kCoreSpread-th of the commonest.
constexpr int32_t kCoreSpread = 5;
// The least core height taken for text's (smaller ones are specks' and
// blobs' more often than letters').
constexpr int32_t kMinCore = 4;
// Blocks of lines: gaps of fewer than kGapCores core heights do not part
// them (word spaces), and they are at least kBlockCores core heights long.
constexpr int32_t kGapCores = 2;
constexpr int32_t kBlockCores = 4;
// Positions count for blocks from a kBlockShare-th of their strip's peak.
constexpr int32_t kBlockShare = 8;
// A block's ends: the first and last kEdgeCores core heights; one holding
// kEdgeRatio times the ink of the other is where its lines start.
constexpr int32_t kEdgeCores = 4;
constexpr int64_t kEdgeRatio = 3;  // in halves: 3/2
// The blocks' majority (per mille) where their part of the confidence
// starts and where it is full; the count of blocks at which it is full.
constexpr int64_t kStartsFloor = 600;
constexpr int64_t kStartsFull = 900;
constexpr int32_t kFullBlocks = 12;
// Fewer votes than this tell nothing; the quantity part of the confidence
// is full from kFullVotes on.
constexpr int32_t kMinVotes = 12;
constexpr int32_t kFullVotes = 48;
// Majority (per mille of the votes) at which the confidence starts and
// where it is full; the same for the ratio of the two directions' scores.
constexpr int64_t kMajorityFloor = 200;
constexpr int64_t kMajorityFull = 600;
constexpr int64_t kAxisFloor = 1500;
constexpr int64_t kAxisFull = 4000;
// The same for the lead squared over the votes, in thousandths: a photo's
// blobs lead by chance, under about three standard deviations.
constexpr int64_t kSignificanceFloor = 10000;
constexpr int64_t kSignificanceFull = 20000;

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

// Divisors below this (255 d^2 < 2^40) divide exactly by reciprocal.
constexpr uint64_t kReciprocalDivisors = 65536;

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
    // A sum n <= 255 d divided by d: with m = floor(2^40 / d) + 1, floor(n m /
    // 2^40) is floor(n / d) exactly while n d < 2^40, which 255 d^2 < 2^40
    // ensures; a multiplication is far cheaper than a division per cell.
    const bool byReciprocal = divisor < kReciprocalDivisors;
    const uint64_t reciprocal = (uint64_t{1} << 40) / divisor + 1;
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
            levels[column] = static_cast<uint8_t>(byReciprocal ? sum * reciprocal >> 40
                                                               : sum / divisor);
        }
    }
}

// How far below a paper level p ink lies: dim corners have dim contrast.
inline int32_t inkDepth(int32_t paper) { return std::max(kMinDepth, paper / kDepthShare); }

// The least level whose cells and the darker ones number at least quota.
int32_t levelReached(const uint32_t* histogram, uint32_t quota) {
    uint32_t reached = 0;
    int32_t level = 0;
    while (level < 255 && reached + histogram[level] < quota) {
        reached += histogram[level];
        ++level;
    }
    return level;
}

// The ink threshold of each block of kBlock x kBlock cells, from its paper
// level: the level that 3/4 of the block's cells reach or stay below (text
// covers far less).
void inkThresholds(const CellGrid& grid, int32_t blockColumns, int32_t blockRows,
                   uint8_t* threshold) {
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
            const uint32_t count = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
            const int32_t level = levelReached(histogram, (count * 3 + 3) / 4);
            const int32_t median = levelReached(histogram, (count + 1) / 2);
            // Paper is even: where fewer than half the cells lie within the
            // ink depth of that level, the block is a picture's, and its
            // threshold 0 marks no ink there.
            const int32_t depth = inkDepth(level);
            uint32_t even = 0;
            for (int32_t v = std::max(0, level - depth); v <= std::min(255, level + depth); ++v) {
                even += histogram[v];
            }
            const bool picture = 2 * even < count;
            // Grainy paper spreads its levels: ink lies below the grain too.
            const int32_t below = std::max(depth, kSpreadTimes * (level - median));
            threshold[blockRow * blockColumns + blockColumn] =
                static_cast<uint8_t>(picture ? 0 : std::max(0, level - below));
        }
    }
}

// A cell is ink when its level lies below its block's threshold. Ink with
// no ink among its eight neighbors (noise, dust) becomes paper.
void markInk(CellGrid& grid, uint8_t* threshold) {
    const int32_t blockColumns = (grid.columns + kBlock - 1) / kBlock;
    const int32_t blockRows = (grid.rows + kBlock - 1) / kBlock;
    inkThresholds(grid, blockColumns, blockRows, threshold);
    for (int32_t y = 0; y < grid.rows; ++y) {
        uint8_t* cells = grid.cells + static_cast<int64_t>(y) * grid.columns;
        const uint8_t* blockThreshold = threshold + (y / kBlock) * blockColumns;
        for (int32_t x = 0; x < grid.columns; ++x) {
            cells[x] = cells[x] < blockThreshold[x / kBlock] ? kInk : 0;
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

// What the profiles of one direction say: their line contrast and the
// lines whose extenders lie mostly before the core band (toward index 0)
// and mostly after it.
struct Tally {
    uint64_t contrast;
    int32_t before;
    int32_t after;
    int32_t commonCore;
};

// Blocks of text across the lines of the other direction: runs whose
// edge toward index 0 is sharp and the other ragged (lines that start
// together and end apart), and the other way round.
struct Alignment {
    int32_t startsFirst;
    int32_t startsLast;
};

// One line of a profile: its rows first..last, its core band (x-height)
// coreFirst..coreLast, and the ink before and after the core.
struct Line {
    int32_t first;
    int32_t last;
    int32_t coreFirst;
    int32_t coreLast;
    int64_t before;
    int64_t after;
    int32_t peak;
};

// The line of rows first..last of a profile, or false when it is too short,
// too tall or too thin to be a line of text.
bool lineOf(const int32_t* profile, int32_t first, int32_t last, Line& line) {
    const int32_t rows = last - first + 1;
    int32_t peak = 0;
    for (int32_t i = first; i <= last; ++i) {
        peak = std::max(peak, profile[i]);
    }
    if (rows < kMinLineRows || rows > kMaxLineRows || peak < kMinLinePeak) {
        return false;
    }
    // The core band: the first to the last row holding at least half the peak.
    int32_t coreFirst = first;
    while (2 * profile[coreFirst] < peak) ++coreFirst;
    int32_t coreLast = last;
    while (2 * profile[coreLast] < peak) --coreLast;
    int64_t before = 0;
    for (int32_t i = first; i < coreFirst; ++i) before += profile[i];
    int64_t after = 0;
    for (int32_t i = coreLast + 1; i <= last; ++i) after += profile[i];
    line = {first, last, coreFirst, coreLast, before, after, peak};
    return true;
}

// Calls visit(line) for each line of a profile (a maximal run of positions
// holding ink).
template <typename Visit>
void forEachLine(const int32_t* profile, int32_t length, Visit visit) {
    int32_t i = 0;
    while (i < length) {
        if (profile[i] == 0) {
            ++i;
            continue;
        }
        const int32_t first = i;
        while (i < length && profile[i] != 0) ++i;
        Line line;
        if (lineOf(profile, first, i - 1, line)) {
            visit(line);
        }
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
Orientation decide(const Tally& rows, const Tally& columns, const Alignment& rowStarts,
                   const Alignment& columnStarts) {
    // Each direction's evidence: its lines of the text's shape that have
    // extenders, times the line contrast.
    const uint64_t rowScore = static_cast<uint64_t>(rows.before + rows.after) * rows.contrast;
    const uint64_t columnScore =
        static_cast<uint64_t>(columns.before + columns.after) * columns.contrast;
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
    const int64_t axisShare = ramp(axis, kAxisFloor, kAxisFull);
    // The lead against chance: lead^2 / votes is the square of how many
    // standard deviations of even voting it spans.
    const int64_t lead = std::abs(lines.before - lines.after);
    const int64_t extenders =
        std::min({ramp(majority, kMajorityFloor, kMajorityFull),
                  std::min<int64_t>(1000, 1000 * int64_t{votes} / kFullVotes),
                  ramp(1000 * lead * lead / votes, kSignificanceFloor, kSignificanceFull),
                  axisShare});
    // Blocks whose lines start together on the side the tops say (along
    // rows: upright text starts on the left, toward index 0; along columns
    // text lying on its left starts at the bottom) and on the other side.
    const Alignment& starts = alongRows ? rowStarts : columnStarts;
    const int32_t agreeing = alongRows == topsFirst ? starts.startsFirst : starts.startsLast;
    const int32_t opposing = alongRows == topsFirst ? starts.startsLast : starts.startsFirst;
    const int32_t blocks = agreeing + opposing;
    const int64_t alignment =
        blocks == 0 ? 0
                    : std::min({ramp(int64_t{1000} * std::abs(agreeing - opposing) / blocks,
                                     kStartsFloor, kStartsFull),
                                std::min<int64_t>(1000, 1000 * int64_t{blocks} / kFullBlocks),
                                axisShare});
    // The two cues add up on the side the tops say, the blocks' count
    // against it; the stronger side wins.
    const int64_t evidence = agreeing >= opposing ? extenders + alignment : extenders - alignment;
    const bool upFirst = evidence >= 0 ? topsFirst : !topsFirst;
    const int64_t confidence = std::min<int64_t>(1000, std::abs(evidence));
    if (confidence == 0) {
        return {0, 0};
    }
    const int32_t turn = alongRows ? (upFirst ? 0 : 180) : (upFirst ? 90 : 270);
    return {turn, static_cast<int32_t>(confidence)};
}

// The strips' profiles along one direction at shear s. Along rows, strip
// k holds columns k kStrip .. k kStrip + kStrip - 1 and ink cell (x, y)
// counts at position y + kShearMargin + floor((x mod kStrip) s /
// kShearSteps); along columns the same with x and y swapped.
// Strips of at most 1600 cells at kStrip cells each.
constexpr int32_t kMaxStrips = 32;

struct Profiles {
    bool alongRows;
    int32_t strips;
    int32_t length;  // positions per strip, margins included
    int32_t* counts;
    int32_t shears[kMaxStrips];  // each strip's, once chosen
};

void countProfiles(const int32_t* inkCells, int64_t inkCount, const int32_t* shears,
                   Profiles& profiles) {
    std::memset(profiles.counts, 0,
                static_cast<size_t>(int64_t{profiles.strips} * profiles.length) *
                    sizeof(int32_t));
    // Where each position across the strips lands: its strip's profile,
    // shifted by floor((across mod kStrip) h / kShearSteps), a floor
    // division by a positive divisor.
    int32_t targets[kMaxStrips * kStrip];
    for (int32_t across = 0; across < profiles.strips * kStrip; ++across) {
        const int32_t offset = across % kStrip * shears[across / kStrip];
        const int32_t shift = offset >= 0 ? offset / kShearSteps
                                          : -((-offset + kShearSteps - 1) / kShearSteps);
        targets[across] = across / kStrip * profiles.length + kShearMargin + shift;
    }
    for (int64_t i = 0; i < inkCount; ++i) {
        const int32_t x = inkCells[i] & 0xFFFF;
        const int32_t y = inkCells[i] >> 16;
        const int32_t across = profiles.alongRows ? x : y;
        const int32_t along = profiles.alongRows ? y : x;
        ++profiles.counts[targets[across] + along];
    }
}

// Whether a line has the shape of the page's text: a core within a fifth
// (at least 1) of the commonest core height, extenders no longer than it.
bool fitsText(const Line& line, int32_t commonCore) {
    const int32_t core = line.coreLast - line.coreFirst + 1;
    return std::abs(core - commonCore) <= std::max(1, commonCore / kCoreSpread) &&
           line.coreFirst - line.first <= commonCore && line.last - line.coreLast <= commonCore;
}

// Each strip takes the shear of its highest contrast among 0, 1, -1, ..
// kShears, -kShears (the first of equal ones). Then the lines of the
// commonest core height vote.
Tally tallyDirection(const int32_t* inkCells, int64_t inkCount, Profiles& profiles) {
    int32_t shears[kMaxStrips];
    int32_t bestShears[kMaxStrips] = {};
    uint64_t bestContrasts[kMaxStrips] = {};
    for (int32_t step = 0; step <= kShears; ++step) {
        for (const int32_t shear : {step, -step}) {
            if (step == 0 && shear < 0) {
                continue;
            }
            std::fill(shears, shears + profiles.strips, shear);
            countProfiles(inkCells, inkCount, shears, profiles);
            for (int32_t strip = 0; strip < profiles.strips; ++strip) {
                const uint64_t contrast =
                    contrastOf(profiles.counts + int64_t{strip} * profiles.length,
                               profiles.length);
                if (step == 0 || contrast > bestContrasts[strip]) {
                    bestContrasts[strip] = contrast;
                    bestShears[strip] = shear;
                }
            }
        }
    }
    std::copy(bestShears, bestShears + profiles.strips, profiles.shears);
    countProfiles(inkCells, inkCount, bestShears, profiles);
    Tally tally{0, 0, 0, 0};
    for (int32_t strip = 0; strip < profiles.strips; ++strip) {
        tally.contrast += bestContrasts[strip];
    }
    int32_t coreCounts[kMaxLineRows + 1] = {};
    for (int32_t strip = 0; strip < profiles.strips; ++strip) {
        forEachLine(profiles.counts + int64_t{strip} * profiles.length, profiles.length,
                    [&](const Line& line) {
                        if (2 * (line.before + line.after) >= line.peak) {
                            ++coreCounts[line.coreLast - line.coreFirst + 1];
                        }
                    });
    }
    const int32_t commonCore = static_cast<int32_t>(
        std::max_element(coreCounts + kMinCore, coreCounts + kMaxLineRows + 1) - coreCounts);
    tally.commonCore = commonCore;
    for (int32_t strip = 0; strip < profiles.strips; ++strip) {
        forEachLine(profiles.counts + int64_t{strip} * profiles.length, profiles.length,
                    [&](const Line& line) {
                        if (!fitsText(line, commonCore) ||
                            2 * (line.before + line.after) < line.peak) {
                            return;  // not of the text's shape, or no extenders to speak of
                        }
                        if (2 * line.before > 3 * line.after) {
                            ++tally.before;
                        } else if (2 * line.after > 3 * line.before) {
                            ++tally.after;
                        }
                    });
    }
    return tally;
}

// The blocks of each strip's profile at its kept shear: runs of positions
// with ink where gaps shorter than `gap` do not count, at least minLength
// long. A block's rise is how far from its first position the count first
// reaches half the block's mean, its fall the same from its last; one
// longer than the other by `gap` or more votes.
Alignment alignmentOf(const int32_t* inkCells, int64_t inkCount, int32_t core,
                      Profiles& profiles) {
    const int32_t gap = kGapCores * core;
    const int32_t minLength = kBlockCores * core;
    const int32_t edgeLength = kEdgeCores * core;
    countProfiles(inkCells, inkCount, profiles.shears, profiles);
    Alignment alignment{0, 0};
    for (int32_t strip = 0; strip < profiles.strips; ++strip) {
        const int32_t* profile = profiles.counts + int64_t{strip} * profiles.length;
        // Positions of less than an eighth of the strip's fullest hold
        // specks, not lines: noise must not join blocks or reach margins.
        const int32_t peak = *std::max_element(profile, profile + profiles.length);
        const auto holdsInk = [&](int32_t i) {
            return profile[i] > 0 && int64_t{kBlockShare} * profile[i] >= peak;
        };
        int32_t i = 0;
        while (i < profiles.length) {
            if (!holdsInk(i)) {
                ++i;
                continue;
            }
            const int32_t first = i;
            int32_t last = i;
            while (i < profiles.length && i - last <= gap) {
                if (holdsInk(i)) {
                    last = i;
                }
                ++i;
            }
            i = last + 1;
            const int32_t length = last - first + 1;
            if (length < minLength) {
                continue;
            }
            // The ink near each end: where lines start together it is that
            // of every line, where they end apart that of a few.
            const int32_t edge = std::min(edgeLength, length / 2);
            int64_t head = 0;
            int64_t tail = 0;
            for (int32_t k = 0; k < edge; ++k) {
                head += profile[first + k];
                tail += profile[last - k];
            }
            if (2 * head >= kEdgeRatio * tail) {
                ++alignment.startsFirst;
            } else if (2 * tail >= kEdgeRatio * head) {
                ++alignment.startsLast;
            }
        }
    }
    return alignment;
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
        Profiles rowProfiles{true, columnStrips, grid.rows + 2 * kShearMargin, nullptr, {}};
        Profiles columnProfiles{false, rowStrips, grid.columns + 2 * kShearMargin, nullptr, {}};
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
                    // Lines along rows start and end along the columns' profiles.
                    const Alignment rowStarts =
                        alignmentOf(stack, inkCount, rows.commonCore, columnProfiles);
                    const Alignment columnStarts =
                        alignmentOf(stack, inkCount, columns.commonCore, rowProfiles);
                    result = decide(rows, columns, rowStarts, columnStarts);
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
