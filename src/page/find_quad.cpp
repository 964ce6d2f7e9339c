// The page's quadrilateral in a photo, found on a reduced copy: the light
// region that stands out of the table by Otsu's threshold, its holes (the
// ink) filled, its four sides fitted as lines through the threshold's
// crossings, and the corners where the lines meet. Integers up to the
// line fits, which are double steps in a fixed order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/alloc.h"
#include "common/edge_flood.h"
#include "common/numeric.h"
#include "page/page.h"

namespace pixwell {
namespace {

// The reduced copy's longer side: cells of a few pixels on a phone's
// picture, so the corners land within a pixel or two of a cell.
constexpr int32_t kReducedSide = 640;
// Fewer cells than this either way hold no page to speak of.
constexpr int32_t kMinCells = 32;
// Side points come from the middle of each side: the corners round off.
constexpr int32_t kSideInsetShare = 10;  // percent of the side at each end
// Residual limits of the two refits, in 1/16 cell.
constexpr int32_t kFirstLimit = 48;
constexpr int32_t kFinalLimit = 24;
constexpr int32_t kMinSidePoints = 8;

// A cell the page may grow into is at least kFlatShare / 20 of the
// largest level within kFlatRadius cells: paper under a soft shadow is,
// the table beside the page's sharp edge is not.
constexpr int32_t kFlatRadius = 2;
constexpr int32_t kFlatShare = 17;

constexpr uint8_t kLight = 1;
constexpr uint8_t kPage = 2;
constexpr uint8_t kOutside = 3;

struct Reduced {
    int32_t size;  // pixels per cell side
    int32_t columns;
    int32_t rows;
    uint8_t* levels;
};

template <typename Sample>
void reduce(const Pixwell& image, int32_t channels, Reduced& grid, uint32_t* columnSums) {
    const uint32_t divisor = uint32_t(grid.size) * uint32_t(grid.size) * uint32_t(channels);
    for (int32_t row = 0; row < grid.rows; ++row) {
        std::memset(columnSums, 0, size_t(grid.columns) * sizeof(uint32_t));
        for (int32_t channel = 0; channel < channels; ++channel) {
            const Sample* const plane = planeOf<Sample>(image, channel);
            for (int32_t dy = 0; dy < grid.size; ++dy) {
                const Sample* const line =
                    plane + (int64_t{row} * grid.size + dy) * image.width;
                const Sample* cell = line;
                for (int32_t column = 0; column < grid.columns; ++column, cell += grid.size) {
                    uint32_t sum = 0;
                    for (int32_t dx = 0; dx < grid.size; ++dx) {
                        sum += uint32_t(std::clamp<int32_t>(cell[dx], 0, 255));
                    }
                    columnSums[column] += sum;
                }
            }
        }
        uint8_t* const out = grid.levels + int64_t{row} * grid.columns;
        for (int32_t column = 0; column < grid.columns; ++column) {
            out[column] = uint8_t(columnSums[column] / divisor);
        }
    }
}

struct Split {
    int32_t threshold;  // light is above it
    int32_t darkMean;
    int32_t lightMean;
};

// Otsu's threshold of the levels: the t that maximises w0 w1 (m0 - m1)^2,
// the first of equal ones, in 64-bit integers scaled to avoid division.
Split otsu(const uint8_t* levels, int64_t count) {
    int64_t histogram[256] = {};
    for (int64_t i = 0; i < count; ++i) ++histogram[levels[i]];
    int64_t total = 0;
    for (int32_t v = 0; v < 256; ++v) total += histogram[v] * v;
    int64_t below = 0;
    int64_t belowSum = 0;
    double best = -1.0;
    Split split{0, 0, 0};
    for (int32_t t = 0; t < 255; ++t) {
        below += histogram[t];
        belowSum += histogram[t] * t;
        const int64_t above = count - below;
        if (below == 0 || above == 0) continue;
        // (m0 - m1) w0 w1 = sum0 w1 - sum1 w0, exact in 64 bits.
        const double difference = double(belowSum * above - (total - belowSum) * below);
        const double score = difference * difference / (double(below) * double(above));
        if (score > best) {
            best = score;
            split = {t, int32_t(belowSum / below), int32_t((total - belowSum) / above)};
        }
    }
    return split;
}

// A 5 x 5 opening of the light mark (minimum, then maximum, clipped to the
// grid): table grain and thin bridges to light spots go, the page stays.
void openLight(uint8_t* mask, uint8_t* scratch, int32_t columns, int32_t rows) {
    constexpr int32_t kRadius = 2;
    const auto pass = [&](const uint8_t* in, uint8_t* out, bool rowsPass, bool keepAll) {
        for (int32_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < columns; ++x) {
                uint8_t value = keepAll ? 1 : 0;
                for (int32_t d = -kRadius; d <= kRadius; ++d) {
                    const int32_t nx = rowsPass ? x + d : x;
                    const int32_t ny = rowsPass ? y : y + d;
                    if (nx < 0 || ny < 0 || nx >= columns || ny >= rows) continue;
                    const uint8_t v = in[int64_t{ny} * columns + nx];
                    value = keepAll ? uint8_t(value & v) : uint8_t(value | v);
                }
                out[int64_t{y} * columns + x] = value;
            }
        }
    };
    pass(mask, scratch, true, true);
    pass(scratch, mask, false, true);
    pass(mask, scratch, true, false);
    pass(scratch, mask, false, false);
}

// Marks the largest 4-connected light region kPage (the first of equal
// ones in row order); returns its size.
int64_t markLargestRegion(uint8_t* mask, int32_t columns, int32_t rows, int32_t* stack,
                          int32_t* labels) {
    const int64_t count = int64_t{columns} * rows;
    std::fill(labels, labels + count, 0);
    int32_t label = 0;
    int32_t bestLabel = 0;
    int64_t bestSize = 0;
    for (int64_t start = 0; start < count; ++start) {
        if (mask[start] != kLight || labels[start] != 0) continue;
        ++label;
        int64_t depth = 0;
        int64_t size = 0;
        labels[start] = label;
        stack[depth++] = int32_t(start);
        while (depth > 0) {
            const int64_t index = stack[--depth];
            ++size;
            const int32_t x = int32_t(index % columns);
            const int64_t neighbors[4] = {x > 0 ? index - 1 : -1,
                                          x + 1 < columns ? index + 1 : -1,
                                          index >= columns ? index - columns : -1,
                                          index + columns < count ? index + columns : -1};
            for (const int64_t next : neighbors) {
                if (next >= 0 && mask[next] == kLight && labels[next] == 0) {
                    labels[next] = label;
                    stack[depth++] = int32_t(next);
                }
            }
        }
        if (size > bestSize) {
            bestSize = size;
            bestLabel = label;
        }
    }
    for (int64_t i = 0; i < count; ++i) mask[i] = labels[i] == bestLabel && bestSize > 0 ? kPage : 0;
    return bestSize;
}

// Marks kLight the cells whose level is at least kFlatShare / 20 of the
// largest within kFlatRadius cells (rows, then columns, clipped).
void markFlat(const uint8_t* levels, int32_t columns, int32_t rows, uint8_t* across,
              uint8_t* flat) {
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            uint8_t largest = 0;
            for (int32_t d = std::max(0, x - kFlatRadius); d <= std::min(columns - 1, x + kFlatRadius);
                 ++d) {
                largest = std::max(largest, levels[int64_t{y} * columns + d]);
            }
            across[int64_t{y} * columns + x] = largest;
        }
    }
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            uint8_t largest = 0;
            for (int32_t d = std::max(0, y - kFlatRadius); d <= std::min(rows - 1, y + kFlatRadius);
                 ++d) {
                largest = std::max(largest, across[int64_t{d} * columns + x]);
            }
            const int64_t i = int64_t{y} * columns + x;
            flat[i] = int32_t(levels[i]) * 20 >= int32_t(largest) * kFlatShare ? kLight : 0;
        }
    }
}

