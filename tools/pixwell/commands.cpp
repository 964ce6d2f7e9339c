/*
 * Turns each subcommand's arguments into work. Apart from info, every command parses its
 * arguments, answers a help request, fills a Plan and hands it with the input names to runBatch,
 * whose return value becomes its own. Single steps and the run chain share the kStepFlags table,
 * which ties a flag to its step kind and to the options that step accepts. The info command works
 * alone: it goes through its files itself, prints what their headers say and keeps going after a
 * bad one.
 */
#include "commands.h"

#include <cstdio>
#include <optional>
#include <new>

#include "batch.h"
#include "file_io.h"
#include "options.h"
#include "page_reader.h"
#include "picture.h"
#include "steps.h"

namespace pixwell_cli {

namespace {

// Prints the help and returns true when it was asked for.
bool printedHelp(const std::string& command, const ParsedArguments& parsed) {
    // Callers ask this right after parsing and before they look for missing arguments, so help
    // works without an input file.
    if (!parsed.help) return false;
    std::fputs(helpText(command), stdout);
    return true;
}

// Whole bytes per pixel, at most 3: 8 bits give 1, 24 give 3, and 32 give 4, cut to 3. Depths
// under 8 bits give 0 because the division drops the remainder.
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
    // Both axes must be positive; otherwise the resolution stays at its default and is described
    // as such.
    if (headers.pelsPerMeterX > 0 && headers.pelsPerMeterY > 0) {
        resolution = {ResolutionUnit::PerMetre, double(headers.pelsPerMeterX),
                      double(headers.pelsPerMeterY)};
    }
    std::printf("%s: %d x %d pixels, BMP, %s, %s\n", path.c_str(), headers.width, headers.height,
                describeFormat(headers).c_str(), describeResolution(resolution).c_str());
    // Any nonzero compression value takes this branch, including 32-bit files with bit fields,
    // which the last line then reports as decoded by this tool.
    if (headers.compression != 0) {
        std::printf("  library reader: result 2 (compressed); this tool decodes the rows itself\n");
    } else {
        std::printf("  library reader: result 0, %d x %d, %d channel(s) of stored values\n",
                    headers.width, headers.height, channelsLoadedBy(headers));
    }
    const bool paletted = headers.bitCount <= 8;
    // A 32-bit file counts as masked only when its compression field is set, while a 16-bit file
    // does so in either case.
    const bool masked =
        headers.bitCount == 16 || (headers.bitCount == 32 && headers.compression != 0);
    std::printf("  this tool: %s%s\n",
                paletted ? "palette applied" : masked ? "color, bit fields decoded" : "color",
                headers.topDown ? "" : ", rows turned top row first");
}

// "1-bit" for a page of one sample of one bit (a fax page, a 1-bit PNG),
// else what the tool reads it as; then the stored form, the compression,
// the orientation it is turned from and the profile it carries.
std::string describeStorage(const Raster& page) {
    // One stored bit is not enough: a 1-bit page whose stored space is none of these three, such
    // as one with a palette, is named by its channel count instead.
    const bool bilevel = page.storedBits == 1 &&
                         (page.storedSpace == "min-is-white" || page.storedSpace == "min-is-black" ||
                          page.storedSpace == "gray");
    std::string text = bilevel ? "1-bit" : page.channels == 1 ? "gray" : "color";
    // With no stored depth known (0) the whole bracket is dropped, and the compression with it.
    if (page.storedBits > 0) {
        text += " (" + std::to_string(page.storedBits) + "-bit " + page.storedSpace;
        if (!page.compression.empty()) text += ", " + page.compression;
        text += ")";
    }
    // Orientation 1 is the upright one, so it goes unmentioned.
    if (page.orientation != 1) {
        text += ", orientation " + std::to_string(page.orientation) + " (read turned upright)";
    }
    if (!page.iccProfile.empty()) {
        text += ", ICC profile of " + std::to_string(page.iccProfile.size()) + " bytes";
    }
    return text;
}

// BMP files are described from the header bytes already read. Other formats go through the page
// reader, which gives one line per page.
void printInfo(const std::string& path) {
    uint64_t fileLength = 0;
    const std::vector<uint8_t> header = readFileHeaders(path, fileLength);
    const std::optional<FileFormat> format = detectFormat(header.data(), header.size());
    if (format == FileFormat::Bmp) {
        printBmpInfo(path, header, fileLength);
        return;
    }
    PageReader reader;
    ReaderFlags flags;
    // Only sizes and stored form are printed, so the reader is asked for headers without pixels.
    flags.headerOnly = true;
    openPageReader(reader, path, header, flags);
    Raster page;
    while (readNextPage(reader, page)) {
        std::string where = path;
        // nextIndex is looked at after the page has been read, so it serves as the page number
        // without adding one. Files of a single page show just their path.
        if (reader.pageCount > 1) where += " page " + std::to_string(reader.nextIndex);
        std::printf("%s: %d x %d pixels, %s, %s, %s\n", where.c_str(), page.width, page.height,
                    formatName(*format), describeStorage(page).c_str(),
                    describeResolution(page.resolution).c_str());
    }
}

}  // namespace

