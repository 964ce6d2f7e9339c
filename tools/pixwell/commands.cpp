#include "commands.h"

#include <cstdio>

#include "file_io.h"
#include "options.h"
#include "picture.h"
#include "steps.h"

namespace pixwell_cli {

namespace {

// Prints the help and returns true when it was asked for.
bool printedHelp(const std::string& command, const ParsedArguments& parsed) {
    if (!parsed.help) return false;
    std::fputs(helpText(command), stdout);
    return true;
}

void writePicture(const Picture& picture, const std::string& path, bool force) {
    writeFileAtomically(path, encodePicture(picture), force);
    const PictureSize size = sizeOf(picture);
    std::printf("wrote %s (%d x %d, %s)\n", path.c_str(), size.width, size.height,
                picture.channels == 1 ? "8-bit gray" : "24-bit colour");
}

// The common shape of the one-operation subcommands: IN OUT [options].
struct InOut {
    ParsedArguments parsed;
    std::string input;
    std::string output;
};

bool readInOut(const std::string& command, const Arguments& args,
               const std::vector<OptionSpec>& specs, InOut& inOut) {
    inOut.parsed = parseArguments(command, args, specs);
    if (printedHelp(command, inOut.parsed)) return false;
    requirePositionals(command, inOut.parsed, {"input file", "output file"});
    inOut.input = inOut.parsed.positionals[0];
    inOut.output = inOut.parsed.positionals[1];
    checkOutputAllowed(inOut.output, inOut.parsed.force);
    return true;
}

int channelsLoadedBy(const BmpHeaders& headers) {
    const int bytesPerPixel = headers.bitCount / 8;
    return bytesPerPixel < 3 ? bytesPerPixel : 3;
}

void printInfo(const std::string& path) {
    const std::vector<uint8_t> file = readWholeFile(path);
    const BmpHeaders headers = readBmpHeaders(path, file);
    Picture picture;
    picture.object = CreatePixwell();
    if (picture.object == nullptr) fileError(path, "out of memory creating the image object");
    const int32_t loaded =
        SetBitmapImage(picture.object, file.data(), static_cast<int32_t>(file.size()));
    const PictureSize size = sizeOf(picture);
    int32_t dpiX = 0;
    int32_t dpiY = 0;
    GetBitmapInfoDpi(picture.object, &dpiX, &dpiY);
    uint32_t writeLength = 0;
    GetBitmapImage(picture.object, &writeLength, nullptr);

    std::printf("%s: %d x %d pixels, %s, %d x %d dpi\n", path.c_str(), headers.width,
                headers.height, describeFormat(headers).c_str(), dpiX, dpiY);
    std::printf("  library reader: result %d, %d x %d, %d channel(s) of stored values\n", loaded,
                size.width, size.height, channelsLoadedBy(headers));
    if (writeLength == 0) {
        std::printf("  library writer: nothing to write for this depth\n");
    } else {
        std::printf("  library writer: a %u-byte %s file\n", writeLength,
                    channelsLoadedBy(headers) == 1 ? "8-bit" : "24-bit");
    }
    if (headers.bitCount == 16) {
        std::printf("  this tool: 16-bit files are not processed\n");
        return;
    }
    const StoredRows rows = decodeStoredRows(path, headers, file);
    std::printf("  this tool: %s%s%s\n", rows.channels == 1 ? "gray" : "colour",
                rows.sameAsLoader ? "" : ", palette applied",
                rows.topDown ? "" : ", rows turned top row first");
}

}  // namespace

int runInfo(const Arguments& args) {
    const ParsedArguments parsed = parseArguments("info", args, {});
    if (printedHelp("info", parsed)) return 0;
    if (parsed.positionals.empty()) usageError("info", "missing argument: input file");
    int status = 0;
    for (const std::string& path : parsed.positionals) {
        try {
            printInfo(path);
        } catch (const CliError& error) {
            // One bad file does not hide the others.
            std::fprintf(stderr, "%s\n", error.message.c_str());
            status = error.status;
        }
    }
    return status;
}

int runResample(const Arguments& args) {
    InOut inOut;
    if (!readInOut("resample", args, kResampleOptions, inOut)) return 0;
    const ResampleSettings settings = readResampleSettings("resample", inOut.parsed.options);
    Picture picture;
    loadPictureFile(picture, inOut.input);
    std::printf("%s\n", applyResample(picture, settings).c_str());
    writePicture(picture, inOut.output, inOut.parsed.force);
    return 0;
}

int runTrim(const Arguments& args) {
    InOut inOut;
    if (!readInOut("trim", args, {}, inOut)) return 0;
    Picture picture;
    loadPictureFile(picture, inOut.input);
    std::printf("%s\n", applyTrim(picture).c_str());
    writePicture(picture, inOut.output, inOut.parsed.force);
    return 0;
}

int runSharpen(const Arguments& args) {
    InOut inOut;
    if (!readInOut("sharpen", args, kSharpenOptions, inOut)) return 0;
    const SharpenSettings settings = readSharpenSettings("sharpen", inOut.parsed.options);
    Picture picture;
    loadPictureFile(picture, inOut.input);
    std::printf("%s\n", applySharpen(picture, settings).c_str());
    writePicture(picture, inOut.output, inOut.parsed.force);
    return 0;
}

int runSharpness(const Arguments& args) {
    const ParsedArguments parsed = parseArguments("sharpness", args, kWindowOptions);
    if (printedHelp("sharpness", parsed)) return 0;
    requirePositionals("sharpness", parsed, {"input file"});
    const WindowSettings settings = readWindowSettings("sharpness", parsed.options);
    Picture picture;
    loadPictureFile(picture, parsed.positionals[0]);
    std::printf("%d\n", measureSharpness(picture, settings));
    return 0;
}

namespace {

// gray and bilevel: the file's stored rows go to the conversion as they
// are, and the result keeps their order and the file's orientation.
int runConversion(const std::string& command, const Arguments& args, bool bilevel) {
    InOut inOut;
    if (!readInOut(command, args, {}, inOut)) return 0;
    const std::vector<uint8_t> file = readWholeFile(inOut.input);
    const BmpHeaders headers = readBmpHeaders(inOut.input, file);
    StoredRows rows = decodeStoredRows(inOut.input, headers, file);
    const std::vector<uint8_t> output =
        bilevel ? convertToBilevelBmp(inOut.input, rows, headers.pelsPerMeterX)
                : convertToGrayBmp(inOut.input, rows, headers.pelsPerMeterX);
    writeFileAtomically(inOut.output, output, inOut.parsed.force);
    std::printf("wrote %s (%d x %d, %s)\n", inOut.output.c_str(), rows.width, rows.height,
                bilevel ? "1-bit" : "8-bit gray");
    return 0;
}

}  // namespace

int runGray(const Arguments& args) {
    return runConversion("gray", args, false);
}

int runBilevel(const Arguments& args) {
    return runConversion("bilevel", args, true);
}

namespace {

enum class StepKind { Resample, Sharpen, Trim, Sharpness, Gray, Bilevel };

struct Step {
    StepKind kind;
    std::string flag;
    std::vector<ParsedOption> options;
};

struct StepFlag {
    const char* flag;
    StepKind kind;
    const std::vector<OptionSpec>* options;
};

const std::vector<OptionSpec> kNoOptions;

const StepFlag kStepFlags[] = {
    {"--resample", StepKind::Resample, &kResampleOptions},
    {"--sharpen", StepKind::Sharpen, &kSharpenOptions},
    {"--trim", StepKind::Trim, &kNoOptions},
    {"--sharpness", StepKind::Sharpness, &kWindowOptions},
    {"--gray", StepKind::Gray, &kNoOptions},
    {"--bilevel", StepKind::Bilevel, &kNoOptions},
};

const StepFlag* findStepFlag(const std::string& name) {
    for (const StepFlag& step : kStepFlags) {
        if (name == step.flag) return &step;
    }
    return nullptr;
}

bool stepAccepts(const StepFlag& step, const std::string& option) {
    for (const OptionSpec& known : *step.options) {
        if (option == known.name) return true;
    }
    return false;
}

// Every option after a step's flag belongs to that step, up to the next
// step's flag.
std::vector<Step> groupSteps(const ParsedArguments& parsed) {
    std::vector<Step> steps;
    const StepFlag* current = nullptr;
    for (const ParsedOption& option : parsed.options) {
        if (const StepFlag* step = findStepFlag(option.name)) {
            if (!steps.empty() &&
                (steps.back().kind == StepKind::Gray || steps.back().kind == StepKind::Bilevel)) {
                usageError("run", steps.back().flag + " must be the last step");
            }
            steps.push_back({step->kind, step->flag, {}});
            current = step;
            continue;
        }
        if (current == nullptr)
            usageError("run", option.name + " must follow the step it belongs to");
        if (!stepAccepts(*current, option.name)) {
            usageError("run", option.name + " does not belong to " + current->flag);
        }
        steps.back().options.push_back(option);
    }
    if (steps.empty()) usageError("run", "missing argument: at least one step");
    return steps;
}

std::vector<OptionSpec> allRunOptions() {
    std::vector<OptionSpec> specs;
    for (const StepFlag& step : kStepFlags) {
        specs.push_back({step.flag, false});
        for (const OptionSpec& known : *step.options) specs.push_back(known);
    }
    return specs;
}

}  // namespace

int runChain(const Arguments& args) {
    InOut inOut;
    if (!readInOut("run", args, allRunOptions(), inOut)) return 0;
    const std::vector<Step> steps = groupSteps(inOut.parsed);
    // Every step's settings are checked before the input is even read.
    for (const Step& step : steps) {
        if (step.kind == StepKind::Resample) readResampleSettings("run", step.options);
        if (step.kind == StepKind::Sharpen) readSharpenSettings("run", step.options);
        if (step.kind == StepKind::Sharpness) readWindowSettings("run", step.options);
    }
    Picture picture;
    loadPictureFile(picture, inOut.input);
    for (const Step& step : steps) {
        switch (step.kind) {
            case StepKind::Resample:
                std::printf(
                    "%s\n",
                    applyResample(picture, readResampleSettings("run", step.options)).c_str());
                break;
            case StepKind::Sharpen:
                std::printf(
                    "%s\n",
                    applySharpen(picture, readSharpenSettings("run", step.options)).c_str());
                break;
            case StepKind::Trim: std::printf("%s\n", applyTrim(picture).c_str()); break;
            case StepKind::Sharpness:
                std::printf("sharpness %d\n",
                            measureSharpness(picture, readWindowSettings("run", step.options)));
                break;
            case StepKind::Gray:
            case StepKind::Bilevel: {
                StoredRows rows = rowsOfPicture(picture);
                const bool bilevel = step.kind == StepKind::Bilevel;
                const int32_t pelsPerMeter = pelsPerMeterOf(picture);
                writeFileAtomically(inOut.output,
                                    bilevel ? convertToBilevelBmp(inOut.input, rows, pelsPerMeter)
                                            : convertToGrayBmp(inOut.input, rows, pelsPerMeter),
                                    inOut.parsed.force);
                std::printf("wrote %s (%d x %d, %s)\n", inOut.output.c_str(), rows.width,
                            rows.height, bilevel ? "1-bit" : "8-bit gray");
                return 0;
            }
        }
    }
    writePicture(picture, inOut.output, inOut.parsed.force);
    return 0;
}

}  // namespace pixwell_cli