// Grows the kPage region into the kLight cells of `flat`, 4-connected.
void growRegion(uint8_t* mask, const uint8_t* flat, int32_t columns, int32_t rows,
                int32_t* stack) {
    const int64_t count = int64_t{columns} * rows;
    int64_t depth = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (mask[i] == kPage) stack[depth++] = int32_t(i);
    }
    while (depth > 0) {
        const int64_t index = stack[--depth];
        const int32_t x = int32_t(index % columns);
        const int64_t neighbors[4] = {x > 0 ? index - 1 : -1, x + 1 < columns ? index + 1 : -1,
                                      index >= columns ? index - columns : -1,
                                      index + columns < count ? index + columns : -1};
        for (const int64_t next : neighbors) {
            if (next >= 0 && mask[next] != kPage && flat[next] == kLight) {
                mask[next] = kPage;
                stack[depth++] = int32_t(next);
            }
        }
    }
}

struct Point {
    double along;   // x for the top and bottom sides, y for the others
    double across;  // the edge's position the other way
};

struct Line {
    double slope;   // across = slope along + offset
    double offset;
};

// Least squares, then twice again without the points farther than the
// limits (in 1/16 cell); false with fewer than kMinSidePoints left.
bool fitSide(const Point* points, int32_t count, Line& line, int32_t& inliers) {
    const auto fit = [&](double limit, bool first) {
        double n = 0.0, sa = 0.0, sc = 0.0, saa = 0.0, sac = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            const Point& p = points[i];
            if (!first && std::fabs(p.across - (line.slope * p.along + line.offset)) > limit) {
                continue;
            }
            n += 1.0;
            sa += p.along;
            sc += p.across;
            saa += p.along * p.along;
            sac += p.along * p.across;
        }
        const double denominator = n * saa - sa * sa;
        if (n < double(kMinSidePoints) || !(denominator > 0.0)) return false;
        line.slope = (n * sac - sa * sc) / denominator;
        line.offset = (sc - line.slope * sa) / n;
        return true;
    };
    if (!fit(0.0, true) || !fit(kFirstLimit / 16.0, false) || !fit(kFinalLimit / 16.0, false)) {
        return false;
    }
    inliers = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Point& p = points[i];
        if (std::fabs(p.across - (line.slope * p.along + line.offset)) <= kFinalLimit / 16.0) {
            ++inliers;
        }
    }
    return true;
}

