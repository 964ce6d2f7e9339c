// pixwell: a command-line host of the PixwellAPI library.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "file_io.h"
#include "options.h"

namespace {

using pixwell_cli::Arguments;

struct Command {
    const char* name;
    int (*run)(const Arguments&);
};

// dispatch scans this table in order and compares names exactly, so a new command needs an entry
// here before it can be run by name.
const Command kCommands[] = {
    {"info", pixwell_cli::runInfo},           {"resample", pixwell_cli::runResample},
    {"trim", pixwell_cli::runTrim},           {"sharpen", pixwell_cli::runSharpen},
    {"sharpness", pixwell_cli::runSharpness}, {"gray", pixwell_cli::runGray},
    {"bilevel", pixwell_cli::runBilevel},     {"run", pixwell_cli::runChain},
    {"demo", pixwell_cli::runDemo},
    {"skew", pixwell_cli::runSkew},           {"clean", pixwell_cli::runClean},
    {"orient", pixwell_cli::runOrient},
    {"page", pixwell_cli::runPage},           {"warp", pixwell_cli::runWarp},
};

int dispatch(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("pixwell %s\n", PIXWELL_VERSION);
        return 0;
    }
    // No arguments at all is a usage error: the general help goes to stderr with kExitUsage. Help
    // that was asked for goes to stdout with status 0, and "help trim" looks up the text for trim
    // first, falling back to the general text when helpText returns null.
    if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        const char* text = args.size() > 1 ? pixwell_cli::helpText(args[1]) : nullptr;
        std::fputs(text != nullptr ? text : pixwell_cli::helpText(""),
                   args.empty() ? stderr : stdout);
        return args.empty() ? pixwell_cli::kExitUsage : 0;
    }
    for (const Command& command : kCommands) {
        if (args[0] == command.name) {
            // The command's own name is dropped here, so each runner sees only what followed it.
            return command.run(Arguments(args.begin() + 1, args.end()));
        }
    }
    throw pixwell_cli::CliError{"pixwell: unknown command " + args[0] + " (see pixwell --help)",
                                pixwell_cli::kExitUsage};
}

}  // namespace

int main(int argc, char** argv) {
    pixwell_cli::removeTemporariesOnSignals();
    try {
        return dispatch(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const pixwell_cli::CliError& error) {
        // Buffered output is flushed first so that it comes before the error line when both
        // streams share a terminal or log.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", error.message.c_str());
        return error.status;
    } catch (const std::bad_alloc&) {
        // This handler must stay above the std::exception one, which would also match bad_alloc
        // and print what() instead.
        std::fflush(stdout);
        std::fprintf(stderr, "pixwell: out of memory\n");
        return pixwell_cli::kExitFailure;
    } catch (const std::exception& error) {
        // A thread that cannot be started, a stream that fails: one line too.
        std::fflush(stdout);
        std::fprintf(stderr, "pixwell: %s\n", error.what());
        return pixwell_cli::kExitFailure;
    }
}