// Files are handled one after another, and the exit status is that of the last failure. With three
// files of which the second fails, the first and third are still printed and the second's status
// is returned.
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
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", error.message.c_str());
            status = error.status;
        } catch (const std::bad_alloc&) {
            std::fflush(stdout);
            std::fprintf(stderr, "pixwell: %s: out of memory\n", path.c_str());
            status = kExitFailure;
        }
    }
    return status;
}

namespace {

// Each entry holds the address of an option list, not a copy, so the lists are read only when a
// command runs. StepKind::Page has no entry: run does not know a --page flag, and runPage builds
// its step by hand.
const StepFlag kStepFlags[] = {
    {"--resample", StepKind::Resample, &kResampleOptions},
    {"--sharpen", StepKind::Sharpen, &kSharpenOptions},
    {"--trim", StepKind::Trim, &kTrimOptions},
    {"--sharpness", StepKind::Sharpness, &kWindowOptions},
    {"--gray", StepKind::Gray, &kNoOptions},
    {"--bilevel", StepKind::Bilevel, &kBilevelOptions},
    {"--skew", StepKind::Skew, &kSkewRangeOptions},
    {"--deskew", StepKind::Deskew, &kDeskewOptions},
    {"--orient", StepKind::Orient, &kOrientOptions},
    {"--warp", StepKind::Warp, &kWarpOptions},
};

// A null result is how groupSteps tells a step's option from the start of a new step.
const StepFlag* findStepFlag(const std::string& name) {
    for (const StepFlag& step : kStepFlags) {
        if (name == step.flag) return &step;
    }
    return nullptr;
}

// Meant for kinds that are in the table; a kind without an entry, such as Page, would get the
// --resample entry.
const StepFlag& stepFlagOf(StepKind kind) {
    for (const StepFlag& step : kStepFlags) {
        if (step.kind == kind) return step;
    }
    return kStepFlags[0];
}

bool stepAccepts(const StepFlag& step, const std::string& option) {
    for (const OptionSpec& known : *step.options) {
        if (option == known.name) return true;
    }
    return false;
}

// Every option after a step's flag belongs to that step, up to the next
// step's flag.
std::vector<Step> groupSteps(const std::vector<ParsedOption>& options) {
    std::vector<Step> steps;
    const StepFlag* current = nullptr;
    for (const ParsedOption& option : options) {
        if (const StepFlag* step = findStepFlag(option.name)) {
            // The check runs when another step arrives, so --trim --gray passes, while --gray
            // --trim stops at --trim. Options of the last step do not trigger it.
            if (!steps.empty() &&
                (steps.back().kind == StepKind::Gray || steps.back().kind == StepKind::Bilevel)) {
                usageError("run", steps.back().flag + " must be the last step");
            }
            steps.push_back({step->kind, step->flag, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, false});
            current = step;
            continue;
        }
        if (current == nullptr)
            usageError("run", option.name + " must follow the step it belongs to");
        // The parser was given the options of all steps in one list, so an option it accepted can
        // still stand behind the wrong step.
        if (!stepAccepts(*current, option.name)) {
            usageError("run", option.name + " does not belong to " + current->flag);
        }
        steps.back().options.push_back(option);
    }
    if (steps.empty()) usageError("run", "missing argument: at least one step");
    return steps;
}

// Parsing happens before the steps are known, so it needs the flags and options of all steps
// together. The flags take no value. An option that several steps share is listed once for each of
// them.
std::vector<OptionSpec> allRunOptions() {
    std::vector<OptionSpec> specs;
    for (const StepFlag& step : kStepFlags) {
        specs.push_back({step.flag, false});
        for (const OptionSpec& known : *step.options) specs.push_back(known);
    }
    return specs;
}

// A one-step chain: the options given are the step's.
int runSingleStep(const std::string& command, const Arguments& args, StepKind kind) {
    const StepFlag& flag = stepFlagOf(kind);
    ParsedArguments parsed = parseArguments(command, args, withBatchOptions(*flag.options));
    if (printedHelp(command, parsed)) return 0;
    Plan plan;
    plan.command = command;
    // Comes before parsed.options is copied into the step, which should hold only the step's own
    // options.
    plan.batch = readBatchOptions(command, parsed);
    plan.steps.push_back({kind, flag.flag, parsed.options, {}, {}, {}, {}, {}, {}, {}, {}, {}, false});
    // Settings are read before runBatch receives the inputs, so an option refused here stops the
    // command ahead of the batch.
    readStepSettings(command, plan.steps);
    return runBatch(plan, parsed.positionals);
}

}  // namespace