// Where the levels of three cells across the edge (outer on the table,
// edge the first page cell, inner the next) cross halfway between outer
// and inner, in cells from the outer cell's center toward the inner one's
// (0..2); 1.5 without contrast. Halfway between the two sides' own levels
// keeps the edge where it is under falloff and shadow, where one threshold
// for the picture would move it.
double crossing(int32_t outer, int32_t edge, int32_t inner) {
    if (inner <= outer) return 1.5;
    const double half = (double(outer) + double(inner)) / 2.0;
    if (double(edge) >= half) {
        return std::clamp((half - double(outer)) / double(edge - outer), 0.0, 1.0);
    }
    return 1.0 + std::clamp((half - double(edge)) / double(inner - edge), 0.0, 1.0);
}

struct Corner {
    int32_t x, y;
};

// The region's extreme cells toward the picture's corners.
void extremeCells(const uint8_t* mask, int32_t columns, int32_t rows, Corner* corners) {
    int32_t best[4] = {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX};
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            if (mask[int64_t{y} * columns + x] != kPage) continue;
            if (x + y < best[0]) best[0] = x + y, corners[0] = {x, y};
            if (x - y > best[1]) best[1] = x - y, corners[1] = {x, y};
            if (x + y > best[2]) best[2] = x + y, corners[2] = {x, y};
            if (x - y < best[3]) best[3] = x - y, corners[3] = {x, y};
        }
    }
}

struct SideFit {
    Line line;
    int32_t candidates;  // cells of the side's middle looked at
    int32_t inliers;
};

// Side k (0 top, 1 right, 2 bottom, 3 left) between the extreme cells
// `from` and `to`: per column (top, bottom) or row (left, right) of the
// middle part, the first page cell from the outside, unless it lies on the
// grid's edge; where the levels cross around it.
bool fitRegionSide(const Reduced& grid, const uint8_t* mask, int32_t side,
                   Corner from, Corner to, Point* points, SideFit& result) {
    const bool horizontal = side == 0 || side == 2;
    int32_t first = horizontal ? std::min(from.x, to.x) : std::min(from.y, to.y);
    int32_t last = horizontal ? std::max(from.x, to.x) : std::max(from.y, to.y);
    const int32_t inset = (last - first) * kSideInsetShare / 100;
    first += inset;
    last -= inset;
    const int32_t across = horizontal ? grid.rows : grid.columns;
    const bool fromEnd = side == 1 || side == 2;
    int32_t count = 0;
    result.candidates = 0;
    for (int32_t a = first; a <= last; ++a) {
        ++result.candidates;
        const auto cellAt = [&](int32_t c) {
            return horizontal ? int64_t{c} * grid.columns + a : int64_t{a} * grid.columns + c;
        };
        int32_t c = fromEnd ? across - 1 : 0;
        const int32_t step = fromEnd ? -1 : 1;
        while (c >= 0 && c < across && mask[cellAt(c)] != kPage) c += step;
        if (c < 0 || c >= across || c == 0 || c == across - 1) continue;
        // The cells on either side lie inside the grid: c is not on its edge.
        const int32_t outer = grid.levels[cellAt(c - step)];
        const int32_t edge = grid.levels[cellAt(c)];
        const int32_t inner = grid.levels[cellAt(c + step)];
        const double position = double(c - step) + double(step) * crossing(outer, edge, inner);
        points[count++] = {double(a), position};
    }
    return fitSide(points, count, result.line, result.inliers);
}

