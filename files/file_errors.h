// The error every part of the tool and of the file library reports
// through: one line for the user, the exit status, and the file library's
// result code (PixwellFiles.h) for hosts that use its C interface.
#pragma once

#include <cstdint>
#include <string>

#include "PixwellFiles.h"

namespace pixwell_cli {

// Exit statuses: 1 for a file or processing failure, 2 for a usage error.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Thrown inside the tool and the file library only; main prints `message`
// as one line, the C interface returns `result` and keeps the message.
struct CliError {
    std::string message;
    int status;
    int32_t result = PIXWELL_FILES_E_INVALID_ARGUMENT;
};

[[noreturn]] void usageError(const std::string& command, const std::string& reason);
// A file refused (PIXWELL_FILES_E_DAMAGED unless `result` says otherwise).
[[noreturn]] void fileError(const std::string& path, const std::string& reason,
                            int32_t result = PIXWELL_FILES_E_DAMAGED);

}  // namespace pixwell_cli