int runResample(const Arguments& args) {
    return runSingleStep("resample", args, StepKind::Resample);
}

int runTrim(const Arguments& args) {
    return runSingleStep("trim", args, StepKind::Trim);
}

int runSharpen(const Arguments& args) {
    return runSingleStep("sharpen", args, StepKind::Sharpen);
}

int runSharpness(const Arguments& args) {
    return runSingleStep("sharpness", args, StepKind::Sharpness);
}

int runGray(const Arguments& args) {
    return runSingleStep("gray", args, StepKind::Gray);
}

int runBilevel(const Arguments& args) {
    return runSingleStep("bilevel", args, StepKind::Bilevel);
}

int runSkew(const Arguments& args) {
    return runSingleStep("skew", args, StepKind::Skew);
}

int runOrient(const Arguments& args) {
    // The command measures only: --min-confidence is the --orient step's.
    ParsedArguments parsed = parseArguments("orient", args, withBatchOptions(kNoOptions));
    if (printedHelp("orient", parsed)) return 0;
    Plan plan;
    plan.command = "orient";
    plan.batch = readBatchOptions("orient", parsed);
    // No options and no readStepSettings call: the step runs with the default settings it is built
    // with.
    plan.steps.push_back({StepKind::Orient, "--orient", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, false});
    return runBatch(plan, parsed.positionals);
}

int runPage(const Arguments& args) {
    // The command measures only; the warp's options are the --warp step's.
    ParsedArguments parsed = parseArguments("page", args, withBatchOptions(kNoOptions));
    if (printedHelp("page", parsed)) return 0;
    Plan plan;
    plan.command = "page";
    plan.batch = readBatchOptions("page", parsed);
    plan.steps.push_back({StepKind::Page, "--page", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, false});
    return runBatch(plan, parsed.positionals);
}

int runWarp(const Arguments& args) {
    return runSingleStep("warp", args, StepKind::Warp);
}

int runClean(const Arguments& args) {
    ParsedArguments parsed = parseArguments("clean", args, withBatchOptions(kCleanOptions));
    if (printedHelp("clean", parsed)) return 0;
    Plan plan;
    plan.command = "clean";
    plan.batch = readBatchOptions("clean", parsed);
    // The plan gets no steps; the whole job is described by plan.clean, whose readers take the
    // options left after the batch ones.
    plan.clean = readCleanSettings("clean", parsed.options);
    return runBatch(plan, parsed.positionals);
}

int runChain(const Arguments& args) {
    ParsedArguments parsed = parseArguments("run", args, withBatchOptions(allRunOptions()));
    if (printedHelp("run", parsed)) return 0;
    Plan plan;
    plan.command = "run";
    plan.chained = true;
    plan.batch = readBatchOptions("run", parsed);
    // groupSteps refuses an option that the current step does not accept, so the batch options
    // must have been dealt with by readBatchOptions before this call. The order of the flags on
    // the command line becomes the order of plan.steps.
    plan.steps = groupSteps(parsed.options);
    readStepSettings("run", plan.steps);
    return runBatch(plan, parsed.positionals);
}

}  // namespace pixwell_cli
