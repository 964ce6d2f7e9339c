// `pixwell demo`: the typical road of a picture through the library, on a
// chart drawn in memory, with every stage written out and timed.
#include <chrono>
#include <cstdio>
#include <numbers>
#include <string>

#include "chart.h"
#include "commands.h"
#include "file_io.h"
#include "options.h"
#include "picture.h"

namespace pixwell_cli {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time cannot distort it; fractions of a
// millisecond are kept.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string sizeText(int32_t width, int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The column widths match the heading printed by runDemo: the time takes 8 characters plus " ms",
// which fills the heading's 11.
void printStage(const char* stage, const std::string& call, const std::string& result,
                const std::string& detail, double milliseconds, const std::string& file) {
    std::printf("%-9s %-30s %-8s %-26s %8.2f ms  %s\n", stage, call.c_str(), result.c_str(),
                detail.c_str(), milliseconds, file.c_str());
}

struct DemoFiles {
    std::string directory;

    std::string path(const char* name) const { return directory + "/" + name; }
};

// Passes true for force, so the demo can be repeated into the same directory. Returns the path for
// the last column of the table.
std::string writeStage(const DemoFiles& files, const char* name,
                       const std::vector<uint8_t>& bytes) {
    const std::string path = files.path(name);
    writeFileAtomically(path, bytes, true);
    return path;
}

std::string sizeOfText(const Picture& picture) {
    const PictureSize size = sizeOf(picture);
    return sizeText(size.width, size.height);
}

// Ends the demo by throwing on any result other than 0, so later stages never work on a picture
// whose stage failed.
void checkResult(const Picture& picture, const char* call, int32_t result) {
    if (result != 0) fileError(picture.name, std::string(call) + " failed: " + resultName(result));
}

// The stages after the chart (drawn and loaded first), in order; each
// writes its file.
enum class DemoKind { Resample, Sharpen, Trim, Gray, Bilevel };

struct DemoStep {
    const char* stage;
    // A name inside the demo's directory, not a full path.
    const char* file;
    DemoKind kind;
    // The sharpness is measured after the stage, "before" or "after"
    // sharpening, into that slot of DemoState::sharpness.
    const char* measured;
    int slot;
};

// The order matters. Resample stores the turned size that both measurements use, and they come
// before trim, which may change the picture's size. The 1-bit stage works on the rows and the gray
// block that the gray stage leaves in DemoState.
const DemoStep kDemoSteps[] = {
    {"resample", "2-resampled.bmp", DemoKind::Resample, "before", 0},
    {"sharpen", "3-sharpened.bmp", DemoKind::Sharpen, "after", 1},
    {"trim", "4-trimmed.bmp", DemoKind::Trim, nullptr, 0},
    {"gray", "5-gray.bmp", DemoKind::Gray, nullptr, 0},
    {"1-bit", "6-bilevel.bmp", DemoKind::Bilevel, nullptr, 0},
};

// What the stages hand on: the picture, its rows for the conversions and
// the gray block that the 1-bit stage works in.
struct DemoState {
    // A reference, so the stages change the caller's picture in place and each one starts from the
    // result of the last.
    Picture& picture;
    StoredRows rows;
    // Null until the gray stage sets it; runDemo releases it after the last stage.
    uint8_t* gray;
    int32_t pelsPerMeter;
    int32_t sharpness[2];  // before and after sharpening
    // The picture's size just after Resample, kept for the measurements.
    PictureSize turned{0, 0};
};

// The time is that of the library call alone, not of writing its file.
struct StageOutcome {
    std::string call;
    std::string result;
    std::string size;
    double milliseconds;
    std::vector<uint8_t> file;
};

// Called after the clock has been read, so encoding the picture is not part of the time. The size
// is read here too and is the one the stage produced.
StageOutcome pictureStage(const Picture& picture, const std::string& call, int32_t result,
                          double milliseconds) {
    return {call, resultName(result), sizeOfText(picture), milliseconds, encodePicture(picture)};
}

StageOutcome runStage(DemoKind kind, DemoState& state) {
    Picture& picture = state.picture;
    switch (kind) {
        case DemoKind::Resample: {
            // The library call gets radians: 8 degrees become about 0.14.
            const float angle = static_cast<float>(kChartTiltDegrees * std::numbers::pi / 180.0);
            const PictureSize chartSize = sizeOf(picture);
            // Twice the sum of the sides is longer than the diagonal at any angle. A 600 x 400
            // chart would give 2000 against a diagonal of about 721.
            const float reach = 2.0f * static_cast<float>(chartSize.width + chartSize.height);
            const Clock::time_point start = Clock::now();
            const int32_t result =
                Resample(picture.object, chartSize.width / 2.0f, chartSize.height / 2.0f, reach,
                         reach, angle, 1.0f, PIXWELL_CUBIC);
            const double milliseconds = millisecondsSince(start);
            checkResult(picture, "Resample", result);
            // Asked for again because chartSize was taken before the turn.
            state.turned = sizeOf(picture);
            char call[64];
            // %g drops needless decimals, so the text reads "Resample 8deg cubic"; snprintf would
            // cut a longer one to the buffer.
            std::snprintf(call, sizeof call, "Resample %gdeg cubic", kChartTiltDegrees);
            return pictureStage(picture, call, result, milliseconds);
        }
        case DemoKind::Sharpen: {
            const Clock::time_point start = Clock::now();
            const int32_t result = Sharpen9(picture.object, 0.6f);
            const double milliseconds = millisecondsSince(start);
            checkResult(picture, "Sharpen9", result);
            // The amount in this text repeats the argument of the call above, so the two have to
            // be changed together.
            return pictureStage(picture, "Sharpen9 amount 0.6", result, milliseconds);
        }
        case DemoKind::Trim: {
            const Clock::time_point start = Clock::now();
            const int32_t result = RemoveBlackMargin(picture.object);
            const double milliseconds = millisecondsSince(start);
            checkResult(picture, "RemoveBlackMargin", result);
            // state.turned is left as it was, so after this stage it need no longer match the
            // picture.
            return pictureStage(picture, "RemoveBlackMargin", result, milliseconds);
        }
        case DemoKind::Gray: {
            // The conversions take raw rows: the picture's, top row first.
            state.rows = rowsOfPicture(picture);
            // Kept for the 1-bit stage as well, so both files carry the same resolution.
            state.pelsPerMeter = pelsPerMeterOf(picture);
            const StoredRows& rows = state.rows;
            const Clock::time_point start = Clock::now();
            // The result is a separate block and not a change to picture.object, so from here on
            // the stages pass on state.gray.
            state.gray = ConvertBmp24bpp_to_8bpp(rows.width, rows.height,
                                                 static_cast<int32_t>(rows.stride), 3,
                                                 rows.bytes.data());
            const double milliseconds = millisecondsSince(start);
            // These conversions return a pointer instead of a result code, so null takes the place
            // of the check in checkResult.
            if (state.gray == nullptr)
                fileError(picture.name, "ConvertBmp24bpp_to_8bpp returned no block");
            return {"ConvertBmp24bpp_to_8bpp", "block", sizeText(rows.width, rows.height),
                    milliseconds,
                    composeIndexedBmp(rows.width, rows.height, true, 8, state.gray,
                                      paddedRowLength(rows.width), state.pelsPerMeter)};
        }
        // Needs the gray stage to have run, since the size, the resolution and the gray block all
        // come from state.
        case DemoKind::Bilevel: {
            // The diffusion works in the gray rows it is given; they are
            // written out already, so the block serves as its working space.
            const StoredRows& rows = state.rows;
            const Clock::time_point start = Clock::now();
            uint8_t* bits = ConvertBmp8bpp_to_1bpp(
                rows.width, rows.height, static_cast<int32_t>(paddedRowLength(rows.width)), 1,
                state.gray);
            const double milliseconds = millisecondsSince(start);
            if (bits == nullptr) fileError(picture.name, "ConvertBmp8bpp_to_1bpp returned no block");
            // One bit per pixel, rounded up to whole bytes before the row is padded: a width of 10
            // needs (10 + 7) / 8 = 2 bytes.
            std::vector<uint8_t> file =
                composeIndexedBmp(rows.width, rows.height, true, 1, bits,
                                  paddedRowLength((rows.width + 7) / 8), state.pelsPerMeter);
            // Only after the file has been composed, because composeIndexedBmp reads the block.
            releaseHostBlock(bits);
            return {"ConvertBmp8bpp_to_1bpp", "block", sizeText(rows.width, rows.height),
                    milliseconds, file};
        }
    }
    // Reached only by a value outside the enumerators; each case above returns or throws.
    return {};
}

// The measure of the whole turned picture, as one more line.
void measureStage(const Picture& picture, const PictureSize& turned, const char* when,
                  int32_t& sharpness) {
    const Clock::time_point start = Clock::now();
    // The center and full size of the turned picture at angle 0 cover all of it. The result is
    // printed and not passed to checkResult, so a failed measurement shows in the table and the
    // demo goes on.
    const int32_t measured =
        GetSharpness(picture.object, turned.width / 2.0f, turned.height / 2.0f,
                     float(turned.width), float(turned.height), 0.0f, &sharpness);
    printStage("measure", "GetSharpness", resultName(measured),
               std::string("sharpness ") + std::to_string(sharpness) + " " + when,
               millisecondsSince(start), "");
}

}  // namespace

