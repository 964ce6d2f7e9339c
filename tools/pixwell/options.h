// Command-line parsing for the pixwell host: the option scanner, the value
// parsers (numbers, pairs, angles with units, method names) and the error
// type every part of the tool reports through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_errors.h"

namespace pixwell_cli {

// An option a subcommand accepts; `takesValue` options read the next
// argument (or the text after '=') as their value. An `optionalValue`
// option reads the next argument only when it looks like a number or is
// "auto", and is "auto" when given alone.
struct OptionSpec {
    const char* name;  // with the leading dashes: "--scale"
    bool takesValue;
    bool optionalValue = false;
};

struct ParsedOption {
    std::string name;
    std::string value;
};

// The arguments of one subcommand: positionals and options, each in the
// order given (the order matters to `run`).
struct ParsedArguments {
    std::vector<std::string> positionals;
    std::vector<ParsedOption> options;
    bool help = false;
    bool force = false;
    std::string format;  // --format FORMAT of the output, "" when not given
};

// "--force", "--format F" and "-h"/"--help" are understood by every subcommand.
ParsedArguments parseArguments(const std::string& command, const std::vector<std::string>& args,
                               const std::vector<OptionSpec>& specs);

// A second value for one option is refused rather than silently winning.
void rejectRepeatedOptions(const std::string& command, const std::vector<ParsedOption>& options);

// Checks the number of positionals; `names` describes them for the message
// ("input file", "output file").
void requirePositionals(const std::string& command, const ParsedArguments& parsed,
                        const std::vector<const char*>& names);

// A finite number within [minimum, maximum]; `rangeText` says the range in
// words for the error message.
double parseNumber(const std::string& command, const std::string& option, const std::string& text,
                   double minimum, double maximum, const char* rangeText);

struct NumberPair {
    double first;
    double second;
};

// "W,H" or "WxH".
NumberPair parsePair(const std::string& command, const std::string& option, const std::string& text,
                     double minimum, double maximum, const char* rangeText);

// "15deg" or "0.26rad" (a unit is required: the library works in radians
// and a bare number would be ambiguous). Returns radians.
double parseAngle(const std::string& command, const std::string& option, const std::string& text);

// nearest | bilinear | quadratic | cubic | copy, to the library's value.
int32_t parseMethod(const std::string& command, const std::string& text);
const char* methodName(int32_t method);

}  // namespace pixwell_cli
