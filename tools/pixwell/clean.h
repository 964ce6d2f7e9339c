// `pixwell clean`: the document job on every page, with its defaults taken
// from the page (the library's CleanPage), then 1 bit or 8-bit gray.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel.h"
#include "options.h"
#include "picture.h"
#include "raster.h"

namespace pixwell_cli {

struct CleanSettings {
    int32_t borderLevel = -1;           // --border-level: -1 measured, 0 no bed
    int32_t cellSize = -1;              // --cell: -1 from the page size, 0 no flattening
    double range = 0.2617993877991494;  // --range: 15 degrees either way; 0 with --no-deskew
    int32_t minConfidence = 60;         // --min-confidence
    bool gray = false;                  // --gray: 8-bit gray instead of 1 bit
    bool orient = true;                 // turned upright first; --no-orient: not
    bool photo = true;                  // a photo's page warped out; --no-photo: not
    BilevelSettings bilevel;            // the 1-bit rule, clean's own defaults
};

// Clean's 1-bit default: once the light is flat, one threshold for the page
// (Otsu's) keeps strokes whole; the local rule is that threshold on pages
// of ordinary ink and trims the halo only where the ink is faint. The
// adaptive rule, when asked for, gets a window wide enough for the strokes
// of a blurred page.
constexpr int32_t kCleanMethod = PIXWELL_THRESHOLD_LOCAL;
constexpr int32_t kCleanWindow = 61;
constexpr double kCleanStrength = 0.2;

extern const std::vector<OptionSpec> kCleanOptions;

CleanSettings readCleanSettings(const std::string& command,
                                const std::vector<ParsedOption>& options);

// Cleans the picture (it becomes the gray page) and returns the report
// line; with 1 bit, the page's 1-bit rows go into `bilevel`.
std::string applyClean(Picture& picture, const CleanSettings& settings,
                       std::vector<Raster>& bilevel);

}  // namespace pixwell_cli