int runDemo(const Arguments& args) {
    const ParsedArguments parsed = parseArguments("demo", args, {});
    if (parsed.help) {
        std::fputs(helpText("demo"), stdout);
        return 0;
    }
    // The one argument allowed is the output directory, "demo-out" when none is given.
    if (parsed.positionals.size() > 1)
        usageError("demo", "unexpected argument " + parsed.positionals[1]);
    const DemoFiles files{parsed.positionals.empty() ? "demo-out" : parsed.positionals[0]};
    // Has to come before the first writeStage, which puts its file in this directory.
    makeDirectories(files.directory);
    std::printf("%-9s %-30s %-8s %-26s %11s  %s\n", "stage", "call", "result", "size", "time",
                "file");

    // The chart goes through the library as any BMP file would.
    Clock::time_point start = Clock::now();
    const Chart chart = drawChart();
    const std::vector<uint8_t> chartFile = composeColorBmp(
        chart.width, chart.height, chart.bgrRows.data(), chart.stride, pelsPerMeterFromDpi(96));
    printStage("chart", "(drawn in memory)", "-", sizeText(chart.width, chart.height),
               millisecondsSince(start), writeStage(files, "1-chart.bmp", chartFile));

    Picture picture;
    // Gives the messages of fileError a file to name; the library itself is handed the bytes in
    // memory.
    picture.name = files.path("1-chart.bmp");
    picture.object = CreatePixwell();
    if (picture.object == nullptr)
        fileError(picture.name, "out of memory creating the image object");
    // The chart is stored as blue, green and red, one byte each.
    picture.channels = 3;
    start = Clock::now();
    const int32_t loaded =
        SetBitmapImage(picture.object, chartFile.data(), static_cast<int32_t>(chartFile.size()));
    // Read before the check and the printing so that it covers the library call alone.
    const double loadTime = millisecondsSince(start);
    if (loaded != 0) fileError(picture.name, "SetBitmapImage returned " + std::to_string(loaded));
    printStage("load", "SetBitmapImage", std::to_string(loaded), sizeOfText(picture), loadTime, "");

    // The empty rows, null block and zeros are placeholders until the stages fill them.
    DemoState state{picture, {}, nullptr, 0, {0, 0}};
    for (const DemoStep& step : kDemoSteps) {
        const StageOutcome outcome = runStage(step.kind, state);
        printStage(step.stage, outcome.call, outcome.result, outcome.size, outcome.milliseconds,
                   writeStage(files, step.file, outcome.file));
        // The picture must be measured here, before the next stage changes it. "before" goes to
        // slot 0 after resampling, "after" to slot 1 after sharpening.
        if (step.measured != nullptr) {
            measureStage(picture, state.turned, step.measured, state.sharpness[step.slot]);
        }
    }
    const int32_t sharpnessBefore = state.sharpness[0];
    const int32_t sharpnessAfter = state.sharpness[1];
    // Not earlier than the end of the loop, as the 1-bit stage still works in this block.
    releaseHostBlock(state.gray);
    std::printf("sharpness %d before sharpening, %d after; files in %s/\n", sharpnessBefore,
                sharpnessAfter, files.directory.c_str());
    return 0;
}

}  // namespace pixwell_cli
