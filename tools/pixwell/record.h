// --report FILE: what was measured and decided on each page, one JSON
// object a line, so that a run nobody watched can be audited later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixwell_cli {

struct PageRecord {
    std::string input;
    int64_t page = 0;    // 1 for the first page
    std::string output;  // "" for a command that only measures
    std::string format;  // the output's, "" when none
    int32_t width = 0;   // of the page as written
    int32_t height = 0;
    int32_t bits = 0;    // 1, 8 or 24
    int32_t threshold = -1;  // of a page made 1 bit at one given level, else -1
    // The steps' report lines, as printed.
    std::vector<std::string> steps;
    // A file that failed has one record with its message and exit status.
    std::string error;
    int status = 0;
};

// One line of JSON: the fields above, and beside each step's line the
// figures it states (skew angle in degrees and confidence, the size before
// and after, border, bed and paper levels, sharpness, cell size, the
// orientation measured and its confidence).
std::string recordLine(const PageRecord& record);

}  // namespace pixwell_cli
