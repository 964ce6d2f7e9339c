/*
 * Turns a command's argument strings into checked values. parseArguments sorts them into flags,
 * named options and positionals according to the command's OptionSpec list, but leaves option
 * values as text. Repeated options and the number of positionals are checked by separate functions
 * working on that result, and the parse functions then convert single values to numbers, pairs,
 * radians or method codes. Bad input ends in usageError, which does not return, so the code after
 * each check relies on the check having passed.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "PixwellAPI.h"

namespace pixwell_cli {

namespace {

// The result points into the caller's vector and is valid only as long as that is unchanged; null
// means the command does not know the option.
const OptionSpec* findSpec(const std::vector<OptionSpec>& specs, const std::string& name) {
    for (const OptionSpec& known : specs) {
        if (name == known.name) return &known;
    }
    return nullptr;
}

// What an optional value may be: "auto", or something that starts as a
// number does ("15%", "-1", ".5"), so a file name after the option stays one.
bool looksLikeValue(const std::string& text) {
    if (text == "auto") return true;
    size_t first = 0;
    if (first < text.size() && (text[first] == '-' || text[first] == '+')) ++first;
    return first < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[first])) || text[first] == '.');
}

}  // namespace

// One pass from left to right, so options and file names may be mixed. Repeated options are all
// kept, in order, for rejectRepeatedOptions to find. A help flag does not stop the pass, so a bad
// argument after it is still reported.
ParsedArguments parseArguments(const std::string& command, const std::vector<std::string>& args,
                               const std::vector<OptionSpec>& specs) {
    ParsedArguments parsed;
    for (size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            continue;
        }
        if (arg == "--force") {
            if (parsed.force) usageError(command, "--force given twice");
            parsed.force = true;
            continue;
        }
        if (arg == "--format" || arg.rfind("--format=", 0) == 0) {
            // "--format" is 8 characters long, so anything longer is the "=" form and its value
            // starts at index 9: "--format=png" gives "png". A later --format replaces an earlier
            // one.
            if (arg.size() > 8) {
                parsed.format = arg.substr(9);
            } else if (index + 1 < args.size()) {
                parsed.format = args[++index];
            } else {
                usageError(command, "missing value after --format");
            }
            continue;
        }
        // -r: the short spelling of --recursive, where a command takes it.
        if (arg == "-r" && findSpec(specs, "--recursive") != nullptr) {
            // Stored under the long name, so code that looks options up needs one spelling and "-r
            // --recursive" counts as a repeat.
            parsed.options.push_back({"--recursive", {}});
            continue;
        }
        // A lone "-" or anything not starting with "--" is a file name.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            // A dash followed by a digit, as in "-5", is kept as a positional; "-x" is refused
            // rather than taken for a file name.
            if (arg.size() > 1 && arg[0] == '-' &&
                !std::isdigit(static_cast<unsigned char>(arg[1]))) {
                usageError(command, "unknown option " + arg);
            }
            parsed.positionals.push_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        // Without an "=", equals is npos and substr returns the whole argument. Only the first "="
        // splits, so "--name=a=b" has the value "a=b".
        const std::string name = arg.substr(0, equals);
        const OptionSpec* known = findSpec(specs, name);
        if (known == nullptr) usageError(command, "unknown option " + name);
        ParsedOption option{name, {}};
        if (known->takesValue) {
            if (equals != std::string::npos) {
                option.value = arg.substr(equals + 1);
            } else if (known->optionalValue &&
                       (index + 1 >= args.size() || !looksLikeValue(args[index + 1]))) {
                option.value = "auto";
            } else if (index + 1 < args.size()) {
                // Moving index on keeps the value from being read again as an argument. A required
                // value is taken whatever it looks like, even with leading dashes.
                option.value = args[++index];
            } else {
                usageError(command, "missing value after " + name);
            }
        } else if (equals != std::string::npos) {
            usageError(command, name + " takes no value");
        }
        parsed.options.push_back(option);
    }
    return parsed;
}

void rejectRepeatedOptions(const std::string& command, const std::vector<ParsedOption>& options) {
    // --centre is the other spelling of --center: one option.
    auto canonical = [](const std::string& name) {
        return name == "--centre" ? std::string("--center") : name;
    };
    // Compares each option with those before it; starting at 1 makes an empty or single-entry list
    // pass. The message uses the later spelling.
    for (size_t later = 1; later < options.size(); ++later) {
        for (size_t earlier = 0; earlier < later; ++earlier) {
            if (canonical(options[earlier].name) == canonical(options[later].name)) {
                usageError(command, options[later].name + " given twice");
            }
        }
    }
}

void requirePositionals(const std::string& command, const ParsedArguments& parsed,
                        const std::vector<const char*>& names) {
    if (parsed.positionals.size() < names.size()) {
        // The count given is also the index of the first missing name: with one of two arguments
        // present, names[1] is reported.
        usageError(command, std::string("missing argument: ") + names[parsed.positionals.size()]);
    }
    if (parsed.positionals.size() > names.size()) {
        usageError(command, "unexpected argument " + parsed.positionals[names.size()]);
    }
}

namespace {

// The whole text must be a plain decimal number: "2x", "", "0x10" (which
// strtod would read as hexadecimal), "inf" and "nan" are refused.
bool readNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    for (const char character : text) {
        if (!std::isdigit(static_cast<unsigned char>(character)) &&
            std::strchr("+-.eE", character) == nullptr) {
            return false;
        }
    }
    const char* start = text.c_str();
    char* end = nullptr;
    // An underflow to a subnormal or zero is still a number; an overflow
    // comes back infinite and is out of range.
    value = std::strtod(start, &end);
    // The character filter alone lets "1.2.3" through; strtod stops after "1.2", so end falls
    // short of the end of the text and it is refused.
    return end == start + text.size();
}

[[noreturn]] void badValue(const std::string& command, const std::string& option,
                           const std::string& text, const std::string& reason) {
    usageError(command, option + " " + (text.empty() ? "''" : text) + ": " + reason);
}

}  // namespace

double parseNumber(const std::string& command, const std::string& option, const std::string& text,
                   double minimum, double maximum, const char* rangeText) {
    double value = 0.0;
    if (!readNumber(text, value)) badValue(command, option, text, "not a number");
    // Both bounds are inclusive. The finite test catches overflow such as "1e999" even when
    // maximum is itself infinite. rangeText is only printed, so it has to be kept in step with the
    // bounds.
    if (!std::isfinite(value) || value < minimum || value > maximum) {
        badValue(command, option, text, std::string("out of range (") + rangeText + ")");
    }
    return value;
}

NumberPair parsePair(const std::string& command, const std::string& option, const std::string& text,
                     double minimum, double maximum, const char* rangeText) {
    // "x" may not appear inside a number here, so the first 'x' or ','
    // separates the two values.
    const size_t split = text.find_first_of("x,");
    if (split == std::string::npos) {
        badValue(command, option, text, "expected two numbers, as in 200x100 or 10,20");
    }
    NumberPair pair{};
    const std::string first = text.substr(0, split);
    const std::string second = text.substr(split + 1);
    // "200x100" splits into "200" and "100". In "10,20,30" the second part is "20,30", which
    // readNumber refuses for its comma, and an empty side as in "x100" fails too.
    if (!readNumber(first, pair.first) || !readNumber(second, pair.second)) {
        badValue(command, option, text, "expected two numbers, as in 200x100 or 10,20");
    }
    if (!std::isfinite(pair.first) || !std::isfinite(pair.second) || pair.first < minimum || pair.first > maximum || pair.second < minimum ||
        pair.second > maximum) {
        badValue(command, option, text, std::string("out of range (") + rangeText + ")");
    }
    return pair;
}

// The unit is compulsory and the result is always in radians: "15deg" gives 15 * pi / 180, about
// 0.262. The limit is tested before conversion, in the unit the user typed, so 360deg and -360deg
// are both accepted.
double parseAngle(const std::string& command, const std::string& option, const std::string& text) {
    struct Unit {
        const char* suffix;
        double toRadians;
        double limit;  // one full turn either way, in the unit
    };
    static const Unit units[] = {
        {"deg", std::numbers::pi / 180.0, 360.0},
        {"rad", 1.0, 2.0 * std::numbers::pi},
    };
    for (const Unit& unit : units) {
        const std::string suffix = unit.suffix;
        // The text must be longer than the suffix, so a bare "deg" matches no unit and gets the
        // message asking for one.
        if (text.size() > suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            double value = 0.0;
            const std::string number = text.substr(0, text.size() - suffix.size());
            if (!readNumber(number, value)) badValue(command, option, text, "not a number");
            if (!(std::fabs(value) <= unit.limit)) {
                badValue(command, option, text, "out of range (at most one full turn either way)");
            }
            return value * unit.toRadians;
        }
    }
    badValue(command, option, text, "give the unit, as in 15deg or 0.26rad");
}

namespace {

struct MethodName {
    const char* name;
    int32_t value;
};

// Serves both directions, parseMethod from name to value and methodName back. A name added here
// must also go into parseMethod's error text, which lists them by hand.
const MethodName kMethods[] = {
    {"nearest", PIXWELL_NEAREST}, {"bilinear", PIXWELL_BILINEAR}, {"quadratic", PIXWELL_QUADRATIC},
    {"cubic", PIXWELL_CUBIC},     {"copy", PIXWELL_WINDOW_COPY},
};

}  // namespace

int32_t parseMethod(const std::string& command, const std::string& text) {
    for (const MethodName& method : kMethods) {
        if (text == method.name) return method.value;
    }
    badValue(command, "--method", text, "expected nearest, bilinear, quadratic, cubic or copy");
}

// Returns a string literal, never null, so the caller can print it directly and has nothing to
// free.
const char* methodName(int32_t method) {
    for (const MethodName& entry : kMethods) {
        if (entry.value == method) return entry.name;
    }
    return "unknown";
}

}  // namespace pixwell_cli
