#include "orient/orient.h"

#include <algorithm>
#include <cstring>

#include "common/alloc.h"

namespace pixwell {
namespace {

// Cells are square (a quarter turn maps the cell grid onto itself), about
// kCellTarget on the longer side: text of 8 to 14 points at 200 to 300 dpi
// keeps an x-height of several cells.
constexpr int32_t kCellTarget = 1600;
// Strips are square too: narrow enough that lines skewed by a few degrees
// still leave gaps between them, wide enough to hold several letters.
constexpr int32_t kStrip = 64;
// Ink and paper whose mean levels lie closer than this are no text.
constexpr int64_t kMinLevelContrast = 40;
// A line of a profile: a run of rows with ink, kMinLineRows..kMaxLineRows
// long, whose fullest row holds at least kMinLinePeak cells.
constexpr int32_t kMinLineRows = 3;
constexpr int32_t kMaxLineRows = 48;
constexpr int32_t kMinLinePeak = 4;
// Fewer votes than this tell nothing; the quantity part of the confidence
// is full from kFullVotes on.
constexpr int32_t kMinVotes = 12;
constexpr int32_t kFullVotes = 48;
// Majority (per mille of the votes) at which the confidence starts and
// where it is full; the same for the ratio of the profiles' line contrasts.
constexpr int64_t kMajorityFloor = 250;
constexpr int64_t kMajorityFull = 650;
constexpr int64_t kAxisFloor = 1100;
constexpr int64_t kAxisFull = 1600;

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

// Each cell's level: the mean of its size x size pixels over the channels,
// each value clamped to 0..255, rounded down.
template <typename Sample>
void cellLevels(const Pixwell& image, int32_t channels, CellGrid& grid, uint64_t* sums) {
    const uint64_t divisor = static_cast<uint64_t>(grid.size) * grid.size * channels;
    for (int32_t cellRow = 0; cellRow < grid.rows; ++cellRow) {
        std::memset(sums, 0, static_cast<size_t>(grid.columns) * sizeof(uint64_t));
        for (int32_t dy = 0; dy < grid.size; ++dy) {
            const int64_t rowStart =
                (static_cast<int64_t>(cellRow) * grid.size + dy) * image.width;
            for (int32_t channel = 0; channel < channels; ++channel) {
                const Sample* row = planeOf<Sample>(image, channel) + rowStart;
                for (int32_t column = 0; column < grid.columns; ++column) {
                    uint64_t sum = 0;
                    for (int32_t dx = 0; dx < grid.size; ++dx) {
                        sum += static_cast<uint32_t>(clampSample(row[dx]));
                    }
                    row += grid.size;
                    sums[column] += sum;
                }
            }
        }
        uint8_t* levels = grid.cells + static_cast<int64_t>(cellRow) * grid.columns;
        for (int32_t column = 0; column < grid.columns; ++column) {
            levels[column] = static_cast<uint8_t>(sums[column] / divisor);
        }
    }
}

// A count below 2^53 as a double, through 32-bit conversions only (the
// 32-bit Windows target would convert 64-bit integers with the x87 unit).
double toDouble(uint64_t value) {
    return static_cast<double>(static_cast<int32_t>(value >> 26)) * 67108864.0 +
           static_cast<double>(static_cast<int32_t>(value & 0x3FFFFFF));
}

// Otsu's threshold over the cell levels, or 0 when the best split's means
// lie closer than kMinLevelContrast.
int32_t inkThreshold(const CellGrid& grid) {
    uint64_t histogram[256] = {};
    const int64_t cellCount = static_cast<int64_t>(grid.columns) * grid.rows;
    for (int64_t i = 0; i < cellCount; ++i) {
        ++histogram[grid.cells[i]];
    }
    uint64_t total = 0;
    for (int32_t level = 0; level < 256; ++level) {
        total += histogram[level] * static_cast<uint64_t>(level);
    }
    const uint64_t count = static_cast<uint64_t>(cellCount);
    uint64_t darkCount = 0;
    uint64_t darkTotal = 0;
    double bestScore = -1.0;
    int32_t best = 0;
    bool bestContrasted = false;
    for (int32_t threshold = 1; threshold < 256; ++threshold) {
        darkCount += histogram[threshold - 1];
        darkTotal += histogram[threshold - 1] * static_cast<uint64_t>(threshold - 1);
        const uint64_t lightCount = count - darkCount;
        if (darkCount == 0 || lightCount == 0) {
            continue;
        }
        // n0 n1 (m1 - m0) = n0 s1 - n1 s0, never negative.
        const uint64_t spread = darkCount * (total - darkTotal) - lightCount * darkTotal;
        const double spreadValue = toDouble(spread);
        const double score = spreadValue * spreadValue / (toDouble(darkCount) * toDouble(lightCount));
        if (score > bestScore) {
            bestScore = score;
            best = threshold;
            bestContrasted = spread >= static_cast<uint64_t>(kMinLevelContrast) * darkCount * lightCount;
        }
    }
    return bestContrasted ? best : 0;
}

// Cells below the threshold become ink; ink with no ink among its eight
// neighbors (noise, dust) becomes paper. Returns the ink left.
void markInk(CellGrid& grid, int32_t threshold) {
    const int64_t cellCount = static_cast<int64_t>(grid.columns) * grid.rows;
    for (int64_t i = 0; i < cellCount; ++i) {
        grid.cells[i] = grid.cells[i] < threshold ? kInk : 0;
    }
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

// Ink 4-connected to the outermost rows or columns (a scanner's dark
// border, a picture cut by the edge) becomes paper. Returns the ink left.
uint64_t dropBorderInk(CellGrid& grid, int32_t* stack) {
    const int64_t cellCount = static_cast<int64_t>(grid.columns) * grid.rows;
    int64_t depth = 0;
    const auto visit = [&](int64_t index) {
        if (grid.cells[index] == kInk) {
            grid.cells[index] = kDropped;
            stack[depth++] = static_cast<int32_t>(index);
        }
    };
    for (int32_t x = 0; x < grid.columns; ++x) {
        visit(x);
        visit(static_cast<int64_t>(grid.rows - 1) * grid.columns + x);
    }
    for (int32_t y = 0; y < grid.rows; ++y) {
        visit(static_cast<int64_t>(y) * grid.columns);
        visit(static_cast<int64_t>(y) * grid.columns + grid.columns - 1);
    }
    while (depth > 0) {
        const int64_t index = stack[--depth];
        const int32_t x = static_cast<int32_t>(index % grid.columns);
        if (x > 0) visit(index - 1);
        if (x + 1 < grid.columns) visit(index + 1);
        if (index >= grid.columns) visit(index - grid.columns);
        if (index + grid.columns < cellCount) visit(index + grid.columns);
    }
    uint64_t ink = 0;
    for (int64_t i = 0; i < cellCount; ++i) {
        if (grid.cells[i] == kDropped) {
            grid.cells[i] = 0;
        }
        ink += grid.cells[i];
    }
    return ink;
}

// What the profiles of one direction say: their line contrast, the lines
// whose extenders lie mostly before the core band (toward index 0) and
// mostly after it, and the ink of all lines that qualified.
struct Tally {
    uint64_t contrast;
    int32_t before;
    int32_t after;
    uint64_t lineInk;
};

void addLine(const int32_t* profile, int32_t first, int32_t last, Tally& tally) {
    const int32_t rows = last - first + 1;
    int32_t peak = 0;
    uint64_t ink = 0;
    for (int32_t i = first; i <= last; ++i) {
        peak = std::max(peak, profile[i]);
        ink += static_cast<uint32_t>(profile[i]);
    }
    if (rows < kMinLineRows || rows > kMaxLineRows || peak < kMinLinePeak) {
        return;
    }
    tally.lineInk += ink;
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

void addProfile(const int32_t* profile, int32_t length, Tally& tally) {
    int32_t previous = 0;
    for (int32_t i = 0; i < length; ++i) {
        const int32_t step = profile[i] - previous;
        tally.contrast += static_cast<uint64_t>(static_cast<int64_t>(step) * step);
        previous = profile[i];
    }
    tally.contrast += static_cast<uint64_t>(static_cast<int64_t>(previous) * previous);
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
// the column profiles (of row strips).
Orientation decide(const Tally& rows, const Tally& columns, uint64_t ink) {
    const bool alongRows = rows.contrast >= columns.contrast;
    const Tally& lines = alongRows ? rows : columns;
    const uint64_t major = alongRows ? rows.contrast : columns.contrast;
    const uint64_t minor = alongRows ? columns.contrast : rows.contrast;
    const int32_t votes = lines.before + lines.after;
    if (votes < kMinVotes || lines.before == lines.after || major == minor ||
        lines.lineInk * 4 < ink) {
        return {0, 0};
    }
    // Tops toward index 0: upright (rows) or lying on the left (columns).
    const bool topsFirst = lines.before > lines.after;
    const int32_t turn = alongRows ? (topsFirst ? 0 : 180) : (topsFirst ? 90 : 270);
    const int64_t majority =
        int64_t{1000} * std::abs(lines.before - lines.after) / votes;
    // minor is not 0 here only when there is ink: an empty minor profile
    // makes the axis certain.
    const int64_t axis =
        minor == 0 ? kAxisFull
                   : static_cast<int64_t>(std::min<uint64_t>(major / minor, 1000) * 1000 +
                                          (major % minor) * 1000 / minor);
    const int64_t confidence =
        std::min({ramp(majority, kMajorityFloor, kMajorityFull),
                  std::min<int64_t>(1000, int64_t{1000} * votes / kFullVotes),
                  ramp(axis, kAxisFloor, kAxisFull)});
    return {turn, static_cast<int32_t>(std::max<int64_t>(1, confidence))};
}

void countProfiles(const CellGrid& grid, int32_t* rowProfiles, int32_t* columnProfiles) {
    for (int32_t y = 0; y < grid.rows; ++y) {
        const uint8_t* cells = grid.cells + static_cast<int64_t>(y) * grid.columns;
        int32_t* columnProfile = columnProfiles + static_cast<int64_t>(y / kStrip) * grid.columns;
        for (int32_t x = 0; x < grid.columns; ++x) {
            if (cells[x] != 0) {
                ++rowProfiles[static_cast<int64_t>(x / kStrip) * grid.rows + y];
                ++columnProfile[x];
            }
        }
    }
}

}  // namespace

int32_t measureOrientation(const Pixwell& image, int32_t* turn, int32_t* confidence) {
    if (image.pixelCount <= 0 || image.width <= 0 || image.height <= 0) {
        return E_INVALIDARG;
    }
    Orientation result{0, 0};
    const int32_t channels = std::min(image.channelCount, kPlaneCount);
    const int32_t longer = std::max(image.width, image.height);
    CellGrid grid{std::max(1, longer / kCellTarget + (longer % kCellTarget != 0)), 0, 0, nullptr};
    grid.columns = image.width / grid.size;
    grid.rows = image.height / grid.size;
    if (channels >= 1 && grid.columns >= kStrip / 4 && grid.rows >= kStrip / 4) {
        const int64_t cellCount = static_cast<int64_t>(grid.columns) * grid.rows;
        const int64_t columnStrips = (grid.columns + kStrip - 1) / kStrip;
        const int64_t rowStrips = (grid.rows + kStrip - 1) / kStrip;
        const int64_t profileValues = columnStrips * grid.rows + rowStrips * grid.columns;
        grid.cells = static_cast<uint8_t*>(allocateBytes(static_cast<size_t>(cellCount)));
        int32_t* stack = allocateValues(static_cast<uint64_t>(cellCount));
        int32_t* profiles = allocateValues(static_cast<uint64_t>(profileValues));
        uint64_t* sums = static_cast<uint64_t*>(
            allocateBytes(static_cast<size_t>(grid.columns) * sizeof(uint64_t)));
        const bool obtained = grid.cells && stack && profiles && sums;
        if (obtained) {
            if (isNarrow(image)) {
                cellLevels<uint8_t>(image, channels, grid, sums);
            } else {
                cellLevels<int32_t>(image, channels, grid, sums);
            }
            const int32_t threshold = inkThreshold(grid);
            if (threshold > 0) {
                markInk(grid, threshold);
                const uint64_t ink = dropBorderInk(grid, stack);
                if (ink > 0) {
                    std::memset(profiles, 0, static_cast<size_t>(profileValues) * sizeof(int32_t));
                    int32_t* rowProfiles = profiles;
                    int32_t* columnProfiles = profiles + columnStrips * grid.rows;
                    countProfiles(grid, rowProfiles, columnProfiles);
                    Tally rows{0, 0, 0, 0};
                    for (int64_t strip = 0; strip < columnStrips; ++strip) {
                        addProfile(rowProfiles + strip * grid.rows, grid.rows, rows);
                    }
                    Tally columns{0, 0, 0, 0};
                    for (int64_t strip = 0; strip < rowStrips; ++strip) {
                        addProfile(columnProfiles + strip * grid.columns, grid.columns, columns);
                    }
                    result = decide(rows, columns, ink);
                }
            }
        }
        releaseBytes(sums);
        releaseBytes(profiles);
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
