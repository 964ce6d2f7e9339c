#include "steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "library_locks.h"
#include "memory_limits.h"

namespace pixwell_cli {

namespace {

// The range text below and the message in readWindowSettings spell this number out, so a change
// here has to be made there too.
constexpr double kCoordinateLimit = 1e6;
constexpr const char* kCoordinateRange = "between -1000000 and 1000000";

}  // namespace

const std::vector<OptionSpec> kWindowOptions = {
    {"--center", true}, {"--centre", true}, {"--window", true}, {"--angle", true}};
const std::vector<OptionSpec> kResampleOptions = {{"--center", true}, {"--centre", true},
                                                  {"--window", true}, {"--angle", true},
                                                  {"--scale", true},  {"--method", true},
                                                  {"--fill", true},   {"--deskew", false},
                                                  {"--range", true},  {"--min-confidence", true}};
const std::vector<OptionSpec> kSharpenOptions = {{"--amount", true}, {"--stencil", true}};
const std::vector<OptionSpec> kNoOptions;
const std::vector<OptionSpec> kTrimOptions = {{"--fuzz", true, true}, {"--threshold", true}};

void readStepSettings(const std::string& command, std::vector<Step>& steps) {
    for (Step& step : steps) {
        rejectRepeatedOptions(command, step.options);
        switch (step.kind) {
            case StepKind::Resample:
                step.resample = readResampleSettings(command, step.options);
                break;
            case StepKind::Sharpen: step.sharpen = readSharpenSettings(command, step.options); break;
            case StepKind::Sharpness: step.window = readWindowSettings(command, step.options); break;
            case StepKind::Trim: step.trim = readTrimSettings(command, step.options); break;
            case StepKind::Skew: step.skew = readSkewSettings(command, step.options); break;
            case StepKind::Deskew:
                step.skew = readSkewSettings(command, step.options);
                for (const ParsedOption& option : step.options) {
                    if (option.name == "--fill") step.skew.fill = parseFill(command, option.value);
                }
                break;
            case StepKind::Bilevel: step.bilevel = readBilevelSettings(command, step.options); break;
            case StepKind::Orient: step.orient = readOrientSettings(command, step.options); break;
            case StepKind::Warp: step.warp = readWarpSettings(command, step.options); break;
            case StepKind::Page: break;
            case StepKind::Gray: break;
        }
    }
    trimAfterTurns(steps);
    // Before the white default, which turnFill must tell from a --fill.
    defaultFillBeforeBilevel(steps);
}

namespace {

bool isTolerantTrim(const Step& step) {
    return step.kind == StepKind::Trim && step.trim.mode != TrimMode::BlackMargin;
}

bool isDeskew(const Step& step) {
    return step.kind == StepKind::Deskew ||
           (step.kind == StepKind::Resample && step.resample.deskew);
}

}  // namespace

void trimAfterTurns(std::vector<Step>& steps) {
    for (size_t index = 0; index < steps.size(); ++index) {
        if (!isDeskew(steps[index])) continue;
        // Trimmed before the turn, a tilted page loses its corners (the
        // lines across them are mostly border) and the turn leaves wedges.
        if (index > 0 && isTolerantTrim(steps[index - 1])) {
            std::swap(steps[index - 1], steps[index]);
        } else if (index + 1 >= steps.size() || !isTolerantTrim(steps[index + 1])) {
            continue;
        } else {
            ++index;
        }
        Step& turn = steps[index - 1];
        steps[index].trim.levelFromTurn = true;
        turn.trimAfterTurn = steps[index].trim;
        turn.fillFromTrim = !(turn.kind == StepKind::Deskew ? turn.skew.fill : turn.resample.fill);
    }
}

void defaultFillBeforeBilevel(std::vector<Step>& steps) {
    // A 1-bit ending makes a document: black corners would become solid
    // ink there, which no later step can tell from content.
    if (steps.empty() || steps.back().kind != StepKind::Bilevel) return;
    // Only an unset fill is replaced. An explicit `--fill black` holds the value 0, which counts
    // as set, so it stays black even before a 1-bit ending.
    for (Step& step : steps) {
        if (step.kind == StepKind::Resample && !step.resample.fill) step.resample.fill = 255;
        if (step.kind == StepKind::Deskew && !step.skew.fill) step.skew.fill = 255;
    }
}

int32_t parseFill(const std::string& command, const std::string& text) {
    if (text == "white") return 255;
    if (text == "black") return 0;
    const double value =
        parseNumber(command, "--fill", text, 0.0, 255.0, "white, black or 0 to 255");
    // The range check lets fractions through: 127.5 lies within 0 to 255, but its floor is 127, so
    // it is refused here instead of being cut by the cast.
    if (value != std::floor(value)) {
        usageError(command, "--fill " + text + ": expected white, black or a whole number");
    }
    return static_cast<int32_t>(value);
}

// Options with other names are passed over, so a resample can hand in its full list. Center and
// window stay unset when not given, which lets frameFor tell a default from a chosen value.
WindowSettings readWindowSettings(const std::string& command,
                                  const std::vector<ParsedOption>& options) {
    WindowSettings settings;
    for (const ParsedOption& option : options) {
        if (option.name == "--center" || option.name == "--centre") {
            // A center may be negative or lie beyond the picture, while a window size starts at 0.
            settings.center = parsePair(command, option.name, option.value, -kCoordinateLimit,
                                        kCoordinateLimit, kCoordinateRange);
        } else if (option.name == "--window") {
            settings.window = parsePair(command, option.name, option.value, 0.0, kCoordinateLimit,
                                        "between 0 and 1000000");
        } else if (option.name == "--angle") {
            settings.angle = parseAngle(command, option.name, option.value);
        }
    }
    return settings;
}

ResampleSettings readResampleSettings(const std::string& command,
                                      const std::vector<ParsedOption>& options) {
    ResampleSettings settings;
    settings.frame = readWindowSettings(command, options);
    for (const ParsedOption& option : options) {
        if (option.name == "--scale") {
            // The lower bound also keeps 1 / scale finite in windowReachable.
            settings.scale = parseNumber(command, option.name, option.value, 0.001, 100.0,
                                         "between 0.001 and 100");
        } else if (option.name == "--method") {
            settings.method = parseMethod(command, option.value);
        } else if (option.name == "--fill") {
            settings.fill = parseFill(command, option.value);
        } else if (option.name == "--deskew") {
            settings.deskew = true;
        }
    }
    settings.skew = readSkewSettings(command, options);
    // The conflicts need a second pass because options come in any order: in `--angle 2deg
    // --deskew` the angle is met before settings.deskew is known.
    for (const ParsedOption& option : options) {
        if (option.name == "--angle" && settings.deskew) {
            usageError(command, "--angle and --deskew cannot be given together");
        }
        if ((option.name == "--range" || option.name == "--min-confidence") && !settings.deskew) {
            usageError(command, option.name + " belongs to --deskew");
        }
    }
    return settings;
}

SharpenSettings readSharpenSettings(const std::string& command,
                                    const std::vector<ParsedOption>& options) {
    SharpenSettings settings;
    for (const ParsedOption& option : options) {
        if (option.name == "--amount") {
            // Well inside the range where the filters' 32-bit sums cannot
            // overflow for 8-bit values.
            settings.amount = parseNumber(command, option.name, option.value, -100.0, 100.0,
                                          "between -100 and 100");
        } else if (option.name == "--stencil") {
            // The text itself is compared, not a number, so spellings such as "9.0" or "05" are
            // refused.
            if (option.value != "5" && option.value != "9") {
                usageError(command, "--stencil " + option.value + ": expected 5 or 9");
            }
            settings.stencil = option.value == "5" ? 5 : 9;
        }
    }
    return settings;
}

namespace {

// The window's middle and size in source pixels, with no optional parts left.
struct Frame {
    double centerX;
    double centerY;
    double windowWidth;
    double windowHeight;
};

// The middle is a real number: a picture 101 pixels wide has its center at 50.5. `unlimitedWindow`
// matters only when no window was given: a resample passes true, while the sharpness measure
// passes false and gets exactly the picture's size.
Frame frameFor(const PictureSize& size, const WindowSettings& settings, bool unlimitedWindow) {
    Frame frame{size.width / 2.0, size.height / 2.0, double(size.width), double(size.height)};
    if (settings.center) {
        frame.centerX = settings.center->first;
        frame.centerY = settings.center->second;
    }
    if (settings.window) {
        frame.windowWidth = settings.window->first;
        frame.windowHeight = settings.window->second;
    } else if (unlimitedWindow) {
        // Wide enough to hold the whole turned picture from any center, so
        // a rotation keeps every corner.
        const double reach =
            2.0 * (std::fabs(frame.centerX) + std::fabs(frame.centerY) + size.width + size.height);
        // For a 100 x 50 picture with the default center the reach is 2 * (50 + 25 + 100 + 50) =
        // 450, well over the diagonal of about 112.
        frame.windowWidth = reach;
        frame.windowHeight = reach;
    }
    return frame;
}

// Whether the kernel samples position `f` on an axis of `length` pixels, by
// the same base index and bounds as the library's kernels.
bool kernelReaches(int32_t method, double f, int32_t length) {
    // The bounds follow from the neighbours each kernel reads around its base: none for nearest,
    // one after for bilinear, one either side for quadratic, one before and two after for cubic.
    // On a 10-pixel axis the cubic base may therefore run from 1 to 7.
    switch (method) {
        case PIXWELL_NEAREST: {
            const double base = std::trunc(f + 0.5);
            return base >= 0 && base <= length - 1;
        }
        case PIXWELL_BILINEAR: {
            // Truncation takes a position such as -0.4 to 0, which counts as reached; the floor in
            // the cubic case takes it to -1.
            const double base = std::trunc(f);
            return base >= 0 && base <= length - 2;
        }
        case PIXWELL_QUADRATIC: {
            const double base = std::trunc(f + 0.5);
            return base >= 1 && base <= length - 2;
        }
        case PIXWELL_CUBIC: {
            const double base = std::floor(f);
            return base >= 1 && base <= length - 3;
        }
        default: return true;
    }
}

// With no turn, each axis is resampled on its own: output index k samples
// origin + k / scale. This repeats the resampler's arithmetic for one axis
// (sizes and the center in single precision, the steps in double) and says
// whether both ends of the row, and so all of it, are reached.
bool windowReachable(int32_t length, float center, float window, float scale, int32_t method) {
    // `low` and `high` are the window's ends relative to the center, cut to the picture. Take 100
    // pixels, center 50, scale 2 and cubic. Window 96 gives ends -48 and 48, 194 outputs, origin 2
    // and last position 98.5, whose base 98 exceeds the limit of 97. Window 95 gives 192 outputs
    // from 2 to 97.5 and is reached.
    const double truncatedCenter = std::trunc(double(center));
    const double low = std::max(double(window) * -0.5, std::min(0.0, -truncatedCenter));
    const double high =
        std::min(double(window) * 0.5, std::max(0.0, -truncatedCenter + (length - 1)));
    const float count = std::trunc(float(high - low + 1.0) * scale);
    // Less than one output pixel counts as not reachable. Written as a negation, the test also
    // turns away a NaN.
    if (!(count >= 1.0f)) return false;
    const float sourceCenter = float((high + low) * 0.5) + center;
    const double step = 1.0 / double(scale);
    const double origin = std::trunc(double(sourceCenter)) - std::trunc(double(count) * step * 0.5);
    const double last = (double(count) - 1.0) * step + origin;
    return kernelReaches(method, origin, length) && kernelReaches(method, last, length);
}

// The widest whole-pixel window around `center` whose every output
// position the kernel reaches, so scaling leaves no black frame; 0 when
// the picture is too small for the kernel anywhere.
float reachableWindow(int32_t length, float center, float scale, int32_t method) {
    // The search goes down from the widest candidate, so the first success is the answer. The
    // counter has 64 bits so that length + 2 cannot overflow. A result of 0 means the same to the
    // caller whether it came from the last candidate or from finding none.
    for (int64_t window = int64_t{length} + 2; window >= 0; --window) {
        if (windowReachable(length, center, float(window), scale, method)) return float(window);
    }
    return 0.0f;
}

bool copiesTheWindow(const ResampleSettings& settings) {
    // The library copies instead of resampling when this sum, in single
    // precision, is below 0.001.
    const float scaleOff = std::fabs(float(settings.scale) - 1.0f);
    // A scale of 1.0005 with an angle of 0.0004 sums to about 0.0009 and is copied, although
    // neither value is exactly neutral.
    return settings.method == PIXWELL_WINDOW_COPY ||
           scaleOff + std::fabs(float(settings.frame.angle)) < 0.001f;
}

// The default window of an unturned resample: what every kernel position
// reaches, in place of the whole picture whose outer rows and columns the
// kernel cannot sample (black in the output).
void fitWindowToKernel(const PictureSize& size, const ResampleSettings& settings, Frame& frame) {
    // A window the user gave is kept. A turn mixes the two axes, so the test of one axis at a time
    // does not apply, and a copy uses no kernel. The angle is compared as float because that is
    // what the library receives.
    if (settings.frame.window || float(settings.frame.angle) != 0.0f || copiesTheWindow(settings)) {
        return;
    }
    const float scale = float(settings.scale);
    const float width = reachableWindow(size.width, float(frame.centerX), scale, settings.method);
    const float height =
        reachableWindow(size.height, float(frame.centerY), scale, settings.method);
    // Both axes are fitted or neither is. If the picture is too small for the kernel in one
    // direction, the frame from frameFor stays as it was.
    if (width > 0.0f && height > 0.0f) {
        frame.windowWidth = width;
        frame.windowHeight = height;
    }
}

std::string sizeText(const PictureSize& size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

[[noreturn]] void operationFailed(const Picture& picture, const char* operation, int32_t result) {
    fileError(picture.name, std::string(operation) + " failed: " + resultName(result) +
                                (result == E_OUTOFMEMORY ? " (out of memory)" : ""));
}

// Called after an operation that reported success, since that result alone does not show that any
// pixels are left.
void requirePicture(const Picture& picture, const char* operation, const char* why) {
    const PictureSize size = sizeOf(picture);
    if (size.width <= 0 || size.height <= 0) {
        fileError(picture.name, std::string(operation) + " left no picture (" + why + ")");
    }
}

// An upper estimate of the output size, to refuse absurd requests with a
// message instead of a failed allocation.
void checkOutputSize(const Picture& picture, const PictureSize& size, const Frame& frame,
                     const ResampleSettings& settings) {
    // The box around a turned picture: 100 x 50 turned by 90 degrees needs about 50 x 100. `shift`
    // widens it by twice the distance of the center from the picture's middle.
    const double cosine = std::fabs(std::cos(settings.frame.angle));
    const double sine = std::fabs(std::sin(settings.frame.angle));
    const double shift = 2.0 * (std::fabs(frame.centerX - size.width / 2.0) +
                                std::fabs(frame.centerY - size.height / 2.0));
    const double boxWidth = cosine * size.width + sine * size.height + shift;
    const double boxHeight = sine * size.width + cosine * size.height + shift;
    // The window limits the output unless the picture's box is smaller. A centered, unturned 1000
    // x 800 picture with a window of that size and scale 2 is estimated at 2002 x 1602. The
    // product is taken in double, so large requests do not wrap round before the comparison.
    const double outWidth = (std::min(frame.windowWidth, boxWidth) + 1.0) * settings.scale;
    const double outHeight = (std::min(frame.windowHeight, boxHeight) + 1.0) * settings.scale;
    if (outWidth * outHeight > double(pictureLimitPixels())) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "value out of range: the output would be about %.0f x %.0f pixels, more "
                      "than the memory this process can use holds",
                      outWidth, outHeight);
        fileError(picture.name, text);
    }
}

}  // namespace

