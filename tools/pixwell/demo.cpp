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

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string sizeText(int32_t width, int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

void printStage(const char* stage, const std::string& call, const std::string& result,
                const std::string& detail, double milliseconds, const std::string& file) {
    std::printf("%-9s %-30s %-8s %-26s %8.2f ms  %s\n", stage, call.c_str(), result.c_str(),
                detail.c_str(), milliseconds, file.c_str());
}

struct DemoFiles {
    std::string directory;

    std::string path(const char* name) const { return directory + "/" + name; }
};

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

void checkResult(const Picture& picture, const char* call, int32_t result) {
    if (result != 0) fileError(picture.name, std::string(call) + " failed: " + resultName(result));
}

}  // namespace

int runDemo(const Arguments& args) {
    const ParsedArguments parsed = parseArguments("demo", args, {});
    if (parsed.help) {
        std::fputs(helpText("demo"), stdout);
        return 0;
    }
    if (parsed.positionals.size() > 1)
        usageError("demo", "unexpected argument " + parsed.positionals[1]);
    const DemoFiles files{parsed.positionals.empty() ? "demo-out" : parsed.positionals[0]};
    makeDirectories(files.directory);
    std::printf("%-9s %-30s %-8s %-26s %11s  %s\n", "stage", "call", "result", "size", "time",
                "file");

    // The chart goes through the library as any BMP file would.
    Clock::time_point start = Clock::now();
    const Chart chart = drawChart();
    const std::vector<uint8_t> chartFile = composeColourBmp(
        chart.width, chart.height, chart.bgrRows.data(), chart.stride, pelsPerMeterFromDpi(96));
    printStage("chart", "(drawn in memory)", "-", sizeText(chart.width, chart.height),
               millisecondsSince(start), writeStage(files, "1-chart.bmp", chartFile));

    Picture picture;
    picture.name = files.path("1-chart.bmp");
    picture.object = CreatePixwell();
    if (picture.object == nullptr)
        fileError(picture.name, "out of memory creating the image object");
    picture.channels = 3;
    start = Clock::now();
    const int32_t loaded =
        SetBitmapImage(picture.object, chartFile.data(), static_cast<int32_t>(chartFile.size()));
    const double loadTime = millisecondsSince(start);
    if (loaded != 0) fileError(picture.name, "SetBitmapImage returned " + std::to_string(loaded));
    printStage("load", "SetBitmapImage", std::to_string(loaded), sizeOfText(picture), loadTime, "");

    const float angle = static_cast<float>(kChartTiltDegrees * std::numbers::pi / 180.0);
    const PictureSize chartSize = sizeOf(picture);
    const float reach = 2.0f * static_cast<float>(chartSize.width + chartSize.height);
    start = Clock::now();
    int32_t result = Resample(picture.object, chartSize.width / 2.0f, chartSize.height / 2.0f,
                              reach, reach, angle, 1.0f, PIXWELL_CUBIC);
    const double resampleTime = millisecondsSince(start);
    checkResult(picture, "Resample", result);
    char call[64];
    std::snprintf(call, sizeof call, "Resample %gdeg cubic", kChartTiltDegrees);
    printStage("resample", call, resultName(result), sizeOfText(picture), resampleTime,
               writeStage(files, "2-resampled.bmp", encodePicture(picture)));

    const PictureSize turned = sizeOf(picture);
    auto measure = [&](const char* when, int32_t& sharpness) {
        const Clock::time_point measureStart = Clock::now();
        const int32_t measured =
            GetSharpness(picture.object, turned.width / 2.0f, turned.height / 2.0f,
                         float(turned.width), float(turned.height), 0.0f, &sharpness);
        printStage("measure", "GetSharpness", resultName(measured),
                   std::string("sharpness ") + std::to_string(sharpness) + " " + when,
                   millisecondsSince(measureStart), "");
    };
    int32_t sharpnessBefore = 0;
    measure("before", sharpnessBefore);

    start = Clock::now();
    result = Sharpen9(picture.object, 0.6f);
    const double sharpenTime = millisecondsSince(start);
    checkResult(picture, "Sharpen9", result);
    printStage("sharpen", "Sharpen9 amount 0.6", resultName(result), sizeOfText(picture),
               sharpenTime, writeStage(files, "3-sharpened.bmp", encodePicture(picture)));
    int32_t sharpnessAfter = 0;
    measure("after", sharpnessAfter);

    start = Clock::now();
    result = RemoveBlackMargin(picture.object);
    const double trimTime = millisecondsSince(start);
    checkResult(picture, "RemoveBlackMargin", result);
    printStage("trim", "RemoveBlackMargin", resultName(result), sizeOfText(picture), trimTime,
               writeStage(files, "4-trimmed.bmp", encodePicture(picture)));

    // The conversions take raw rows: the picture's, top row first.
    StoredRows rows = rowsOfPicture(picture);
    const int32_t pelsPerMeter = pelsPerMeterOf(picture);
    start = Clock::now();
    uint8_t* gray = ConvertBmp24bpp_to_8bpp(
        rows.width, rows.height, static_cast<int32_t>(rows.stride), 3, rows.bytes.data());
    const double grayTime = millisecondsSince(start);
    if (gray == nullptr) fileError(picture.name, "ConvertBmp24bpp_to_8bpp returned no block");
    const int64_t grayStride = paddedRowLength(rows.width);
    const std::vector<uint8_t> grayFile =
        composeIndexedBmp(rows.width, rows.height, true, 8, gray, grayStride, pelsPerMeter);
    printStage("gray", "ConvertBmp24bpp_to_8bpp", "block", sizeText(rows.width, rows.height),
               grayTime, writeStage(files, "5-gray.bmp", grayFile));

    // The diffusion works in the gray rows it is given; they are written
    // out already, so the block serves as its working space.
    start = Clock::now();
    uint8_t* bits =
        ConvertBmp8bpp_to_1bpp(rows.width, rows.height, static_cast<int32_t>(grayStride), 1, gray);
    const double bitsTime = millisecondsSince(start);
    releaseHostBlock(gray);
    if (bits == nullptr) fileError(picture.name, "ConvertBmp8bpp_to_1bpp returned no block");
    const std::vector<uint8_t> bitsFile =
        composeIndexedBmp(rows.width, rows.height, true, 1, bits,
                          paddedRowLength((rows.width + 7) / 8), pelsPerMeter);
    releaseHostBlock(bits);
    printStage("1-bit", "ConvertBmp8bpp_to_1bpp", "block", sizeText(rows.width, rows.height),
               bitsTime, writeStage(files, "6-bilevel.bmp", bitsFile));

    std::printf("sharpness %d before sharpening, %d after; files in %s/\n", sharpnessBefore,
                sharpnessAfter, files.directory.c_str());
    return 0;
}

}  // namespace pixwell_cli
