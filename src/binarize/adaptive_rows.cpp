#include "binarize/adaptive_rows.h"

#include <cstddef>

#include "binarize/binarize.h"
#include "common/alloc.h"
#include "common/dispatch.h"
#include "convert/host_block.h"

namespace pixwell {
namespace {

// The working rows of one call, released together.
struct AdaptiveBuffers {
    uint32_t* columnSums = nullptr;
    uint32_t* columnSquares = nullptr;
    uint32_t* sums = nullptr;
    uint32_t* squares = nullptr;
    int32_t* columns = nullptr;

    bool obtain(int32_t width) {
        const size_t bytes = static_cast<size_t>(width) * 4;
        columnSums = static_cast<uint32_t*>(allocateBytes(bytes));
        columnSquares = columnSums ? static_cast<uint32_t*>(allocateBytes(bytes)) : nullptr;
        sums = columnSquares ? static_cast<uint32_t*>(allocateBytes(bytes)) : nullptr;
        squares = sums ? static_cast<uint32_t*>(allocateBytes(bytes)) : nullptr;
        columns = squares ? static_cast<int32_t*>(allocateBytes(bytes)) : nullptr;
        return columns != nullptr;
    }
    ~AdaptiveBuffers() {
        releaseBytes(columnSums);
        releaseBytes(columnSquares);
        releaseBytes(sums);
        releaseBytes(squares);
        releaseBytes(columns);
    }
};

int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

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

void windowRowSums(const uint32_t* columns, int32_t width, int32_t half, uint32_t* out) {
    uint32_t running = 0;
    for (int32_t x = 0; x <= smaller(half, width - 1); ++x) {
        running += columns[x];
    }
    // Window of x is [x - half, x + half]; step to x + 1 by adding column
    // x + half + 1 and taking off column x - half.
    for (int32_t x = 0; x < width; ++x) {
        out[x] = running;
        if (x + half + 1 < width) {
            running += columns[x + half + 1];
        }
        if (x - half >= 0) {
            running -= columns[x - half];
        }
    }
}

uint8_t* binarizeAdaptive(int32_t width, int32_t height, int64_t rowStride, const uint8_t* rows,
                          int32_t window, double strength, uint64_t bitRowStride) {
    AdaptiveBuffers buffers;
    if (!buffers.obtain(width)) {
        return nullptr;
    }
    uint8_t* block = allocateHostRows(bitRowStride, height);
    if (block == nullptr) {
        return nullptr;
    }
    const int32_t half = window / 2;
    for (int32_t x = 0; x < width; ++x) {
        buffers.columns[x] = smaller(x + half, width - 1) - larger(x - half, 0) + 1;
        buffers.columnSums[x] = 0;
        buffers.columnSquares[x] = 0;
    }
    // Rows 0 .. half start the window of row 0. Row pointers only ever step
    // to rows that exist (see grayRows).
    const uint8_t* entering = rows;
    for (int32_t y = 0; y <= smaller(half, height - 1); ++y) {
        if (y > 0) {
            entering += rowStride;
        }
        rowKernels().updateColumns(entering, nullptr, width, buffers.columnSums, buffers.columnSquares);
    }
    const uint8_t* leaving = rows;
    const uint8_t* row = rows;
    uint8_t* bitRow = block;
    const auto decideRow = rowKernels().adaptiveRow;
    const auto moveColumns = rowKernels().updateColumns;
    AdaptiveRow pass{nullptr, buffers.sums, buffers.squares, buffers.columns, 0, width,
                     strength, 1.0 - strength};
    for (int32_t y = 0; y < height; ++y) {
        if (y > 0) {
            row += rowStride;
            bitRow += static_cast<size_t>(bitRowStride);  // the block fits in 32 bits
            // Window of y is rows y - half .. y + half that exist.
            const uint8_t* in = nullptr;
            const uint8_t* out = nullptr;
            if (y + half < height) {
                entering += rowStride;
                in = entering;
            }
            if (y - half - 1 >= 0) {
                // Row y - half, next to leave, exists.
                out = leaving;
                leaving += rowStride;
            }
            if (in != nullptr || out != nullptr) {
                moveColumns(in, out, width, buffers.columnSums,
                                           buffers.columnSquares);
            }
        }
        windowRowSums(buffers.columnSums, width, half, buffers.sums);
        windowRowSums(buffers.columnSquares, width, half, buffers.squares);
        pass.row = row;
        pass.rows = smaller(y + half, height - 1) - larger(y - half, 0) + 1;
        decideRow(pass, bitRow);
    }
    return block;
}

}  // namespace pixwell
