// How `bilevel` (and a `run` chain's --bilevel step) makes 1-bit rows: one
// of the library's thresholds, adaptive by default, or its error diffusion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PixwellAPI.h"
#include "options.h"

namespace pixwell_cli {

// The diffusion is the library's own conversion, not one of the threshold
// methods; it takes no parameter.
constexpr int32_t kDiffusion = -1;

// The default reads best: of the methods and settings tried on generated
// text pages (ordinary, dim, unevenly lit, faint, small, blurred; 200 to
// 600 dpi), tesseract read the adaptive threshold with a 61-pixel window,
// strength 0.2 and the automatic range with the fewest errors; a smaller
// window or a larger strength leaves faint and dim strokes thin and broken.
struct BilevelSettings {
    int32_t method = PIXWELL_THRESHOLD_ADAPTIVE;  // or _FIXED, _OTSU, kDiffusion
    int32_t threshold = 0;  // the fixed level (128 by default), or the adaptive range (0 auto)
    int32_t window = 61;
    double strength = 0.2;
};

// --method threshold without --threshold.
constexpr int32_t kDefaultFixedThreshold = 128;

extern const std::vector<OptionSpec> kBilevelOptions;

// --method diffusion|threshold|otsu|adaptive|local, --threshold N (threshold
// only), --window N, --strength K and --range N|auto (adaptive only); a value
// that does not belong to the chosen method is refused rather than ignored.
BilevelSettings readBilevelSettings(const std::string& command,
                                    const std::vector<ParsedOption>& options);

// The library's 1-bit block of 8-bit (channels 1) or 24-bit rows, or null
// when it fails. Gray rows are the diffusion's accumulator and change.
uint8_t* bilevelRows(const BilevelSettings& settings, int32_t width, int32_t height,
                     int32_t stride, int32_t channels, uint8_t* rows);

}  // namespace pixwell_cli