std::string applyResample(Picture& picture, const ResampleSettings& given) {
    const PictureSize before = sizeOf(picture);
    // A copy, because deskewing writes the measured angle and a default window into the settings.
    ResampleSettings settings = given;
    std::string measured;
    if (settings.deskew) {
        const SkewMeasure measure = measureSkew(picture, settings.skew);
        // This is 0 when the measurement does not reach the minimum confidence. The step then goes
        // on without a turn, and the summary still shows what was measured.
        settings.frame.angle = deskewAngle(measure, settings.skew);
        if (!settings.frame.window) {
            // One pixel short each way: the turned picture keeps its size.
            settings.frame.window = NumberPair{before.width - 1.0, before.height - 1.0};
        }
        measured = ", deskew " + skewText(measure);
    }
    // The order matters: the frame needs the angle and window settled above, the fit needs the
    // frame's center, and the size check has to see the window that will really be used.
    Frame frame = frameFor(before, settings.frame, true);
    fitWindowToKernel(before, settings, frame);
    checkOutputSize(picture, before, frame, settings);
    const int32_t fill = settings.fill.value_or(0);
    // A fill of 0 goes through plain Resample. The error and the summary test the same condition,
    // so they name the call that was made.
    const int32_t result =
        fill == 0 ? Resample(picture.object, float(frame.centerX), float(frame.centerY),
                             float(frame.windowWidth), float(frame.windowHeight),
                             float(settings.frame.angle), float(settings.scale), settings.method)
                  : ResampleFill(picture.object, float(frame.centerX), float(frame.centerY),
                                 float(frame.windowWidth), float(frame.windowHeight),
                                 float(settings.frame.angle), float(settings.scale),
                                 settings.method, fill);
    if (result != 0) operationFailed(picture, fill == 0 ? "Resample" : "ResampleFill", result);
    requirePicture(picture, "resample", "the window or the scale gives 0 pixels");
    char text[160];
    std::snprintf(text, sizeof text, "resample %s -> %s (%s, %.4g rad, scale %g",
                  sizeText(before).c_str(), sizeText(sizeOf(picture)).c_str(),
                  methodName(settings.method), settings.frame.angle, settings.scale);
    // The conditional yields a std::string, which makes the first + join strings, as `text` is a
    // plain character array.
    return text + (fill == 0 ? std::string() : ", fill " + std::to_string(fill)) + measured + ")";
}

