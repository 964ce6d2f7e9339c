// The orientation measure in the tool: the `orient` command, the `--orient`
// step of `run`, and clean's turn upright.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "picture.h"

namespace pixwell_cli {

struct OrientSettings {
    int32_t minConfidence = 500;  // --orient turns only from this confidence on
};

// --min-confidence: the option of run's --orient step.
extern const std::vector<OptionSpec> kOrientOptions;

// Reads --min-confidence (1..1000); other options are left to the caller.
OrientSettings readOrientSettings(const std::string& command,
                                  const std::vector<ParsedOption>& options);

struct OrientMeasure {
    int32_t turn;  // clockwise degrees that make the page upright
    int32_t confidence;
};

OrientMeasure measureOrientation(const Picture& picture);

// "90 confidence 812".
std::string orientText(const OrientMeasure& measure);

// Turns the picture clockwise by a multiple of 90 degrees, exactly: every
// pixel moves, none is interpolated; the resolution's axes swap with it.
void turnQuarters(Picture& picture, int32_t degrees);

// Measures, then turns the page upright when the confidence reaches the
// minimum; returns the step's line.
std::string applyOrient(Picture& picture, const OrientSettings& settings);

}  // namespace pixwell_cli
