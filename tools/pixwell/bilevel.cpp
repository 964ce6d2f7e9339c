/*
 * Turns the bilevel options into settings and runs the matching library conversion on a block of
 * rows. readBilevelSettings goes over the parsed options twice, first for the method and then for
 * the values that depend on it; a bad or misplaced value ends in usageError. bilevelRows takes the
 * finished settings and branches on method and channel count. Both rely on settings.threshold
 * holding a fixed level for one method and a range for another.
 */
#include "bilevel.h"

#include "PixwellAPI.h"

namespace pixwell_cli {

const std::vector<OptionSpec> kBilevelOptions = {
    {"--method", true}, {"--threshold", true}, {"--window", true}, {"--strength", true},
    {"--range", true}};

namespace {

// The scanner's wording for a bad value.
[[noreturn]] void badValue(const std::string& command, const std::string& option,
                           const std::string& text, const std::string& reason) {
    usageError(command, option + " " + (text.empty() ? "''" : text) + ": " + reason);
}

// A whole number within [minimum, maximum], odd when `odd`.
int32_t parseWhole(const std::string& command, const ParsedOption& option, double minimum,
                   double maximum, const char* rangeText, bool odd) {
    const double value =
        parseNumber(command, option.name, option.value, minimum, maximum, rangeText);
    // The cast drops any fraction, so comparing back finds it: 12.5 becomes 12 and is refused,
    // 12.0 passes. The bounds handed to parseNumber must fit int32_t for the cast to be defined.
    const auto whole = static_cast<int32_t>(value);
    if (whole != value) badValue(command, option.name, option.value, "expected a whole number");
    if (odd && whole % 2 == 0) badValue(command, option.name, option.value, "expected an odd number");
    return whole;
}

struct BilevelMethod {
    const char* name;
    int32_t value;
};

// The names are matched exactly, case included. The error text in parseBilevelMethod lists them by
// hand, so a new entry has to be added there too.
constexpr BilevelMethod kBilevelMethods[] = {{"diffusion", kDiffusion},
                                             {"threshold", PIXWELL_THRESHOLD_FIXED},
                                             {"otsu", PIXWELL_THRESHOLD_OTSU},
                                             {"adaptive", PIXWELL_THRESHOLD_ADAPTIVE},
                                             {"local", PIXWELL_THRESHOLD_LOCAL}};

int32_t parseBilevelMethod(const std::string& command, const std::string& text) {
    for (const BilevelMethod& method : kBilevelMethods) {
        if (text == method.name) return method.value;
    }
    badValue(command, "--method", text, "expected diffusion, threshold, otsu, adaptive or local");
}

}  // namespace

BilevelSettings readBilevelSettings(const std::string& command,
                                    const std::vector<ParsedOption>& options) {
    BilevelSettings settings;
    // The method is settled before any other option is looked at, so "--window 31 --method
    // adaptive" works in that order too. If --method is given twice, the last one counts.
    for (const ParsedOption& option : options) {
        if (option.name == "--method") settings.method = parseBilevelMethod(command, option.value);
    }
    // The adaptive method takes the library's threshold argument as its
    // range; automatic unless --range says otherwise.
    settings.threshold =
        settings.method == PIXWELL_THRESHOLD_ADAPTIVE ? 0 : kDefaultFixedThreshold;
    for (const ParsedOption& option : options) {
        if (option.name == "--threshold") {
            if (settings.method != PIXWELL_THRESHOLD_FIXED) {
                usageError(command, "--threshold needs --method threshold");
            }
            settings.threshold = parseWhole(command, option, 0, 255, "between 0 and 255", false);
        } else if (option.name == "--window" || option.name == "--strength" ||
                   option.name == "--range") {
            if (settings.method != PIXWELL_THRESHOLD_ADAPTIVE) {
                usageError(command, option.name + " needs --method adaptive");
            }
            // 0 stands for the automatic range in the settings, which is why a typed number starts
            // at 1 and only "auto" gives 0.
            if (option.name == "--range") {
                settings.threshold =
                    option.value == "auto"
                        ? 0
                        : parseWhole(command, option, 1, 255, "between 1 and 255, or auto", false);
                continue;
            }
            if (option.name == "--strength") {
                settings.strength =
                    parseNumber(command, option.name, option.value, 0, 1, "between 0 and 1");
                continue;
            }
            settings.window = parseWhole(command, option, 3, 255, "between 3 and 255", true);
        }
    }
    return settings;
}

uint8_t* bilevelRows(const BilevelSettings& settings, int32_t width, int32_t height,
                     int32_t stride, int32_t channels, uint8_t* rows) {
    // kDiffusion is -1 and no threshold method of the library, so it must branch off before
    // settings.method is passed on. Any channel count other than 1 is handled as 24-bit rows.
    if (settings.method == kDiffusion) {
        return channels == 1 ? ConvertBmp8bpp_to_1bpp(width, height, stride, 1, rows)
                             : ConvertBmp24bpp_to_1bpp(width, height, stride, 3, rows);
    }
    const float strength = static_cast<float>(settings.strength);
    return channels == 1
               ? BinarizeBmp8bpp_to_1bpp(width, height, stride, 1, rows, settings.method,
                                         settings.threshold, settings.window, strength)
               : BinarizeBmp24bpp_to_1bpp(width, height, stride, 3, rows, settings.method,
                                          settings.threshold, settings.window, strength);
}

}  // namespace pixwell_cli
