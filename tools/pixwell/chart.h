// The demo's test chart, drawn in memory: gradients, fine line gratings, a
// sunburst, small text, a black margin and a tilted rectangle, so that each
// operation of the library has something to show.
#pragma once

#include <cstdint>
#include <vector>

namespace pixwell_cli {

struct Chart {
    int32_t width;
    int32_t height;
    int64_t stride;
    std::vector<uint8_t> bgrRows;  // top row first, blue-green-red
};

// The tilt of the rectangle, clockwise as seen on screen; turning the
// picture by this angle (counter-clockwise) sets it straight.
constexpr double kChartTiltDegrees = 8.0;

Chart drawChart();

}  // namespace pixwell_cli
