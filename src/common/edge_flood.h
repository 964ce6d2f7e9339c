// Marks the cells 4-connected to a grid's outermost rows and columns through
// cells that `reaches` accepts: a scanner's dark border, or a picture cut
// by the edge, seen as one region. `stack` holds columns x rows indices.
#pragma once

#include <cstdint>

namespace pixwell {

template <typename Reaches>
void markFromEdges(uint8_t* cells, int32_t columns, int32_t rows, int32_t* stack,
                   Reaches reaches, uint8_t mark) {
    const int64_t cellCount = static_cast<int64_t>(columns) * rows;
    int64_t depth = 0;
    const auto visit = [&](int64_t index) {
        if (cells[index] != mark && reaches(cells[index])) {
            cells[index] = mark;
            stack[depth++] = static_cast<int32_t>(index);
        }
    };
    for (int32_t x = 0; x < columns; ++x) {
        visit(x);
        visit(static_cast<int64_t>(rows - 1) * columns + x);
    }
    for (int32_t y = 0; y < rows; ++y) {
        visit(static_cast<int64_t>(y) * columns);
        visit(static_cast<int64_t>(y) * columns + columns - 1);
    }
    while (depth > 0) {
        const int64_t index = stack[--depth];
        const int32_t x = static_cast<int32_t>(index % columns);
        if (x > 0) visit(index - 1);
        if (x + 1 < columns) visit(index + 1);
        if (index >= columns) visit(index - columns);
        if (index + columns < cellCount) visit(index + columns);
    }
}

}  // namespace pixwell
