#include "file_errors.h"

namespace pixwell_cli {

namespace {

// A message is one line whatever a library or a file name holds: a line
// break in a reason becomes a space, one in a name a '?'.
std::string oneLine(std::string text, char replacement) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = replacement;
    }
    return text;
}

}  // namespace

void usageError(const std::string& command, const std::string& reason) {
    throw CliError{"pixwell " + command + ": " + oneLine(reason, ' ') + " (see pixwell " + command +
                       " --help)",
                   kExitUsage, PIXWELL_FILES_E_INVALID_ARGUMENT};
}

void fileError(const std::string& path, const std::string& reason, int32_t result) {
    throw CliError{"pixwell: " + oneLine(path, '?') + ": " + oneLine(reason, ' '), kExitFailure,
                   result};
}

}  // namespace pixwell_cli
