// Running a command over its files: one input to one output, or many
// inputs into an output folder, on --jobs workers of its own. Every file
// succeeds or fails on its own, with one line for each failure; the exit
// status says whether all succeeded.
#pragma once

#include <string>
#include <vector>

#include <optional>

#include "clean.h"
#include "options.h"
#include "steps.h"

namespace pixwell_cli {

struct BatchOptions {
    bool force = false;
    int jobs = 1;
    std::string format;  // --format, "" to follow each output's name
    bool autoOrient = true;  // false with --no-auto-orient: pages as stored
    bool recursive = false;  // --recursive: folder inputs give the files under them
    bool dryRun = false;     // --dry-run: say what would be written, write nothing
    bool quiet = false;      // --quiet: no report lines, errors still printed
    std::string record;      // --report FILE: one JSON line per page
    bool lossless = false;   // --lossless: gray and color PDF pages deflated, not JPEG
};

// What a command does to each file: a chain of steps (`run`), or the one
// step of a single command.
struct Plan {
    std::string command;
    bool chained = false;
    BatchOptions batch;
    std::vector<Step> steps;
    // `clean`: the document job in place of the steps.
    std::optional<CleanSettings> clean;
};

// The options every file command takes besides its own.
std::vector<OptionSpec> withBatchOptions(std::vector<OptionSpec> options);

// Takes those options out of `parsed` (the rest belong to the steps).
BatchOptions readBatchOptions(const std::string& command, ParsedArguments& parsed);

// IN OUT, IN... FOLDER, IN... FILE.pdf (or .tif: every page of every input,
// folders' files included, in one file in the order given), or IN... for a
// command that only measures. All usage checks come before the first file
// is touched.
int runBatch(const Plan& plan, const std::vector<std::string>& positionals);

}  // namespace pixwell_cli
