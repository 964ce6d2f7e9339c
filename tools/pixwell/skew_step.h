// The skew measure in the tool: the `skew` command, the `--skew` and
// `--deskew` steps of `run`, and `resample --deskew`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "picture.h"

namespace pixwell_cli {

struct SkewSettings {
    double range = 0.2617993877991494;  // 15 degrees, the search range either way
    int32_t minConfidence = 200;        // --deskew turns only from this confidence on
    // The --deskew step's --fill: what the uncovered corners take (0..255);
    // unset is black, or white before a 1-bit ending.
    std::optional<int32_t> fill;
};

// --range and --min-confidence: the options of --skew and --deskew (and of
// resample's --deskew).
extern const std::vector<OptionSpec> kSkewOptions;
// Those and --fill: the options of run's --deskew step.
extern const std::vector<OptionSpec> kDeskewOptions;
// --range alone: the options of the `skew` command and the --skew step.
extern const std::vector<OptionSpec> kSkewRangeOptions;

// Reads --range (an angle above 0, at most 45deg) and --min-confidence
// (0..1000) over `defaults`; other options are left to the caller.
SkewSettings readSkewSettings(const std::string& command,
                              const std::vector<ParsedOption>& options,
                              SkewSettings defaults = {});

struct SkewMeasure {
    float angle;  // radians, Resample's sign
    int32_t confidence;
};

SkewMeasure measureSkew(const Picture& picture, const SkewSettings& settings);

// "2.0132deg confidence 1000": the angle as --angle takes it.
std::string skewText(const SkewMeasure& measure);

// The angle deskewing turns by: the measured one when the confidence reaches
// the settings' minimum and the angle is one Resample turns by (0.001 rad
// or more), else 0 (the picture is left as it is).
float deskewAngle(const SkewMeasure& measure, const SkewSettings& settings);

// Measures, then turns the picture straight around its middle with cubic
// sampling, keeping its size, the uncovered corners taking the settings'
// fill; returns the step's line.
std::string applyDeskew(Picture& picture, const SkewSettings& settings);

}  // namespace pixwell_cli