// Where a top or bottom line (y on x) and a left or right one (x on y)
// meet, in cell coordinates.
bool meet(const Line& horizontalLine, const Line& verticalLine, double& x, double& y) {
    // y = m x + q and x = n y + r: x = n (m x + q) + r.
    const double denominator = 1.0 - verticalLine.slope * horizontalLine.slope;
    if (!(std::fabs(denominator) > 1e-9)) return false;
    x = (verticalLine.slope * horizontalLine.offset + verticalLine.offset) / denominator;
    y = horizontalLine.slope * x + horizontalLine.offset;
    return std::isfinite(x) && std::isfinite(y);
}

// 0 at or below `low`, 1000 at or above `high`, linear between.
int32_t ramp(double value, double low, double high) {
    if (!(value > low)) return 0;
    if (value >= high) return 1000;
    return truncToInt32((value - low) * 1000.0 / (high - low));
}

struct Found {
    double x[4];
    double y[4];
    int32_t confidence;
};

// Twice the signed area of the quadrilateral (positive when clockwise on
// the screen, y down), and whether it turns the same way at every corner.
bool convexClockwise(const Found& quad, double& doubleArea) {
    doubleArea = 0.0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t n = (k + 1) % 4;
        const int32_t m = (k + 2) % 4;
        const double cross = (quad.x[n] - quad.x[k]) * (quad.y[m] - quad.y[n]) -
                             (quad.y[n] - quad.y[k]) * (quad.x[m] - quad.x[n]);
        if (!(cross > 0.0)) return false;
        doubleArea += quad.x[k] * quad.y[n] - quad.x[n] * quad.y[k];
    }
    return doubleArea > 0.0;
}

void findOnGrid(const Reduced& grid, uint8_t* mask, uint8_t* scratch, int32_t* stack,
                int32_t* labels, Point* points, Found& found) {
    const int64_t count = int64_t{grid.columns} * grid.rows;
    const Split split = otsu(grid.levels, count);
    for (int64_t i = 0; i < count; ++i) mask[i] = grid.levels[i] > split.threshold ? kLight : 0;
    openLight(mask, scratch, grid.columns, grid.rows);
    if (markLargestRegion(mask, grid.columns, grid.rows, stack, labels) == 0) return;
    // Paper in a shadow joins the lit paper; the labels serve as scratch.
    uint8_t* const flat = reinterpret_cast<uint8_t*>(labels);
    markFlat(grid.levels, grid.columns, grid.rows, scratch, flat);
    openLight(flat, scratch, grid.columns, grid.rows);
    growRegion(mask, flat, grid.columns, grid.rows, stack);
    // The ink and anything else inside the page: all that the grid's edge
    // cannot reach without crossing the page.
    markFromEdges(mask, grid.columns, grid.rows, stack,
                  [](uint8_t cell) { return cell != kPage; }, kOutside);
    int64_t area = 0;
    for (int64_t i = 0; i < count; ++i) {
        mask[i] = mask[i] == kOutside ? 0 : kPage;
        area += mask[i] == kPage;
    }
    int64_t edgeCells = 0;
    int64_t edgePage = 0;
    for (int32_t y = 0; y < grid.rows; ++y) {
        for (int32_t x = 0; x < grid.columns; ++x) {
            if (x != 0 && y != 0 && x != grid.columns - 1 && y != grid.rows - 1) continue;
            ++edgeCells;
            edgePage += mask[int64_t{y} * grid.columns + x] == kPage;
        }
    }
    Corner extremes[4] = {};
    extremeCells(mask, grid.columns, grid.rows, extremes);
    SideFit sides[4];
    for (int32_t side = 0; side < 4; ++side) {
        if (!fitRegionSide(grid, mask, side, extremes[side],
                           extremes[(side + 1) % 4], points, sides[side])) {
            return;
        }
    }
    // Corner k lies on side k - 1 and side k.
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t before = (k + 3) % 4;
        const Line& horizontal = (k % 2 == 0) ? sides[k].line : sides[before].line;
        const Line& vertical = (k % 2 == 0) ? sides[before].line : sides[k].line;
        if (!meet(horizontal, vertical, found.x[k], found.y[k])) return;
    }
    double doubleArea = 0.0;
    if (!convexClockwise(found, doubleArea)) return;
    int32_t candidates = 0;
    int32_t inliers = 0;
    for (const SideFit& side : sides) {
        candidates += side.candidates;
        inliers += side.inliers;
    }
    const double cells = double(count);
    const double quadArea = doubleArea / 2.0;
    const int32_t scores[5] = {
        // The sides are straight lines...
        ramp(double(inliers) / double(candidates), 0.6, 0.9),
        // ...the page stands out of the table...
        ramp(double(split.lightMean - split.darkMean), 16.0, 48.0),
        // ...the table shows at the picture's edge (a scan's page fills it)...
        1000 - ramp(double(edgePage) / double(edgeCells), 0.05, 0.3),
        // ...the region is the quadrilateral...
        1000 - ramp(std::fabs(double(area) / quadArea - 1.0), 0.02, 0.1),
        // ...and the page is neither a speck nor the whole picture.
        std::min(ramp(quadArea / cells, 0.03, 0.08), 1000 - ramp(quadArea / cells, 0.9, 0.98)),
    };
    found.confidence = *std::min_element(scores, scores + 5);
}

}  // namespace

