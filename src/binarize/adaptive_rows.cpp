#include "binarize/adaptive_rows.h"

#include <cmath>
#include <cstddef>

#include "binarize/binarize.h"
#include "binarize/kernels.h"
#include "common/alloc.h"
#include "convert/host_block.h"

namespace pixwell {
namespace {

// The working rows of one call, released together. Released by hand, not by
// a destructor: a cleanup path around the kernel calls would bring the C++
// runtime's unwinder (and its x87 formatting code) into the Windows DLL.
struct AdaptiveBuffers {
    uint32_t* columnSums = nullptr;
    uint32_t* columnSquares = nullptr;
    uint32_t* sums = nullptr;
    uint32_t* squares = nullptr;
    int32_t* columns = nullptr;

    // allocateValues refuses a byte count past size_t: a row of 2^30 pixels
    // and more would wrap it in a 32-bit process.
    bool obtain(int32_t width) {
        const uint64_t count = static_cast<uint64_t>(width);
        columnSums = reinterpret_cast<uint32_t*>(allocateValues(count));
        columnSquares = columnSums ? reinterpret_cast<uint32_t*>(allocateValues(count)) : nullptr;
        sums = columnSquares ? reinterpret_cast<uint32_t*>(allocateValues(count)) : nullptr;
        squares = sums ? reinterpret_cast<uint32_t*>(allocateValues(count)) : nullptr;
        columns = squares ? allocateValues(count) : nullptr;
        return columns != nullptr;
    }
    void release() {
        releaseBytes(columnSums);
        releaseBytes(columnSquares);
        releaseBytes(sums);
        releaseBytes(squares);
        releaseBytes(columns);
    }
};

int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

// The last of the positions at - half .. at + half that lie in 0 .. count - 1,
// without forming at + half past 2^31 - 1.
int32_t lastWithin(int32_t at, int32_t half, int32_t count) {
    return at < count - half ? at + half : count - 1;
}

}  // namespace

void updateColumns(const uint8_t* entering, const uint8_t* leaving, int32_t width,
                   uint32_t* sums, uint32_t* squares) {
    // The sums stay within 32 bits (255 rows of 255^2 at most), so the
    // unsigned steps never wrap in the end result.
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t in = entering != nullptr ? entering[x] : 0u;
        const uint32_t out = leaving != nullptr ? leaving[x] : 0u;
        sums[x] = sums[x] + in - out;
        squares[x] = squares[x] + in * in - out * out;
    }
}

void windowRowSums(const WindowSums& row) {
    const uint32_t* sums = row.sums;
    const uint32_t* squares = row.squares;
    const int32_t width = row.width;
    const int32_t half = row.half;
    uint32_t* windowSums = row.windowSums;
    uint32_t* windowSquares = row.windowSquares;
    // The window of x is columns x - half .. x + half; the step to x + 1 adds
    // column x + half + 1 when it exists and takes off column x - half when
    // it exists. The two running sums are independent chains, kept in one
    // loop; unsigned steps may wrap on the way but end on the true sums.
    uint32_t sum = 0;
    uint32_t square = 0;
    for (int32_t x = 0; x <= smaller(half, width - 1); ++x) {
        sum += sums[x];
        square += squares[x];
    }
    const int32_t firstLeaving = half;               // x - half >= 0 from here
    const int32_t lastEntering = width - half - 1;   // x + half + 1 < width below this
    int32_t x = 0;
    if (firstLeaving < lastEntering) {
        for (; x < firstLeaving; ++x) {
            windowSums[x] = sum;
            windowSquares[x] = square;
            sum += sums[x + half + 1];
            square += squares[x + half + 1];
        }
        for (; x < lastEntering; ++x) {
            windowSums[x] = sum;
            windowSquares[x] = square;
            sum += sums[x + half + 1] - sums[x - half];
            square += squares[x + half + 1] - squares[x - half];
        }
    }
    for (; x < width; ++x) {
        windowSums[x] = sum;
        windowSquares[x] = square;
        if (x < lastEntering) {
            sum += sums[x + half + 1];
            square += squares[x + half + 1];
        }
        if (x >= firstLeaving) {
            sum -= sums[x - half];
            square -= squares[x - half];
        }
    }
}

