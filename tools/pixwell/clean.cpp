/*
 * Reads the options of the clean command into one CleanSettings and carries those settings out on
 * a page. The skew and 1-bit options go through readSkewSettings and readBilevelSettings, with
 * clean's own defaults put in before or after those calls. applyClean then changes the picture in
 * place in a fixed order: photo page, upright turn, CleanPage for bed, light and skew, and last
 * the 1-bit rows unless gray was asked for. It builds its report line along the way. In both
 * halves a border level or cell size of -1 means measured and 0 means switched off.
 */
#include "clean.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "PixwellAPI.h"
#include "orient_step.h"
#include "page_step.h"
#include "skew_step.h"

namespace pixwell_cli {

// The boolean says whether a value follows the option. A name added here also needs a branch in
// readCleanSettings, whose loop passes over names it has no branch for; --range and
// --min-confidence are left to readSkewSettings.
const std::vector<OptionSpec> kCleanOptions = {
    {"--gray", false},       {"--border-level", true}, {"--cell", true},
    {"--range", true},       {"--min-confidence", true}, {"--no-deskew", false},
    {"--method", true},      {"--threshold", true},    {"--window", true},
    {"--strength", true},    {"--no-orient", false}, {"--no-photo", false}};

namespace {

bool isBilevelOption(const std::string& name) {
    return name == "--method" || name == "--threshold" || name == "--window" ||
           name == "--strength";
}

// auto, none or a whole number in [minimum, maximum].
int32_t parseLevel(const std::string& command, const ParsedOption& option, int32_t minimum,
                   int32_t maximum, const char* rangeText) {
    // The words become -1 and 0, both below the minimum of either caller (1 and 4), so they cannot
    // be confused with a number in range.
    if (option.value == "auto") return -1;
    if (option.value == "none") return 0;
    const double value = parseNumber(command, option.name, option.value, minimum, maximum, rangeText);
    // The number arrives as a double, so 16.5 is refused here instead of being cut to 16 by the
    // cast below.
    if (value != std::floor(value)) {
        usageError(command, option.name + " " + option.value + ": expected auto, none or a whole number");
    }
    return int32_t(value);
}

}  // namespace

CleanSettings readCleanSettings(const std::string& command,
                                const std::vector<ParsedOption>& options) {
    rejectRepeatedOptions(command, options);
    CleanSettings settings;
    std::vector<ParsedOption> bilevelOptions;
    bool methodGiven = false;
    bool windowGiven = false;
    bool strengthGiven = false;
    bool noDeskew = false;
    for (const ParsedOption& option : options) {
        if (option.name == "--gray") {
            settings.gray = true;
        } else if (option.name == "--border-level") {
            settings.borderLevel =
                parseLevel(command, option, 1, 255, "auto, none or 1 to 255");
        } else if (option.name == "--cell") {
            settings.cellSize = parseLevel(command, option, 4, 128, "auto, none or 4 to 128");
            const int32_t size = settings.cellSize;
            // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47
            // is 32 and is refused. The size > 0 test lets -1 (auto) through, which would fail the
            // bit test.
            if (size > 0 && (size & (size - 1)) != 0) {
                usageError(command, "--cell " + option.value + ": expected a power of two");
            }
        } else if (option.name == "--no-deskew") {
            noDeskew = true;
        } else if (option.name == "--no-orient") {
            settings.orient = false;
        } else if (option.name == "--no-photo") {
            settings.photo = false;
        } else if (isBilevelOption(option.name)) {
            methodGiven = methodGiven || option.name == "--method";
            windowGiven = windowGiven || option.name == "--window";
            strengthGiven = strengthGiven || option.name == "--strength";
            bilevelOptions.push_back(option);
        }
    }
    // Clean's range and confidence go in as the starting values, and what comes back replaces
    // them.
    SkewSettings skew;
    skew.range = settings.range;
    skew.minConfidence = settings.minConfidence;
    skew = readSkewSettings(command, options, skew);
    settings.range = skew.range;
    settings.minConfidence = skew.minConfidence;
    // Range 0.0 is what tells applyClean that no deskew was wanted. It is set after the copy back
    // from skew, which would otherwise overwrite it.
    if (noDeskew) {
        settings.range = 0.0;
        for (const ParsedOption& option : options) {
            if (option.name == "--range" || option.name == "--min-confidence") {
                usageError(command, option.name + " and --no-deskew cannot be given together");
            }
        }
    }
    // This has to come before the default method is inserted below, or a plain --gray would be
    // refused for a --method nobody gave.
    if (settings.gray && !bilevelOptions.empty()) {
        usageError(command, bilevelOptions.front().name + " belongs to 1-bit output, not --gray");
    }
    // The default has to be passed on as option text, so it is spelled out a second time; the
    // build stops if kCleanMethod changes without the word.
    static_assert(kCleanMethod == PIXWELL_THRESHOLD_LOCAL, "the name below is the default's");
    if (!methodGiven) bilevelOptions.insert(bilevelOptions.begin(), {"--method", "local"});
    settings.bilevel = readBilevelSettings(command, bilevelOptions);
    // Only values that were not given are replaced: --method adaptive --window 31 keeps 31 and
    // takes strength 0.2.
    if (settings.bilevel.method == PIXWELL_THRESHOLD_ADAPTIVE) {
        if (!windowGiven) settings.bilevel.window = kCleanWindow;
        if (!strengthGiven) settings.bilevel.strength = kCleanStrength;
    }
    return settings;
}

namespace {

std::string methodText(const BilevelSettings& settings) {
    char text[80];
    switch (settings.method) {
        case PIXWELL_THRESHOLD_ADAPTIVE:
            std::snprintf(text, sizeof text, "adaptive window %d strength %g", settings.window,
                          settings.strength);
            return text;
        case PIXWELL_THRESHOLD_FIXED:
            return "threshold " + std::to_string(settings.threshold);
        case PIXWELL_THRESHOLD_OTSU: return "otsu";
        case PIXWELL_THRESHOLD_LOCAL: return "local";
        default: return "diffusion";
    }
}

// printf-style text added to a report line; the format is checked at each call.
[[gnu::format(printf, 2, 3)]] void appendFormatted(std::string& line, const char* format, ...) {
    char text[160];
    va_list values;
    va_start(values, format);
    const int length = std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    // vsnprintf returns the length the whole text would have had, so 200 is cut to the 159
    // characters that fit before the terminator. A negative return is a failure and adds nothing.
    if (length > 0) line.append(text, std::min(size_t(length), sizeof text - 1));
}

}  // namespace

std::string applyClean(Picture& picture, const CleanSettings& settings,
                       std::vector<Raster>& bilevel) {
    // Taken first, because the steps below may change the picture's size and the report shows both
    // sizes.
    const PictureSize before = sizeOf(picture);
    // A photo's page first: the table would hide it from every later step.
    bool warped = false;
    const std::string photo = settings.photo ? applyPhotoPage(picture, warped) : "no photo";
    // Only an automatic cell size gives way to the photo's own; a given size or none (0) holds for
    // a warped page too.
    const int32_t cellSize =
        warped && settings.cellSize == -1 ? photoCellSize(picture) : settings.cellSize;
    // Upright next, at the orientation's own default confidence.
    const std::string upright =
        settings.orient ? applyOrient(picture, OrientSettings{}) : "no orient";
    int32_t report[PIXWELL_CLEAN_REPORT_COUNT] = {};
    float angle = 0.0f;
    const int32_t result = CleanPage(picture.object, settings.borderLevel, cellSize,
                                     float(settings.range), settings.minConfidence, report, &angle);
    if (result != 0) {
        fileError(picture.name, "CleanPage failed: " + resultName(result) +
                                    (result == E_OUTOFMEMORY ? " (out of memory)" : ""));
    }
    // The object now holds one gray channel, and the picture's own count has to follow before
    // rasterOfPicture describes the rows below.
    picture.channels = 1;
    const PictureSize after = sizeOf(picture);
    std::string line;
    appendFormatted(line, "clean %d x %d -> %d x %d: ", before.width, before.height, after.width,
                    after.height);
    // Before the skew: the line's last angle stays the one the skew turned by.
    line += photo + ", " + upright + ", ";
    // A zero in the report leaves the matching phrase out or selects its negative form, as with
    // "no bed" here.
    if (report[0] == 0) {
        appendFormatted(line, "no bed");
    } else {
        appendFormatted(line, "bed below %d%s", report[0],
                        report[1] != 0 ? " removed" : " (all of it: kept)");
    }
    if (report[7] != 0) appendFormatted(line, " (paper %d)", report[7]);
    if (report[4] != 0) appendFormatted(line, ", flattened in cells of %d", report[4]);
    if (settings.range == 0.0) {
        appendFormatted(line, ", no deskew");
    } else {
        // The last angle on the line is the one the page was turned by.
        const double degrees = double(angle) * 180.0 / 3.14159265358979323846;
        if (report[6] != 0) {
            appendFormatted(line, ", skew %.4fdeg confidence %d, turned", degrees, report[5]);
        } else {
            // The measured angle is spelled "degrees" here and "0deg" closes the phrase, so the
            // last angle still tells how far the page was turned: not at all.
            appendFormatted(line, ", skew %.4f degrees confidence %d, left as it is (0deg)",
                            degrees, report[5]);
        }
    }
    // With --gray the caller's bilevel list is left untouched and the picture itself is the
    // result.
    if (settings.gray) return line + ", gray";
    Raster rows = rasterOfPicture(picture);
    bilevel.push_back(convertToBilevel(picture.name, rows, settings.bilevel));
    return line + ", 1 bit by " + methodText(settings.bilevel);
}

}  // namespace pixwell_cli