std::string applySharpen(Picture& picture, const SharpenSettings& settings) {
    const float amount = float(settings.amount);
    const int32_t result =
        settings.stencil == 5 ? Sharpen5(picture.object, amount) : Sharpen9(picture.object, amount);
    if (result != 0)
        operationFailed(picture, settings.stencil == 5 ? "Sharpen5" : "Sharpen9", result);
    char text[120];
    std::snprintf(text, sizeof text, "sharpen %s (%d-point, amount %g)",
                  sizeText(sizeOf(picture)).c_str(), settings.stencil, settings.amount);
    return text;
}

TrimSettings readTrimSettings(const std::string& command,
                              const std::vector<ParsedOption>& options) {
    TrimSettings settings;
    for (const ParsedOption& option : options) {
        if (option.name != "--threshold" && option.name != "--fuzz") continue;
        if (settings.mode != TrimMode::BlackMargin) {
            usageError(command, "--fuzz and --threshold cannot be combined");
        }
        if (option.name == "--threshold") {
            const double value =
                parseNumber(command, option.name, option.value, 0, 255, "between 0 and 255");
            if (value != std::floor(value)) {
                usageError(command, "--threshold must be a whole number between 0 and 255");
            }
            settings = {TrimMode::Threshold, int32_t(value)};
        } else if (option.value == "auto") {
            settings = {TrimMode::Automatic, 0};
        } else {
            // N% of the 255 levels above the border's own, rounded.
            std::string text = option.value;
            if (!text.empty() && text.back() == '%') text.pop_back();
            const double percent = parseNumber(command, option.name, text, 0, 100,
                                               "between 0 and 100 (percent), or alone");
            settings = {TrimMode::Fuzz, int32_t(std::floor(percent * 255.0 / 100.0 + 0.5))};
        }
    }
    return settings;
}

