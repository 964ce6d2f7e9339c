/*
 * Puts the parts of a message into one line and throws it as CliError, with status 2 for usage
 * errors and 1 for file failures.
 */
#include "file_errors.h"

namespace pixwell_cli {

void usageError(const std::string& command, const std::string& reason) {
    throw CliError{"pixwell " + command + ": " + reason + " (see pixwell " + command + " --help)",
                   kExitUsage, PIXWELL_FILES_E_INVALID_ARGUMENT};
}

void fileError(const std::string& path, const std::string& reason, int32_t result) {
    throw CliError{"pixwell: " + path + ": " + reason, kExitFailure, result};
}

}  // namespace pixwell_cli
