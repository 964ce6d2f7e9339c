// Whole files in and out. Outputs are written to a temporary file beside
// their final name and renamed into place, so a failed run never leaves a
// half-written file, and an existing file is replaced only when asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixwell_cli {

std::vector<uint8_t> readWholeFile(const std::string& path);

// Refuses an existing output unless `force` is set; called before any work.
void checkOutputAllowed(const std::string& path, bool force);

// Without `force` an existing file is never replaced, even one that
// appeared while the tool was working.
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, bool force);

// mkdir -p for the demo's output folder.
void makeDirectories(const std::string& path);

}  // namespace pixwell_cli