namespace {

int32_t lowerMedian(std::vector<int32_t>& values) {
    const auto middle = values.begin() + (values.size() - 1) / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

BorderLevels measureBorderLevels(const Picture& picture) {
    const Raster rows = rasterOfPicture(picture);
    const int32_t width = rows.width;
    const int32_t height = rows.height;
    const int32_t channels = rows.channels;
    auto level = [&](int32_t x, int32_t y) {
        const uint8_t* pixel = rows.row(y) + int64_t{x} * channels;
        int32_t sum = 0;
        for (int32_t channel = 0; channel < channels; ++channel) sum += pixel[channel];
        return sum / channels;
    };
    BorderLevels levels{};
    std::vector<int32_t> line;
    for (int32_t side = 0; side < 4; ++side) {
        line.clear();
        const bool row = side < 2;
        const int32_t length = row ? width : height;
        for (int32_t index = 0; index < length; ++index) {
            line.push_back(side == 0   ? level(index, 0)
                           : side == 1 ? level(index, height - 1)
                           : side == 2 ? level(0, index)
                                       : level(width - 1, index));
        }
        levels.edges[side] = lowerMedian(line);
    }
    line.clear();
    for (int32_t y = height / 4; y < height - height / 4; ++y) {
        for (int32_t x = width / 4; x < width - width / 4; ++x) line.push_back(level(x, y));
    }
    levels.paper = lowerMedian(line);
    for (const int32_t edge : levels.edges) {
        // A ratio, so light falling off toward one side of a dim page does
        // not make its paper a border; a difference, so a dark page has none.
        const bool dark = 5 * edge <= 2 * levels.paper && levels.paper - edge >= 48;
        if (dark && (!levels.border || edge > *levels.border)) levels.border = edge;
    }
    return levels;
}

std::optional<int32_t> trimLevel(const BorderLevels& levels, const TrimSettings& settings) {
    if (!levels.border) return std::nullopt;
    const int32_t border = *levels.border;
    const int32_t halfway = border + (levels.paper - border) / 2;
    // After a turn the border's edges are straight, and the line where it
    // meets the paper is a blend of the two: halfway takes it as well.
    if (settings.levelFromTurn) return halfway;
    if (settings.mode == TrimMode::Automatic) return border + (levels.paper - border) / 3;
    return std::min(border + settings.value, halfway);
}

namespace {

// Where a border meets the paper (and where a turn leaves a wedge of it)
// the lines are partly border and blends of the two, which a threshold
// makes into a line of ink: a trim around a turn takes up to this many
// lines more from each side while they have any of it.
constexpr int32_t kSliverLines = 4;

struct Box {
    int32_t left, top, width, height;
};

// Crops through the picture's rows and loads them again (SetBitmap keeps
// the resolution). After a cubic turn every value is 0..255; elsewhere a
// value outside, as a sharpen leaves it, comes back as its low 8 bits, as
// a file written there would hold it.
void cropPicture(Picture& picture, const Box& box) {
    const StoredRows rows = rowsOfPicture(picture);
    const uint8_t* first =
        rows.bytes.data() + int64_t{box.top} * rows.stride + int64_t{box.left} * rows.channels;
    const int32_t result = SetBitmap(picture.object, box.width, box.height,
                                     static_cast<int32_t>(rows.stride), rows.channels, first);
    const PictureSize size = sizeOf(picture);
    if (result != 0 || size.width != box.width || size.height != box.height) {
        fileError(picture.name, "out of memory cropping the picture");
    }
}

// `box` shrunk from each side: first past the lines that are border through
// and through (15/16 of their pixels below `solid`, for noise and dust; none
// when `solid` is 0), then past up to kSliverLines that have any border (a
// sixteenth of their pixels below `sliver`); each side stops at the middle.
Box shaveBox(const Picture& picture, const Box& box, int32_t solid, int32_t sliver) {
    const Raster rows = rasterOfPicture(picture);
    const int32_t channels = rows.channels;
    // Pixels of line `index` below `level`, over the box's span of the line.
    auto darkCount = [&](bool row, int32_t index, int32_t level) {
        int64_t count = 0;
        const int32_t from = row ? box.left : box.top;
        const int32_t to = from + (row ? box.width : box.height);
        for (int32_t along = from; along < to; ++along) {
            const uint8_t* pixel =
                rows.row(row ? index : along) + int64_t{row ? along : index} * channels;
            int32_t sum = 0;
            for (int32_t channel = 0; channel < channels; ++channel) sum += pixel[channel];
            count += sum < level * channels;
        }
        return count;
    };
    // One side: `start` the outermost line, stepping by `step` up to `limit`.
    auto shave = [&](bool row, int32_t start, int32_t step, int32_t limit) {
        const int64_t length = row ? box.width : box.height;
        int32_t line = start;
        while (solid > 0 && line != limit && darkCount(row, line, solid) * 16 >= 15 * length) {
            line += step;
        }
        for (int32_t taken = 0; taken < kSliverLines && line != limit; ++taken, line += step) {
            if (darkCount(row, line, sliver) * 16 < length) break;
        }
        return line;
    };
    const int32_t middleY = box.top + box.height / 2, middleX = box.left + box.width / 2;
    const int32_t top = shave(true, box.top, 1, middleY);
    const int32_t bottom = shave(true, box.top + box.height - 1, -1, middleY);
    const int32_t left = shave(false, box.left, 1, middleX);
    const int32_t right = shave(false, box.left + box.width - 1, -1, middleX);
    return {left, top, right - left + 1, bottom - top + 1};
}

// Whether a side of the picture is border at `level`: FindContentBox
// would move it.
bool hasBorder(const Picture& picture, int32_t level) {
    const PictureSize size = sizeOf(picture);
    int32_t width = 0, height = 0;
    const int32_t result = FindContentBox(picture.object, level, nullptr, nullptr, &width, &height);
    return result == 0 && (width != size.width || height != size.height);
}

// The trim after a turn: FindContentBox's box, less the slivers at its
// sides, into `box`; returns FindContentBox's result.
int32_t trimAfterTurn(Picture& picture, const TrimLevel& level, Box& box) {
    const PictureSize size = sizeOf(picture);
    const int32_t result =
        FindContentBox(picture.object, *level.level, &box.left, &box.top, &box.width, &box.height);
    if (result != 0) return result;
    box = shaveBox(picture, box, 0, level.sliver);
    if (box.width != size.width || box.height != size.height) cropPicture(picture, box);
    return 0;
}

// Where a crop kept its box in the picture before it, for the record: the
// size after is already on the line.
std::string boxText(const Box& box) {
    return ", box at " + std::to_string(box.left) + ", " + std::to_string(box.top);
}

}  // namespace

TrimLevel measureTrimLevel(const Picture& picture, const TrimSettings& settings) {
    if (settings.mode == TrimMode::Threshold) return {settings.value, settings.value, ""};
    const BorderLevels levels = measureBorderLevels(picture);
    char text[120];
    if (!levels.border) {
        std::snprintf(text, sizeof text, "edges %d %d %d %d, paper %d", levels.edges[0],
                      levels.edges[1], levels.edges[2], levels.edges[3], levels.paper);
        return {std::nullopt, 0, text};
    }
    std::snprintf(text, sizeof text, "border %d, paper %d", *levels.border, levels.paper);
    // A sliver: darker than three quarters of the way from border to paper.
    const int32_t sliver = *levels.border + 3 * (levels.paper - *levels.border) / 4;
    return {trimLevel(levels, settings), sliver, text};
}

std::string prepareTurn(Picture& picture, const Step& step, TrimLevel& beforeTurn,
                        std::optional<int32_t>& fill) {
    beforeTurn = measureTrimLevel(picture, *step.trimAfterTurn);
    if (!beforeTurn.level || !hasBorder(picture, *beforeTurn.level)) return "";
    const PictureSize before = sizeOf(picture);
    const Box whole{0, 0, before.width, before.height};
    const Box box = shaveBox(picture, whole, *beforeTurn.level, beforeTurn.sliver);
    std::string line;
    if (box.width != before.width || box.height != before.height) {
        cropPicture(picture, box);
        line = "trim " + sizeText(before) + " -> " + sizeText(sizeOf(picture)) +
               " (before the turn: the lines of border, below " +
               std::to_string(*beforeTurn.level) + ", and of slivers, below " +
               std::to_string(beforeTurn.sliver) + ")" + boxText(box);
    }
    if (step.fillFromTrim) {
        // Border still at an edge: the page lies askew on the bed.
        const PictureSize size = sizeOf(picture);
        const Box rest = shaveBox(picture, {0, 0, size.width, size.height}, 0, beforeTurn.sliver);
        fill = rest.width != size.width || rest.height != size.height ? 0 : 255;
    }
    return line;
}

std::string applyTrim(Picture& picture, const TrimSettings& settings,
                      const TrimLevel& beforeTurn) {
    const PictureSize before = sizeOf(picture);
    const std::string sizes = "trim " + sizeText(before) + " -> ";
    if (settings.mode == TrimMode::BlackMargin) {
        const int32_t result = RemoveBlackMargin(picture.object);
        if (result != 0) operationFailed(picture, "RemoveBlackMargin", result);
        requirePicture(picture, "trim", "the non-black content is less than 4 pixels wide or high");
        return sizes + sizeText(sizeOf(picture));
    }
    const TrimLevel found = settings.levelFromTurn ? beforeTurn : measureTrimLevel(picture, settings);
    const std::string when = settings.levelFromTurn ? " before the turn" : "";
    if (!found.level) {
        return sizes + sizeText(before) + " (kept as it is: no dark edge" + when + "; " +
               found.measured + ")";
    }
    // RemoveDarkMargin crops to FindContentBox's box at the same level,
    // which only reads the picture: asked first, it names the box kept.
    Box box{0, 0, before.width, before.height};
    int32_t result = 0;
    if (settings.levelFromTurn) {
        result = trimAfterTurn(picture, found, box);
    } else {
        result = FindContentBox(picture.object, *found.level, &box.left, &box.top, &box.width,
                                &box.height);
        if (result >= 0) result = RemoveDarkMargin(picture.object, *found.level);
    }
    if (result != 0 && result != 1) operationFailed(picture, "RemoveDarkMargin", result);
    const PictureSize after = sizeOf(picture);
    std::string line = sizes + sizeText(after) + " (" +
                       (found.measured.empty() ? "" : found.measured + when + ", ") +
                       "dark below " + std::to_string(*found.level) + ")";
    if (result == 1) line += ", kept as it is: every line is border";
    if (result == 0 && (after.width != before.width || after.height != before.height)) {
        line += boxText(box);
    }
    return line;
}

int32_t measureSharpness(const Picture& picture, const WindowSettings& settings) {
    const Frame frame = frameFor(sizeOf(picture), settings, false);
    int32_t sharpness = 0;
    // Held until the function returns, so the library call runs under the lock.
    const std::lock_guard<std::mutex> lock(sharpnessLock());
    GetSharpness(picture.object, float(frame.centerX), float(frame.centerY),
                 float(frame.windowWidth), float(frame.windowHeight), float(settings.angle),
                 &sharpness);
    return sharpness;
}

}  // namespace pixwell_cli
