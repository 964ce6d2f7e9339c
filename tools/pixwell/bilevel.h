// How `bilevel` (and a `run` chain's --bilevel step) makes 1-bit rows: the
// library's error diffusion, the default, or one of its thresholds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace pixwell_cli {

// The diffusion is the library's own conversion, not one of the threshold
// methods; it takes no parameter.
constexpr int32_t kDiffusion = -1;

struct BilevelSettings {
    int32_t method = kDiffusion;  // or PIXWELL_THRESHOLD_FIXED / _OTSU / _ADAPTIVE
    int32_t threshold = 128;  // the adaptive method's range: 0 is automatic
    int32_t window = 21;
    double strength = 0.5;
};

extern const std::vector<OptionSpec> kBilevelOptions;

// --method diffusion|threshold|otsu|adaptive, --threshold N (threshold
// only), --window N, --strength K and --range N|auto (adaptive only); a value
// that does not belong to the chosen method is refused rather than ignored.
BilevelSettings readBilevelSettings(const std::string& command,
                                    const std::vector<ParsedOption>& options);

// The library's 1-bit block of 8-bit (channels 1) or 24-bit rows, or null
// when it fails. Gray rows are the diffusion's accumulator and change.
uint8_t* bilevelRows(const BilevelSettings& settings, int32_t width, int32_t height,
                     int32_t stride, int32_t channels, uint8_t* rows);

}  // namespace pixwell_cli
