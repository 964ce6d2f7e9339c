#include "commands.h"

#include <cstdio>
#include <optional>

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

// The common shape of the one-operation subcommands: IN OUT [options].
struct InOut {
    ParsedArguments parsed;
    std::string input;
    std::string output;
    FileFormat format = FileFormat::Bmp;
};

const char* depthName(const Raster& page) {
    return page.bitsPerPixel == 1 ? "1-bit" : page.channels == 1 ? "8-bit gray" : "24-bit colour";
}

void reportWritten(const InOut& inOut, const std::vector<Raster>& pages) {
    std::printf("wrote %s (%d x %d, %s", inOut.output.c_str(), pages[0].width, pages[0].height,
                depthName(pages[0]));
    if (pages.size() > 1) std::printf(", %zu pages", pages.size());
    std::printf(", %s)\n", formatName(inOut.format));
}

void writeOutput(const InOut& inOut, const std::vector<Raster>& pages) {
    writeRasters(inOut.output, pages, inOut.format, inOut.parsed.force);
    reportWritten(inOut, pages);
}

void writeOutput(const InOut& inOut, const std::vector<Picture>& pages) {
    writePages(inOut.output, pages, inOut.format, inOut.parsed.force);
    std::vector<Raster> shapes;
    for (const Picture& picture : pages) {
        const PictureSize size = sizeOf(picture);
        Raster shape;
        shape.width = size.width;
        shape.height = size.height;
        shape.channels = picture.channels;
        shape.bitsPerPixel = 8 * picture.channels;
        shapes.push_back(shape);
    }
    reportWritten(inOut, shapes);
}

bool readInOut(const std::string& command, const Arguments& args,
               const std::vector<OptionSpec>& specs, InOut& inOut) {
    inOut.parsed = parseArguments(command, args, specs);
    if (printedHelp(command, inOut.parsed)) return false;
    requirePositionals(command, inOut.parsed, {"input file", "output file"});
    inOut.input = inOut.parsed.positionals[0];
    inOut.output = inOut.parsed.positionals[1];
    inOut.format = outputFormatFor(command, inOut.output, inOut.parsed.format);
    checkOutputAllowed(inOut.output, inOut.parsed.force);
    return true;
}

int channelsLoadedBy(const BmpHeaders& headers) {
    const int bytesPerPixel = headers.bitCount / 8;
    return bytesPerPixel < 3 ? bytesPerPixel : 3;
}

// What the library's BMP reader would make of the file, told from the
// headers alone (they are checked against the file's length).
void printBmpInfo(const std::string& path, const std::vector<uint8_t>& header,
                  uint64_t fileLength) {
    const BmpHeaders headers = readBmpHeaders(path, header, fileLength);
    Resolution resolution;
    if (headers.pelsPerMeterX > 0 && headers.pelsPerMeterY > 0) {
        resolution = {ResolutionUnit::PerMetre, double(headers.pelsPerMeterX),
                      double(headers.pelsPerMeterY)};
    }
    std::printf("%s: %d x %d pixels, BMP, %s, %s\n", path.c_str(), headers.width, headers.height,
                describeFormat(headers).c_str(), describeResolution(resolution).c_str());
    if (headers.compression != 0) {
        std::printf("  library reader: result 2 (compressed); this tool decodes the rows itself\n");
    } else {
        std::printf("  library reader: result 0, %d x %d, %d channel(s) of stored values\n",
                    headers.width, headers.height, channelsLoadedBy(headers));
    }
    const bool paletted = headers.bitCount <= 8;
    const bool masked =
        headers.bitCount == 16 || (headers.bitCount == 32 && headers.compression != 0);
    std::printf("  this tool: %s%s\n",
                paletted ? "palette applied" : masked ? "colour, bit fields decoded" : "colour",
                headers.topDown ? "" : ", rows turned top row first");
}

void printInfo(const std::string& path) {
    uint64_t fileLength = 0;
    const std::vector<uint8_t> header = readFileHeaders(path, fileLength);
    const std::optional<FileFormat> format = detectFormat(header.data(), header.size());
    if (format == FileFormat::Bmp) {
        printBmpInfo(path, header, fileLength);
        return;
    }
    const std::vector<Raster> pages = decodeFile(path, header, true);
    for (size_t index = 0; index < pages.size(); ++index) {
        const Raster& page = pages[index];
        std::string where = path;
        if (pages.size() > 1) where += " page " + std::to_string(index + 1);
        std::printf("%s: %d x %d pixels, %s, %s, %s\n", where.c_str(), page.width, page.height,
                    formatName(*format), page.channels == 1 ? "gray" : "colour",
                    describeResolution(page.resolution).c_str());
    }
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
    std::vector<Picture> pages = loadPages(inOut.input);
    for (Picture& picture : pages) std::printf("%s\n", applyResample(picture, settings).c_str());
    writeOutput(inOut, pages);
    return 0;
}

int runTrim(const Arguments& args) {
    InOut inOut;
    if (!readInOut("trim", args, {}, inOut)) return 0;
    std::vector<Picture> pages = loadPages(inOut.input);
    for (Picture& picture : pages) std::printf("%s\n", applyTrim(picture).c_str());
    writeOutput(inOut, pages);
    return 0;
}

int runSharpen(const Arguments& args) {
    InOut inOut;
    if (!readInOut("sharpen", args, kSharpenOptions, inOut)) return 0;
    const SharpenSettings settings = readSharpenSettings("sharpen", inOut.parsed.options);
    std::vector<Picture> pages = loadPages(inOut.input);
    for (Picture& picture : pages) std::printf("%s\n", applySharpen(picture, settings).c_str());
    writeOutput(inOut, pages);
    return 0;
}

int runSharpness(const Arguments& args) {
    const ParsedArguments parsed = parseArguments("sharpness", args, kWindowOptions);
    if (printedHelp("sharpness", parsed)) return 0;
    requirePositionals("sharpness", parsed, {"input file"});
    const WindowSettings settings = readWindowSettings("sharpness", parsed.options);
    for (const Picture& picture : loadPages(parsed.positionals[0])) {
        std::printf("%d\n", measureSharpness(picture, settings));
    }
    return 0;
}

namespace {

// gray and bilevel: the file's stored rows go to the conversion as they
// are, and the result keeps their order and the file's orientation.
int runConversion(const std::string& command, const Arguments& args, bool bilevel) {
    InOut inOut;
    if (!readInOut(command, args, {}, inOut)) return 0;
    std::vector<Raster> pages = loadRasters(inOut.input);
    for (Raster& page : pages) {
        page = bilevel ? convertToBilevel(inOut.input, page) : convertToGray(inOut.input, page);
    }
    writeOutput(inOut, pages);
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
    std::vector<Picture> pages = loadPages(inOut.input);
    std::vector<Raster> converted;
    for (Picture& picture : pages) {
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
                    // The last step: the page leaves the library as rows.
                    Raster rows = rasterOfPicture(picture);
                    converted.push_back(step.kind == StepKind::Bilevel
                                            ? convertToBilevel(inOut.input, rows)
                                            : convertToGray(inOut.input, rows));
                    break;
                }
            }
        }
    }
    if (converted.empty()) {
        writeOutput(inOut, pages);
    } else {
        writeOutput(inOut, converted);
    }
    return 0;
}

}  // namespace pixwell_cli