int32_t findPageQuad(const Pixwell* image, int32_t* corners, int32_t* confidence) {
    if (image == nullptr || image->pixelCount == 0 || image->width <= 0 || image->height <= 0) {
        return E_INVALIDARG;
    }
    const int32_t width = image->width;
    const int32_t height = image->height;
    // Nothing found: the picture's own corners.
    int32_t result[8] = {0, 0, width - 1, 0, width - 1, height - 1, 0, height - 1};
    int32_t score = 0;
    const int32_t channels = std::clamp(image->channelCount, 0, kPlaneCount);
    const int32_t longer = std::max(width, height);
    Reduced grid{std::max(1, (longer + kReducedSide - 1) / kReducedSide), 0, 0, nullptr};
    grid.columns = width / grid.size;
    grid.rows = height / grid.size;
    if (channels > 0 && grid.columns >= kMinCells && grid.rows >= kMinCells) {
        const int64_t count = int64_t{grid.columns} * grid.rows;
        const int32_t longest = std::max(grid.columns, grid.rows);
        grid.levels = static_cast<uint8_t*>(allocateBytes(size_t(count)));
        uint8_t* const mask = static_cast<uint8_t*>(allocateBytes(size_t(count) * 2));
        int32_t* const stack = allocateValues(uint64_t(count) * 2);
        uint32_t* const columnSums =
            reinterpret_cast<uint32_t*>(allocateValues(uint64_t(grid.columns)));
        Point* const points =
            static_cast<Point*>(allocateBytes(size_t(longest) * sizeof(Point)));
        if (grid.levels == nullptr || mask == nullptr || stack == nullptr ||
            columnSums == nullptr || points == nullptr) {
            releaseBytes(grid.levels);
            releaseBytes(mask);
            releaseBytes(stack);
            releaseBytes(columnSums);
            releaseBytes(points);
            return E_OUTOFMEMORY;
        }
        visitSampleType(*image, [&](auto sample) {
            reduce<decltype(sample)>(*image, channels, grid, columnSums);
        });
        Found found{{}, {}, 0};
        findOnGrid(grid, mask, mask + count, stack, stack + count, points, found);
        if (found.confidence > 0) {
            score = found.confidence;
            // Cell c covers pixels c s .. c s + s - 1, its center (c + 0.5) s - 0.5,
            // rounded half up.
            const double size = grid.size;
            for (int32_t k = 0; k < 4; ++k) {
                result[2 * k] = truncToInt32(std::floor((found.x[k] + 0.5) * size));
                result[2 * k + 1] = truncToInt32(std::floor((found.y[k] + 0.5) * size));
            }
        }
        releaseBytes(grid.levels);
        releaseBytes(mask);
        releaseBytes(stack);
        releaseBytes(columnSums);
        releaseBytes(points);
    }
    if (corners != nullptr) std::copy(result, result + 8, corners);
    if (confidence != nullptr) *confidence = score;
    return 0;
}

}  // namespace pixwell