namespace {

// Runs `visit(y, pass)` for every row y, or every `rowStep`-th from row 0,
// with the row's window sums in pass.
template <typename Visit>
void forEachWindowRow(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                      int32_t half, int32_t rowStep, AdaptiveBuffers& buffers, AdaptiveRow& pass,
                      Visit visit) {
    for (int32_t x = 0; x < width; ++x) {
        buffers.columnSums[x] = 0;
        buffers.columnSquares[x] = 0;
    }
    const auto moveColumns = binarizeKernels().updateColumns;
    const auto rowSums = binarizeKernels().windowRowSums;
    // Rows 0 .. half start the window of row 0. Row pointers only ever step
    // to rows that exist (see grayRows).
    const uint8_t* entering = rows;
    for (int32_t y = 0; y <= smaller(half, height - 1); ++y) {
        if (y > 0) {
            entering += rowStride;
        }
        moveColumns(entering, nullptr, width, buffers.columnSums, buffers.columnSquares);
    }
    const uint8_t* leaving = rows;
    const uint8_t* row = rows;
    for (int32_t y = 0; y < height; ++y) {
        if (y > 0) {
            row += rowStride;
            // The window of y is rows y - half .. y + half that exist.
            const uint8_t* in = nullptr;
            const uint8_t* out = nullptr;
            if (y < height - half) {
                entering += rowStride;
                in = entering;
            }
            if (y - half - 1 >= 0) {
                // Row y - half, next to leave, exists.
                out = leaving;
                leaving += rowStride;
            }
            if (in != nullptr || out != nullptr) {
                moveColumns(in, out, width, buffers.columnSums, buffers.columnSquares);
            }
        }
        if (y % rowStep != 0) {
            continue;
        }
        rowSums({buffers.columnSums, buffers.columnSquares, width, half, buffers.sums,
                 buffers.squares});
        pass.row = row;
        pass.rows = lastWithin(y, half, height) - larger(y - half, 0) + 1;
        visit(y, pass);
    }
}

}  // namespace

uint8_t* binarizeAdaptive(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                          int32_t window, double strength, int32_t range,
                          uint64_t bitRowStride) {
    AdaptiveBuffers buffers;
    uint8_t* block = buffers.obtain(width) ? allocateHostRows(bitRowStride, height) : nullptr;
    if (block == nullptr) {
        buffers.release();
        return nullptr;
    }
    const int32_t half = window / 2;
    for (int32_t x = 0; x < width; ++x) {
        buffers.columns[x] = lastWithin(x, half, width) - larger(x - half, 0) + 1;
    }
    AdaptiveRow pass{nullptr, buffers.sums, buffers.squares, buffers.columns, 0, width,
                     static_cast<double>(range), strength, 1.0 - strength};
    if (range == 0) {
        // The automatic range: the largest deviation of the windows on every
        // fourth row, in a first pass over the same sums (a window spans
        // three rows at least, so few edges fall between the rows looked at).
        const auto rowVariance = binarizeKernels().maxVarianceRow;
        double largest = 0.0;
        forEachWindowRow(width, height, rowStride, rows, half, kAutomaticRangeRowStep, buffers,
                         pass, [&](int32_t, const AdaptiveRow& sums) {
                             const double value = rowVariance(sums);
                             largest = value > largest ? value : largest;
                         });
        const double deviation = std::sqrt(largest);
        pass.range = deviation > kSmallestAutomaticRange ? deviation : kSmallestAutomaticRange;
    }
    const auto decideRow = binarizeKernels().adaptiveRow;
    uint8_t* bitRow = block;
    forEachWindowRow(width, height, rowStride, rows, half, 1, buffers, pass,
                     [&](int32_t y, const AdaptiveRow& sums) {
                         if (y > 0) {
                             bitRow += static_cast<size_t>(bitRowStride);  // fits in 32 bits
                         }
                         decideRow(sums, bitRow);
                     });
    buffers.release();
    return block;
}

}  // namespace pixwell
