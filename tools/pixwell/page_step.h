// Phone photos of pages in the tool: the `page` command (the quadrilateral
// and its confidence), the `warp` command and run's `--warp` step, and
// clean's photo path.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "picture.h"

namespace pixwell_cli {

struct PageQuad {
    std::array<int32_t, 8> corners;  // x, y clockwise from the top-left
    int32_t confidence;
};

struct WarpSettings {
    // --quad: the corners given; unset, FindPageQuad finds them.
    std::optional<std::array<double, 8>> quad;
    int32_t method = PIXWELL_CUBIC;  // --method
    int32_t fill = 255;              // --fill: beyond the picture's edge
    int32_t minConfidence = 500;     // --min-confidence: a found page warps from here
};

// --quad, --method, --fill and --min-confidence.
extern const std::vector<OptionSpec> kWarpOptions;

WarpSettings readWarpSettings(const std::string& command,
                              const std::vector<ParsedOption>& options);

PageQuad findPageQuad(const Picture& picture);

// "112,80 2901,95 2950,3980 60,3940 confidence 870".
std::string pageQuadText(const PageQuad& quad);

// Warps the given quadrilateral, or the page found when its confidence
// reaches the minimum (otherwise the picture is left as it is), onto an
// upright rectangle; returns the step's line.
std::string applyWarp(Picture& picture, const WarpSettings& settings);

// Clean's first step: when the picture shows a page lying on a table (a
// confident quadrilateral that a scan's bed does not explain: it is not a
// rectangle, or no dark bed borders it), the page is warped out of it,
// 1% in from each side (the blurred edge and the table's shadow stay out),
// white beyond the picture, after the picture is made gray as CleanPage
// makes it (one channel to sample, not three). Returns the line's part ("photo page ...", or
// "no photo page (confidence N)"); `warped` says whether it warped.
std::string applyPhotoPage(Picture& picture, bool& warped);

// The flattening's cells on a photo's warped page: half the scan's (the
// power of two nearest min(width, height) / 80, 4..128), so the light
// follows a shadow's edge and the falloff toward the corners.
int32_t photoCellSize(const Picture& picture);

}  // namespace pixwell_cli

namespace pixwell_cli {

// The commands' help.
extern const char kPageHelp[];
extern const char kWarpHelp[];

}  // namespace pixwell_cli
