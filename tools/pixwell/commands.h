// The subcommands of the pixwell host. Each takes the arguments after its
// name and returns the exit status; failures are thrown as CliError.
#pragma once

#include <string>
#include <vector>

namespace pixwell_cli {

using Arguments = std::vector<std::string>;

int runInfo(const Arguments& args);
int runResample(const Arguments& args);
int runTrim(const Arguments& args);
int runSharpen(const Arguments& args);
int runSharpness(const Arguments& args);
int runGray(const Arguments& args);
int runBilevel(const Arguments& args);
int runChain(const Arguments& args);
int runOrient(const Arguments& args);
int runPage(const Arguments& args);
int runWarp(const Arguments& args);
int runClean(const Arguments& args);
int runSkew(const Arguments& args);
int runDemo(const Arguments& args);

// The tool's and each subcommand's --help text; null for an unknown name.
const char* helpText(const std::string& command);

}  // namespace pixwell_cli
