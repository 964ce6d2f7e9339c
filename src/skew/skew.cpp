#include "skew/skew.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/alloc.h"
#include "common/edge_flood.h"
#include "common/numeric.h"
#include "common/trig.h"
#include "skew/kernels.h"

namespace pixwell {
namespace {

// Cells are wide and low: a line's slope is read from its rows, so rows
// keep the picture's resolution up to kCellRows of them (beyond, only every
// ry-th row is read: the planes' reading is most of the time a page takes),
// while columns are merged down to about kCellColumns.
constexpr int32_t kCellColumns = 900;
constexpr int32_t kCellRows = 2400;
constexpr int32_t kMaxColumnReduction = 64;
constexpr int32_t kMaxRowReduction = 16;
// The sweep adds rows up to about this many.
constexpr int32_t kSweepRows = 1000;
// Widths of the strips of columns whose counts are shifted as one: narrow
// for the sweep (its shear reaches 45 degrees), wide once the coarse slope
// is taken out.
constexpr int32_t kSweepStripWidth = 8;
constexpr int32_t kFineStripWidth = 32;
// Sweep step (a quarter degree) and the widest range searched (45 degrees,
// as a float).
constexpr double kSweepStep = 3.14159265358979323846 / 720.0;
constexpr float kMaxRange = 0.785398185f;
// Ink and paper whose mean levels lie closer than this are no text.
constexpr double kMinLevelContrast = 40.0;
// Working sizes beyond this many values are refused as memory that cannot
// be had (only pictures thousands of times wider than high come near).
constexpr int64_t kMaxWorkingValues = int64_t{1} << 30;

// The call's working buffers, from the library's allocator, all released
// together at the end (no destructors: nothing here may need unwinding).
struct Workspace {
    void* blocks[8];
    int32_t count;
};

template <typename T>
bool obtain(Workspace& workspace, uint64_t count, T*& buffer) {
    buffer = nullptr;
    if (count > SIZE_MAX / sizeof(T) || workspace.count == 8) {
        return false;
    }
    buffer = static_cast<T*>(allocateBytes(static_cast<size_t>(count) * sizeof(T)));
    if (buffer == nullptr) {
        return false;
    }
    workspace.blocks[workspace.count++] = buffer;
    return true;
}

void releaseWorkspace(Workspace& workspace) {
    for (int32_t i = 0; i < workspace.count; ++i) {
        releaseBytes(workspace.blocks[i]);
    }
    workspace.count = 0;
}

// Cells hold ink weights 0 (paper) .. kFullInk; kBorderInk marks ink found
// connected to the border while it is being dropped.
constexpr int32_t kFullInk = 16;
constexpr uint8_t kBorderInk = 255;

struct CellMap {
    int32_t columns;
    int32_t rows;
    uint8_t* cells;  // ink weights
};

// A 64-bit count as a double, rounded to nearest, through 32-bit
// conversions only: the 32-bit Windows target converts 64-bit integers with
// the x87 unit.
double toDouble(uint64_t value) {
    const auto piece = [](uint64_t bits) {
        return static_cast<double>(static_cast<int32_t>(bits));
    };
    const double high = piece(value >> 48) * 16777216.0 + piece((value >> 24) & 0xFFFFFF);
    return high * 16777216.0 + piece(value & 0xFFFFFF);
}

int32_t ceilDivide(int32_t value, int32_t divisor) {
    return value / divisor + (value % divisor != 0);
}

struct Reduction {
    int32_t columns;  // pixels per cell along a row
    int32_t rows;     // pixel rows per row of cells (the first is read)
};

Reduction reductionFor(int32_t width, int32_t height) {
    return {std::clamp(ceilDivide(width, kCellColumns), 1, kMaxColumnReduction),
            std::clamp(ceilDivide(height, kCellRows), 1, kMaxRowReduction)};
}

// The clamped channel values of the pixel row a row of cells reads (row
// cellRow * ry), added over the channels: sums[x] for x < columns * rx.
void sumCellRow(const Pixwell& image, int32_t channels, Reduction reduction, int32_t columns,
                int32_t cellRow, int32_t* sums) {
    const int32_t usedWidth = columns * reduction.columns;
    std::memset(sums, 0, static_cast<size_t>(usedWidth) * sizeof(int32_t));
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(cellRow) * reduction.rows * image.width;
    if (isNarrow(image)) {
        // Bytes are in 0..255 already: the clamp changes nothing.
        const auto addBytes = skewKernels().addByteRow;
        for (int32_t channel = 0; channel < channels; ++channel) {
            addBytes(narrowPlane(image, channel) + rowStart, usedWidth, sums);
        }
        return;
    }
    if (isMid(image)) {
        // 16-bit values (a bilinear turn's border) are rare: clamped here.
        for (int32_t channel = 0; channel < channels; ++channel) {
            const int16_t* values = midPlane(image, channel) + rowStart;
            for (int32_t x = 0; x < usedWidth; ++x) {
                sums[x] += std::clamp<int32_t>(values[x], 0, 255);
            }
        }
        return;
    }
    const auto addClamped = skewKernels().addClampedRow;
    for (int32_t channel = 0; channel < channels; ++channel) {
        addClamped(widePlane(image, channel) + rowStart, usedWidth, sums);
    }
}

// The histogram of the levels of the cells in rows 0, s, 2s, ... (s =
// max(1, rows / kSampledRows)): a cell's level is the mean of its pixels'
// values, floor(sum / d). The division is a 32-bit multiplication by a
// rounded-up reciprocal of 24 fraction bits: its error stays below the
// 1 / d that separates the quotient from the next integer as long as
// 255 d^2 < 2^24, and d is at most 64 * 3; the product stays below 2^32.
constexpr int32_t kSampledRows = 512;

uint32_t reciprocalOf(Reduction reduction, int32_t channels) {
    const uint32_t divisor = static_cast<uint32_t>(reduction.columns * channels);
    return (uint32_t{1} << 24) / divisor + 1;
}

void sampleLevels(const Pixwell& image, int32_t channels, Reduction reduction,
                  const CellMap& map, int32_t* sums, uint32_t histogram[256]) {
    const uint32_t reciprocal = reciprocalOf(reduction, channels);
    const int32_t rowStep = std::max(1, map.rows / kSampledRows);
    for (int32_t cellRow = 0; cellRow < map.rows; cellRow += rowStep) {
        sumCellRow(image, channels, reduction, map.columns, cellRow, sums);
        const int32_t* cellSums = sums;
        for (int32_t column = 0; column < map.columns; ++column) {
            uint32_t sum = 0;
            for (int32_t dx = 0; dx < reduction.columns; ++dx) {
                sum += static_cast<uint32_t>(cellSums[dx]);
            }
            cellSums += reduction.columns;
            ++histogram[(sum * reciprocal) >> 24];
        }
    }
}

// Every cell's ink weight from its level: 0 at the threshold and above,
// rising from 1 just below it to kFullInk at half of it and darker, so the
// gray edges of strokes place them between rows.
void weighCells(const Pixwell& image, int32_t channels, Reduction reduction,
                int32_t threshold, CellMap& map, int32_t* sums) {
    uint8_t weights[256];
    for (int32_t level = 0; level < 256; ++level) {
        const int32_t depth = threshold - 1 - level;
        weights[level] = static_cast<uint8_t>(
            depth < 0 ? 0 : 1 + std::min(kFullInk - 1, depth * 2 * (kFullInk - 1) / threshold));
    }
    const auto weighRow = skewKernels().weighCells;
    const uint32_t reciprocal = reciprocalOf(reduction, channels);
    for (int32_t cellRow = 0; cellRow < map.rows; ++cellRow) {
        sumCellRow(image, channels, reduction, map.columns, cellRow, sums);
        weighRow(sums, reduction.columns, map.columns, reciprocal, weights,
                 map.cells + static_cast<ptrdiff_t>(cellRow) * map.columns);
    }
}

// Otsu's threshold: the t in 1..255 for which the levels below t and the
// rest are best separated (n0 n1 (m1 - m0)^2 largest, the first t of equal
// ones), or 0 when no t separates two classes whose means differ by at
// least kMinLevelContrast.
int32_t inkThreshold(const uint32_t histogram[256]) {
    uint64_t count = 0;
    uint64_t total = 0;
    for (int32_t level = 0; level < 256; ++level) {
        count += histogram[level];
        total += static_cast<uint64_t>(level) * histogram[level];
    }
    uint64_t darkCount = 0;
    uint64_t darkTotal = 0;
    double bestScore = -1.0;
    double bestContrast = 0.0;
    int32_t best = 0;
    for (int32_t threshold = 1; threshold < 256; ++threshold) {
        darkCount += histogram[threshold - 1];
        darkTotal += static_cast<uint64_t>(threshold - 1) * histogram[threshold - 1];
        const uint64_t lightCount = count - darkCount;
        if (darkCount == 0 || lightCount == 0) {
            continue;
        }
        const double darkMean = toDouble(darkTotal) / toDouble(darkCount);
        const double lightMean = toDouble(total - darkTotal) / toDouble(lightCount);
        const double contrast = lightMean - darkMean;
        const double score = toDouble(darkCount) * toDouble(lightCount) * (contrast * contrast);
        if (score > bestScore) {
            bestScore = score;
            bestContrast = contrast;
            best = threshold;
        }
    }
    return bestContrast >= kMinLevelContrast ? best : 0;
}

// Ink 4-connected to the map's outer rows and columns (a scanner's dark
// border, a picture running off the page) is not counted and becomes
// paper. Returns the number of ink cells left.
uint64_t dropBorderInk(CellMap& map, int32_t* stack) {
    const int64_t cellCount = static_cast<int64_t>(map.columns) * map.rows;
    markFromEdges(map.cells, map.columns, map.rows, stack,
                  [](uint8_t cell) { return cell != 0; }, kBorderInk);
    uint64_t ink = 0;
    for (int64_t i = 0; i < cellCount; ++i) {
        if (map.cells[i] == kBorderInk) {
            map.cells[i] = 0;
        }
        ink += map.cells[i] != 0;
    }
    return ink;
}

// Ink counts of vertical strips of `width` columns, row by row: strip s
// holds rows + 2 counts, the first and the last 0 (the kernel's padding).
struct Strips {
    int32_t width;
    int32_t count;
    int32_t rows;
    int32_t* counts;
};

// Every ink cell (x, y) adds 1 to counts[columnBase[x] + y / rowStep].
// Paper is skipped eight cells at a time.
void countStrips(const CellMap& map, const int32_t* columnBase, int32_t rowStep,
                 Strips& strips) {
    std::memset(strips.counts, 0,
                static_cast<size_t>(static_cast<int64_t>(strips.rows + 2) * strips.count) *
                    sizeof(int32_t));
    for (int32_t y = 0; y < map.rows; ++y) {
        const uint8_t* cells = map.cells + static_cast<int64_t>(y) * map.columns;
        int32_t* counts = strips.counts + y / rowStep;
        int32_t x = 0;
        for (; x + 8 <= map.columns; x += 8) {
            uint64_t word;
            std::memcpy(&word, cells + x, sizeof word);
            if (word != 0) {
                for (int32_t k = x; k < x + 8; ++k) {
                    counts[columnBase[k]] += cells[k];
                }
            }
        }
        for (; x < map.columns; ++x) {
            counts[columnBase[x]] += cells[x];
        }
    }
}

// The first and last rows (0-based, without the padding) where any strip
// has ink; first > last when there is none.
struct RowSpan {
    int32_t first;
    int32_t last;
};

RowSpan inkRows(const Strips& strips) {
    RowSpan span{strips.rows, -1};
    const int64_t stride = strips.rows + 2;
    for (int32_t s = 0; s < strips.count; ++s) {
        const int32_t* counts = strips.counts + s * stride + 1;
        for (int32_t y = 0; y < span.first; ++y) {
            if (counts[y] != 0) {
                span.first = y;
                break;
            }
        }
        for (int32_t y = strips.rows - 1; y > span.last; --y) {
            if (counts[y] != 0) {
                span.last = y;
                break;
            }
        }
    }
    return span;
}

// Strip s's shift at `slope` (rows per column), in 1/16 rows, rounded to
// nearest (halves up): -slope times the offset of the strip's center from
// the map's center.
int32_t stripShift(const Strips& strips, int32_t columns, int32_t s, double slope) {
    const int32_t doubledOffset = 2 * s * strips.width + strips.width - columns;
    return truncToInt32(std::floor(slope * doubledOffset * -8.0 + 0.5));
}

// The sweep's measure: the contrast of the row profile when every strip
// moves by its shift, each count spread over the two rows it falls between.
uint64_t sweepContrast(const Strips& strips, int32_t columns, double slope, int32_t margin,
                       int32_t* profile) {
    const int32_t length = strips.rows + 2 * margin + 1;
    std::memset(profile, 0, static_cast<size_t>(length) * sizeof(int32_t));
    const auto addStrip = skewKernels().addStripToProfile;
    const int64_t stride = strips.rows + 2;
    for (int32_t s = 0; s < strips.count; ++s) {
        const int32_t sixteenths = stripShift(strips, columns, s, slope);
        const int32_t whole = sixteenths >> 4;
        addStrip(strips.counts + s * stride, strips.rows, sixteenths - whole * kSkewSubRows,
                 profile + margin + whole);
    }
    return skewKernels().profileContrast(profile, length);
}

// The fine measure: the same contrast averaged over the sixteen ways to
// place the row boundaries between sixteenths of a row, so that no slope
// is favored for lining the strips up with the rows. Over the profile A of
// counts at 1/16 rows (each count at its strip's exact shift), with B = A
// smoothed by a box of 16 and then again by a box of 16 (the spread over
// two rows), it is the sum of (B[m + 16] - B[m])^2 over every m.
uint64_t fineContrast(const Strips& strips, RowSpan span, int32_t columns, double slope,
                      int32_t margin, int32_t* fine) {
    const int32_t rows = span.last - span.first + 1;
    const int64_t length = static_cast<int64_t>(rows + 2 * margin + 4) * kSkewSubRows;
    std::memset(fine, 0, static_cast<size_t>(length) * sizeof(int32_t));
    const int64_t stride = strips.rows + 2;
    for (int32_t s = 0; s < strips.count; ++s) {
        const int32_t* counts = strips.counts + s * stride + 1 + span.first;
        int32_t* column =
            fine + (margin + 1) * kSkewSubRows + stripShift(strips, columns, s, slope);
        for (int32_t y = 0; y < rows; ++y) {
            column[y * kSkewSubRows] += counts[y];
        }
    }
    return skewKernels().smoothedContrast(fine, length);
}

double slopeOf(double angle) { return sine(angle) / cosine(angle); }

// The rows a shear of `slope` moves the farthest strip by, with room to spare.
int32_t marginFor(double slope, int32_t columns, int32_t stripWidth) {
    const double rows = std::fabs(slope) * (static_cast<double>(columns) + stripWidth) * 0.5;
    return rows < static_cast<double>(kMaxWorkingValues) ? truncToInt32(rows) + 3
                                                         : static_cast<int32_t>(kMaxWorkingValues);
}

struct Peak {
    int32_t index;  // the best j of -limit .. limit
    uint64_t value;
};

// The largest of f(j), j = 0, 1, -1, 2, -2, .. limit, -limit: the one
// nearest to 0 wins a tie (positive before negative). values[j + limit]
// keeps every f(j) when values is not null.
template <typename Measure>
Peak searchAround(int32_t limit, Measure measure, uint64_t* values) {
    Peak peak{0, measure(0)};
    if (values) values[limit] = peak.value;
    for (int32_t step = 1; step <= limit; ++step) {
        for (const int32_t j : {step, -step}) {
            const uint64_t value = measure(j);
            if (values) values[j + limit] = value;
            if (value > peak.value) {
                peak = {j, value};
            }
        }
    }
    return peak;
}

// Confidence from the sweep: how far the peak stands above the sweep's
// median, 0 when it is less than kFlatRatio times the median.
constexpr double kFlatRatio = 3.0;
constexpr double kSureRatio = 12.0;

int32_t confidenceOf(uint64_t* values, int32_t count, uint64_t peak) {
    std::nth_element(values, values + count / 2, values + count);
    const double median = toDouble(values[count / 2]);
    const double top = toDouble(peak);
    if (peak == 0 || top < median * kFlatRatio) {
        return 0;
    }
    if (top >= median * kSureRatio) {
        return 1000;
    }
    const double share = (top / median - kFlatRatio) / (kSureRatio - kFlatRatio);
    return std::max(1, truncToInt32(share * 1000.0));
}

struct Estimate {
    double angle;
    int32_t confidence;
};

constexpr int32_t kFineGrid = 2;  // points each side, half a sweep step apart
constexpr int32_t kGoldenSteps = 14;
constexpr double kGoldenShare = 0.6180339887498949;  // (sqrt(5) - 1) / 2

// The search on a map whose ink is marked; `aspect` is a cell's width over
// its height, so a slope in rows per column is tan(angle) * aspect.
// false when memory runs out.
bool estimate(const CellMap& map, double aspect, double range, Workspace& workspace,
              Estimate& result) {
    const int32_t sweepLimit = truncToInt32(std::ceil(range / kSweepStep));  // <= 180
    const double step = range / sweepLimit;
    const int32_t sweepCount = 2 * sweepLimit + 1;
    const double rangeSlope = slopeOf(range) * aspect;
    // The sweep on groups of rows: slopes in groups per column.
    const int32_t rowStep = std::max(1, ceilDivide(map.rows, kSweepRows));
    Strips sweep{kSweepStripWidth, ceilDivide(map.columns, kSweepStripWidth),
                 ceilDivide(map.rows, rowStep), nullptr};
    const int32_t sweepMargin = marginFor(rangeSlope / rowStep, map.columns, kSweepStripWidth);
    const int32_t lift = marginFor(rangeSlope, map.columns, 1);
    const int64_t fineRows = map.rows + 2 * static_cast<int64_t>(lift);
    if (fineRows + 2 > kMaxWorkingValues / ceilDivide(map.columns, kFineStripWidth)) {
        return false;
    }
    Strips fine{kFineStripWidth, ceilDivide(map.columns, kFineStripWidth), map.rows + 2 * lift,
                nullptr};
    const int32_t fineMargin =
        marginFor(slopeOf(2.0 * step) * aspect * 2.0, map.columns, kFineStripWidth);

    int32_t* profile;
    uint64_t* values;
    int32_t* columnBase;
    const int64_t profileLength =
        std::max(sweep.rows + 2 * static_cast<int64_t>(sweepMargin) + 1,
                 (fine.rows + 2 * static_cast<int64_t>(fineMargin) + 4) * kSkewSubRows);
    if (profileLength > kMaxWorkingValues) {
        return false;
    }
    if (!obtain(workspace, static_cast<uint64_t>(sweep.count) * (sweep.rows + 2), sweep.counts) ||
        !obtain(workspace, static_cast<uint64_t>(fine.count) * (fine.rows + 2), fine.counts) ||
        !obtain(workspace, static_cast<uint64_t>(profileLength), profile) ||
        !obtain(workspace, static_cast<uint64_t>(sweepCount), values) ||
        !obtain(workspace, static_cast<uint64_t>(map.columns), columnBase)) {
        return false;
    }
    for (int32_t x = 0; x < map.columns; ++x) {
        columnBase[x] = (x / sweep.width) * (sweep.rows + 2) + 1;
    }
    countStrips(map, columnBase, rowStep, sweep);
    const Peak coarse = searchAround(sweepLimit, [&](int32_t j) {
        return sweepContrast(sweep, map.columns, slopeOf(j * step) * aspect / rowStep,
                             sweepMargin, profile);
    }, values);
    result.confidence = confidenceOf(values, sweepCount, coarse.value);
    if (result.confidence == 0) {
        result.angle = 0.0;
        return true;
    }

    // Take the coarse slope out cell by cell; the fine measure then needs
    // only small shifts of wide strips.
    const double coarseAngle = coarse.index * step;
    const double coarseSlope = slopeOf(coarseAngle) * aspect;
    for (int32_t x = 0; x < map.columns; ++x) {
        const int32_t shift =
            truncToInt32(std::floor(coarseSlope * (2 * x - map.columns + 1) * 0.5 + 0.5));
        columnBase[x] = (x / fine.width) * (fine.rows + 2) + 1 + lift - shift;
    }
    countStrips(map, columnBase, 1, fine);
    const RowSpan span = inkRows(fine);
    const auto measure = [&](double angle) {
        return fineContrast(fine, span, map.columns, slopeOf(angle) * aspect - coarseSlope,
                            fineMargin, profile);
    };
    const double gridStep = step / kFineGrid;
    const Peak grid = searchAround(kFineGrid, [&](int32_t j) {
        return measure(coarseAngle + j * gridStep);
    }, nullptr);
    // Golden-section search for the top within a grid step of the best point.
    double low = coarseAngle + (grid.index - 1) * gridStep;
    double high = coarseAngle + (grid.index + 1) * gridStep;
    double left = high - kGoldenShare * (high - low);
    double right = low + kGoldenShare * (high - low);
    uint64_t leftValue = measure(left);
    uint64_t rightValue = measure(right);
    for (int32_t n = 0; n < kGoldenSteps; ++n) {
        if (leftValue >= rightValue) {
            high = right;
            right = left;
            rightValue = leftValue;
            left = high - kGoldenShare * (high - low);
            leftValue = measure(left);
        } else {
            low = left;
            left = right;
            leftValue = rightValue;
            right = low + kGoldenShare * (high - low);
            rightValue = measure(right);
        }
    }
    result.angle = std::clamp((low + high) * 0.5, -range, range);
    return true;
}

}  // namespace

int32_t measureSkew(const Pixwell* object, float maxAngle, float* angle, int32_t* confidence) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    const Pixwell& image = *object;
    // A window copy cut at the far border leaves a picture 0 wide or 0 high:
    // it has no cells, so nothing line-like, as FindContentBox finds it all
    // border rather than refusing it.
    if (image.pixelCount <= 0 || image.width < 0 || image.height < 0 ||
        !(maxAngle > 0.0f && maxAngle <= kMaxRange)) {
        return E_INVALIDARG;
    }
    Estimate result{0.0, 0};
    const int32_t channels = std::min(image.channelCount, kPlaneCount);
    const Reduction reduction = reductionFor(image.width, image.height);
    CellMap map{image.width / reduction.columns, image.height / reduction.rows, nullptr};
    if (channels >= 1 && map.columns >= 2 && map.rows >= 2) {
        const uint64_t cellCount = static_cast<uint64_t>(map.columns) * map.rows;
        Workspace workspace{{}, 0};
        int32_t* sums;
        int32_t* stack;
        bool obtained = obtain(workspace, cellCount, map.cells) &&
                        obtain(workspace, static_cast<uint64_t>(map.columns) * reduction.columns,
                               sums);
        if (obtained) {
            uint32_t histogram[256] = {};
            sampleLevels(image, channels, reduction, map, sums, histogram);
            const int32_t threshold = inkThreshold(histogram);
            if (threshold > 0) {
                obtained = obtain(workspace, cellCount, stack);
                if (obtained) {
                    weighCells(image, channels, reduction, threshold, map, sums);
                    obtained = dropBorderInk(map, stack) == 0 ||
                               estimate(map, static_cast<double>(reduction.columns) /
                                                 reduction.rows,
                                        static_cast<double>(maxAngle), workspace, result);
                }
            }
        }
        releaseWorkspace(workspace);
        if (!obtained) {
            return E_OUTOFMEMORY;
        }
    }
    if (angle) {
        *angle = static_cast<float>(result.angle);
    }
    if (confidence) {
        *confidence = result.confidence;
    }
    return 0;
}

}  // namespace pixwell
