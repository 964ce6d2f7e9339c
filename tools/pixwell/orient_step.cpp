/*
 * Reads an orientation from the library and turns the picture by whole quarters. applyOrient is
 * the step: it measures, compares the confidence with the settings and, if that passes, copies the
 * pixels into a new buffer that replaces the bitmap held by the same picture object. Its settings
 * are read from the options beforehand, and a failed library call ends in fileError.
 */
#include "orient_step.h"

#include <cstdio>
#include <utility>

namespace pixwell_cli {

const std::vector<OptionSpec> kOrientOptions = {{"--min-confidence", true}};

OrientSettings readOrientSettings(const std::string& command,
                                  const std::vector<ParsedOption>& options) {
    OrientSettings settings;
    for (const ParsedOption& option : options) {
        if (option.name == "--min-confidence") {
            // The cast truncates after the range check: 499.9 becomes 499, while 0.5 is already
            // refused. A later value overwrites an earlier one.
            settings.minConfidence = int32_t(parseNumber(command, option.name, option.value, 1,
                                                         1000, "between 1 and 1000"));
        }
    }
    return settings;
}

OrientMeasure measureOrientation(const Picture& picture) {
    OrientMeasure measure{0, 0};
    const int32_t result = MeasureOrientation(picture.object, &measure.turn, &measure.confidence);
    if (result != 0) {
        fileError(picture.name, "MeasureOrientation failed: " + resultName(result) +
                                    (result == E_OUTOFMEMORY ? " (out of memory)" : ""));
    }
    return measure;
}

std::string orientText(const OrientMeasure& measure) {
    return std::to_string(measure.turn) + " confidence " + std::to_string(measure.confidence);
}

void turnQuarters(Picture& picture, int32_t degrees) {
    // Brings the quarters into 0..3 for negative degrees too, since % keeps the sign in C++: -90
    // gives -1, then 3; 450 gives 5, then 1.
    const int32_t quarters = ((degrees / 90) % 4 + 4) % 4;
    if (quarters == 0) return;
    const StoredRows rows = rowsOfPicture(picture);
    const int64_t channels = rows.channels;
    const int32_t width = quarters == 2 ? rows.width : rows.height;
    const int32_t height = quarters == 2 ? rows.height : rows.width;
    // Rows are padded to four bytes: 5 pixels of 3 channels take 15 bytes and a stride of 16.
    const int64_t stride = (int64_t{width} * channels + 3) / 4 * 4;
    std::vector<uint8_t> turned(static_cast<size_t>(stride * height), 0);
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* source = rows.bytes.data() + y * rows.stride;
        for (int32_t x = 0; x < rows.width; ++x) {
            // Clockwise: (x, y) goes to (H - 1 - y, x) for a quarter, to
            // (W - 1 - x, H - 1 - y) for a half, to (y, W - 1 - x) for three.
            int32_t toX = x;
            int32_t toY = y;
            // In a picture 3 wide and 2 high, one quarter sends the top-right pixel (2, 0) to (1,
            // 2), the bottom-right of the result.
            if (quarters == 1) {
                toX = rows.height - 1 - y;
                toY = x;
            } else if (quarters == 2) {
                toX = rows.width - 1 - x;
                toY = rows.height - 1 - y;
            } else {
                toX = y;
                toY = rows.width - 1 - x;
            }
            uint8_t* target = turned.data() + toY * stride + toX * channels;
            for (int64_t c = 0; c < channels; ++c) target[c] = source[x * channels + c];
        }
    }
    SetBitmap(picture.object, width, height, int32_t(stride), int32_t(channels), turned.data());
    if (sizeOf(picture).width != width) {
        fileError(picture.name, "SetBitmap failed (out of memory)");
    }
    if (quarters != 2) std::swap(picture.resolution.x, picture.resolution.y);
}

std::string applyOrient(Picture& picture, const OrientSettings& settings) {
    const OrientMeasure measure = measureOrientation(picture);
    // The test for a confidence above 0 matters when minConfidence is 0: a measure without
    // confidence still turns nothing.
    const bool turns =
        measure.turn != 0 && measure.confidence > 0 && measure.confidence >= settings.minConfidence;
    if (!turns) {
        return "orient left as it is (" + orientText(measure) + ")";
    }
    turnQuarters(picture, measure.turn);
    return "orient turned " + std::to_string(measure.turn) + "deg (" + orientText(measure) + ")";
}

}  // namespace pixwell_cli
