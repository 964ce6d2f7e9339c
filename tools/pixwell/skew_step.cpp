/*
 * Reads the skew options, measures a picture's tilt through the library, and turns the picture
 * straight when the measure is good enough. applyDeskew runs the whole path: measureSkew gives
 * angle and confidence, deskewAngle reduces them to a turn or 0, and ResampleFill changes the
 * picture in place. The measure is taken once, before the turn, and the same values go into the
 * returned line.
 */
#include "skew_step.h"

#include <cmath>
#include <cstdio>

namespace pixwell_cli {

const std::vector<OptionSpec> kSkewOptions = {{"--range", true}, {"--min-confidence", true}};
const std::vector<OptionSpec> kDeskewOptions = {
    {"--range", true}, {"--min-confidence", true}, {"--fill", true}};
const std::vector<OptionSpec> kSkewRangeOptions = {{"--range", true}};

SkewSettings readSkewSettings(const std::string& command,
                              const std::vector<ParsedOption>& options, SkewSettings defaults) {
    SkewSettings settings = defaults;
    for (const ParsedOption& option : options) {
        if (option.name == "--range") {
            // The limit is tested in single precision because measureSkew passes the range on as a
            // float. The negated comparison also turns away a NaN.
            settings.range = parseAngle(command, option.name, option.value);
            // The library's limit, 45 degrees as a float.
            if (!(settings.range > 0.0) || float(settings.range) > 0.785398185f) {
                usageError(command, "invalid value for --range: '" + option.value +
                                        "' (above 0, at most 45deg)");
            }
        } else if (option.name == "--min-confidence") {
            // The cast drops a fraction: 200.9 becomes 200.
            settings.minConfidence = int32_t(parseNumber(command, option.name, option.value, 0,
                                                         1000, "between 0 and 1000"));
        }
    }
    return settings;
}

SkewMeasure measureSkew(const Picture& picture, const SkewSettings& settings) {
    SkewMeasure measure{0.0f, 0};
    const int32_t result =
        MeasureSkew(picture.object, float(settings.range), &measure.angle, &measure.confidence);
    if (result != 0) {
        fileError(picture.name, "MeasureSkew failed: " + resultName(result) +
                                    (result == E_OUTOFMEMORY ? " (out of memory)" : ""));
    }
    return measure;
}

std::string skewText(const SkewMeasure& measure) {
    char text[80];
    // Radians to degrees: the default range of 0.2617993877991494 would print as 15.0000deg.
    std::snprintf(text, sizeof text, "%.4fdeg confidence %d",
                  double(measure.angle) * 180.0 / 3.14159265358979323846, measure.confidence);
    return text;
}

float deskewAngle(const SkewMeasure& measure, const SkewSettings& settings) {
    // A minimum of 0 is allowed, so confidence 0 needs its own test to keep the picture unturned.
    // The smallest angle, 0.001 rad, is about 0.057 degrees.
    const bool turns = measure.confidence >= settings.minConfidence &&
                       measure.confidence > 0 && std::fabs(measure.angle) >= 0.001f;
    return turns ? measure.angle : 0.0f;
}

std::string applyDeskew(Picture& picture, const SkewSettings& settings) {
    const SkewMeasure measure = measureSkew(picture, settings);
    const float angle = deskewAngle(measure, settings);
    const PictureSize size = sizeOf(picture);
    const std::string sizeText = std::to_string(size.width) + " x " + std::to_string(size.height);
    // The exact comparison holds because deskewAngle returns either a literal 0 or an angle of at
    // least 0.001 either way.
    if (angle == 0.0f) {
        return "deskew " + sizeText + " left as it is (" + skewText(measure) + ")";
    }
    // A window one pixel short of the picture each way gives exactly its size
    // once the turned picture's box is larger.
    const int32_t result = ResampleFill(picture.object, float(size.width / 2.0),
                                        float(size.height / 2.0), float(size.width - 1),
                                        float(size.height - 1), angle, 1.0f, PIXWELL_CUBIC,
                                        settings.fill.value_or(0));
    if (result != 0) {
        fileError(picture.name, "ResampleFill failed: " + resultName(result) +
                                    (result == E_OUTOFMEMORY ? " (out of memory)" : ""));
    }
    const PictureSize after = sizeOf(picture);
    // recordLine's step parsing takes the sizes from around the arrow and reads it as a turn made,
    // so the wording here and in the unturned line must stay in step with it.
    return "deskew " + sizeText + " -> " + std::to_string(after.width) + " x " +
           std::to_string(after.height) + " (" + skewText(measure) + ")";
}

}  // namespace pixwell_cli
