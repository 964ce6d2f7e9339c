#include "batch.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "file_io.h"
#include "formats.h"
#include "memory_limits.h"
#include "page_reader.h"
#include "picture.h"

namespace pixwell_cli {

namespace {

constexpr int kMaxJobs = 64;

struct FileTask {
    std::string input;
    std::string output;  // empty for a command that only measures
    FileFormat format = FileFormat::Bmp;
};

bool measuresOnly(const Plan& plan) {
    return !plan.chained && !plan.clean && (plan.steps.front().kind == StepKind::Sharpness ||
                             plan.steps.front().kind == StepKind::Skew ||
                             plan.steps.front().kind == StepKind::Orient);
}

bool endsWithSeparator(const std::string& path) {
#ifdef _WIN32
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
#else
    return !path.empty() && path.back() == '/';
#endif
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of(
#ifdef _WIN32
        "/\\:"
#else
        "/"
#endif
    );
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An input's name for an output of `format`: its extension replaced
// unless it already names that format (scan.tiff stays scan.tiff).
std::string renamedFor(const std::string& name, FileFormat format) {
    const size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    if (hasExtension && formatOfName(name) == format) return name;
    return (hasExtension ? name.substr(0, dot) : name) + extensionOf(format);
}

// The rule for OUT: a folder when it ends in a separator, when it is an
// existing folder, or when more than one input is given; each input is
// then written into it under its own file name (with the extension of
// --format when one is given).
std::vector<FileTask> planTasks(const Plan& plan, const std::vector<std::string>& positionals) {
    const std::string& command = plan.command;
    if (positionals.empty()) usageError(command, "missing argument: input file");
    std::vector<FileTask> tasks;
    if (measuresOnly(plan)) {
        for (const std::string& input : positionals) tasks.push_back({input, "", FileFormat::Bmp});
    } else {
        if (positionals.size() < 2) usageError(command, "missing argument: output file");
        const std::string& out = positionals.back();
        const bool folder = positionals.size() > 2 || endsWithSeparator(out) || isDirectory(out);
        if (folder && out == "-") usageError(command, "standard output (-) takes one input");
        for (size_t index = 0; index + 1 < positionals.size(); ++index) {
            const std::string& input = positionals[index];
            if (!folder) {
                tasks.push_back({input, out, outputFormatFor(command, out, plan.batch.format)});
                continue;
            }
            if (input == "-") usageError(command, "standard input (-) cannot go into a folder");
            std::string name = baseName(input);
            if (name.empty()) usageError(command, input + " names no file");
            // With --format the name says the new format too: page.jpg
            // becomes page.png, not a .jpg file holding PNG.
            FileFormat format = outputFormatFor(command, out + "/" + name, plan.batch.format);
            if (!plan.batch.format.empty()) name = renamedFor(name, format);
            const std::string output = (endsWithSeparator(out) ? out : out + "/") + name;
            tasks.push_back({input, output, format});
        }
    }
    size_t standardInputs = 0;
    for (size_t index = 0; index < tasks.size(); ++index) {
        if (tasks[index].input == "-" && ++standardInputs > 1) {
            usageError(command, "standard input (-) can be read only once");
        }
        for (size_t earlier = 0; earlier < index && !tasks[index].output.empty(); ++earlier) {
            if (tasks[earlier].output == tasks[index].output) {
                usageError(command, tasks[earlier].input + " and " + tasks[index].input +
                                        " would both be written to " + tasks[index].output);
            }
        }
    }
    return tasks;
}

const char* depthName(const Raster& page) {
    return page.bitsPerPixel == 1 ? "1-bit" : page.channels == 1 ? "8-bit gray" : "24-bit color";
}

std::string wroteLine(const OutputTarget& target, const std::vector<Raster>& pages,
                      FileFormat format) {
    std::string line = "wrote " + target.name + " (" + std::to_string(pages[0].width) + " x " +
                       std::to_string(pages[0].height) + ", " + depthName(pages[0]);
    if (pages.size() > 1) line += ", " + std::to_string(pages.size()) + " pages";
    return line + ", " + formatName(format) + ")\n";
}

Raster shapeOf(const Picture& picture) {
    const PictureSize size = sizeOf(picture);
    Raster shape;
    shape.width = size.width;
    shape.height = size.height;
    shape.channels = picture.channels;
    shape.bitsPerPixel = 8 * picture.channels;
    return shape;
}

Raster converted(const std::string& name, Raster rows, const Step& step) {
    return step.kind == StepKind::Bilevel ? convertToBilevel(name, rows, step.bilevel)
                                          : convertToGray(name, rows);
}

void openInput(const Plan& plan, const FileTask& task, PageReader& reader) {
    ReaderFlags flags;
    flags.autoOrient = plan.batch.autoOrient;
    // Bottom-up BMP rows stay in their order: the conversions work on them.
    flags.storedOrder = true;
    openPageReader(reader, task.input, readWholeFile(task.input), flags);
}

// Refused before any page is worked on.
void checkPagesFit(const FileTask& task, const PageReader& reader) {
    if (reader.pageCount > 1 && task.format != FileFormat::Tiff) {
        fileError(task.input, std::to_string(reader.pageCount) +
                                  " pages: only a TIFF file holds more than "
                                  "one (name the output .tif, or give --format tiff)");
    }
}

Raster shapeOfRows(const Raster& rows) {
    Raster shape;
    shape.width = rows.width;
    shape.height = rows.height;
    shape.channels = rows.channels;
    shape.bitsPerPixel = rows.bitsPerPixel;
    return shape;
}

// gray and bilevel on their own: the file's stored rows go to the
// conversion as they are, and the result keeps their order and the file's
// orientation. One page at a time.
std::string convertStoredRows(const Plan& plan, const FileTask& task, const OutputTarget& target,
                              const Step& step) {
    PageReader reader;
    openInput(plan, task, reader);
    checkPagesFit(task, reader);
    PageWriter writer;
    openPageWriter(writer, task.input, task.format, reader.pageCount);
    std::vector<Raster> shapes;
    Raster page;
    while (readNextPage(reader, page)) {
        const Raster rows = converted(task.input, std::move(page), step);
        shapes.push_back(shapeOfRows(rows));
        addPage(writer, rows);
    }
    writeOutput(target, finishPages(writer));
    return wroteLine(target, shapes, task.format);
}

std::string printed(const std::string& line) {
    return line.empty() ? line : line + "\n";
}

// One page through the steps; a conversion ends the chain and gives rows.
std::string applySteps(const Plan& plan, const FileTask& task, Picture& picture,
                       bool nameMeasures, std::vector<Raster>& conversions) {
    std::string lines;
    if (plan.clean) {
        std::vector<Raster> bilevel;
        lines += applyClean(picture, *plan.clean, bilevel) + "\n";
        for (Raster& rows : bilevel) conversions.push_back(std::move(rows));
        return lines;
    }
    TrimLevel beforeTurn;  // measured for a trim that follows a turn
    for (const Step& step : plan.steps) {
        switch (step.kind) {
            case StepKind::Resample: {
                ResampleSettings settings = step.resample;
                if (step.trimAfterTurn) {
                    lines += printed(prepareTurn(picture, step, beforeTurn, settings.fill));
                }
                lines += applyResample(picture, settings) + "\n";
                break;
            }
            case StepKind::Sharpen: lines += applySharpen(picture, step.sharpen) + "\n"; break;
            case StepKind::Trim: lines += applyTrim(picture, step.trim, beforeTurn) + "\n"; break;
            case StepKind::Sharpness: {
                const std::string value = std::to_string(measureSharpness(picture, step.window));
                if (!measuresOnly(plan)) {
                    lines += "sharpness " + value + "\n";
                } else {
                    lines += (nameMeasures ? task.input + ": " : std::string()) + value + "\n";
                }
                break;
            }
            case StepKind::Skew: {
                const std::string value = skewText(measureSkew(picture, step.skew));
                if (!measuresOnly(plan)) {
                    lines += "skew " + value + "\n";
                } else {
                    lines += (nameMeasures ? task.input + ": " : std::string()) + value + "\n";
                }
                break;
            }
            case StepKind::Deskew: {
                SkewSettings settings = step.skew;
                if (step.trimAfterTurn) {
                    lines += printed(prepareTurn(picture, step, beforeTurn, settings.fill));
                }
                lines += applyDeskew(picture, settings) + "\n";
                break;
            }
            case StepKind::Orient:
                if (measuresOnly(plan)) {
                    // One line per page, always named: the turn is of this file.
                    lines += task.input + ": " + orientText(measureOrientation(picture)) + "\n";
                } else {
                    lines += applyOrient(picture, step.orient) + "\n";
                }
                break;
            case StepKind::Gray:
            case StepKind::Bilevel:
                conversions.push_back(converted(task.input, rasterOfPicture(picture), step));
                return lines;
        }
    }
    return lines;
}

// One file through the plan, one page at a time (a file of many pages
// holds one page's pictures); returns the lines to report.
std::string processFile(const Plan& plan, const FileTask& task, bool nameMeasures) {
    const bool measuring = measuresOnly(plan);
    const OutputTarget target =
        measuring ? OutputTarget{} : resolveOutput(task.output, plan.batch.force);
    const bool convertsOnly =
        !plan.chained && !plan.clean && (plan.steps.front().kind == StepKind::Gray ||
                                         plan.steps.front().kind == StepKind::Bilevel);
    if (convertsOnly) {
        return convertStoredRows(plan, task, target, plan.steps.front());
    }
    PageReader reader;
    openInput(plan, task, reader);
    if (!measuring) checkPagesFit(task, reader);
    const bool plainBmp = isPlainBmp(reader.file);
    PageWriter writer;
    if (!measuring) openPageWriter(writer, task.input, task.format, reader.pageCount);
    std::vector<uint8_t> libraryBmp;
    std::vector<Raster> shapes;
    std::string lines;
    Raster page;
    while (readNextPage(reader, page)) {
        Picture picture;
        loadRaster(picture, task.input, page, plainBmp ? &reader.file : nullptr);
        page = Raster{};
        std::vector<Raster> conversions;
        lines += applySteps(plan, task, picture, nameMeasures, conversions);
        if (measuring) continue;
        if (!conversions.empty()) {
            shapes.push_back(shapeOfRows(conversions.front()));
            addPage(writer, conversions.front());
            continue;
        }
        shapes.push_back(shapeOf(picture));
        if (task.format == FileFormat::Bmp) {
            // The library's own writer, with the source's exact resolution.
            libraryBmp = encodePicture(picture);
        } else {
            if (shapes.back().width <= 0 || shapes.back().height <= 0) {
                fileError(picture.name, "no picture left to write (its size is 0)");
            }
            addPage(writer, rasterOfPicture(picture));
        }
    }
    if (measuring) return lines;
    writeOutput(target, libraryBmp.empty() ? finishPages(writer) : libraryBmp);
    return lines + wroteLine(target, shapes, task.format);
}

struct Outcome {
    std::string lines;
    std::string error;
    int status = 0;
};

Outcome runTask(const Plan& plan, const FileTask& task, bool nameMeasures) {
    Outcome outcome;
    try {
        outcome.lines = processFile(plan, task, nameMeasures);
    } catch (const CliError& error) {
        outcome.error = error.message;
        outcome.status = error.status;
    } catch (const std::bad_alloc&) {
        outcome.error = "pixwell: " + task.input +
                        ": out of memory (the picture does not fit in this process's memory)";
        outcome.status = kExitFailure;
    }
    return outcome;
}

// An output that is standard output under another name (/dev/stdout,
// /dev/fd/1, or the file it was redirected to).
bool isStandardOutput(const std::string& path) {
    if (path == "-") return true;
#ifdef _WIN32
    return false;
#else
    struct stat output {};
    struct stat standard {};
    return stat(path.c_str(), &output) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
           output.st_dev == standard.st_dev && output.st_ino == standard.st_ino;
#endif
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// Shared by the workers: the next task to take, and the report, printed
// file by file so lines of different files never interleave.
struct Batch {
    const Plan& plan;
    const std::vector<FileTask>& tasks;
    std::FILE* report;
    bool showProgress;
    std::mutex lock;
    size_t next = 0;
    size_t finished = 0;
    size_t failed = 0;
    int status = 0;
    size_t progressLength = 0;
};

void clearProgress(Batch& batch) {
    if (batch.progressLength == 0) return;
    std::fprintf(batch.report, "\r%*s\r", static_cast<int>(batch.progressLength), "");
    batch.progressLength = 0;
}

void record(Batch& batch, const Outcome& outcome) {
    const std::lock_guard<std::mutex> guard(batch.lock);
    clearProgress(batch);
    std::fputs(outcome.lines.c_str(), batch.report);
    if (!outcome.error.empty()) {
        std::fflush(batch.report);
        std::fprintf(stderr, "%s\n", outcome.error.c_str());
        ++batch.failed;
        if (outcome.status > batch.status) batch.status = outcome.status;
    }
    ++batch.finished;
    if (batch.showProgress && batch.finished < batch.tasks.size()) {
        char text[96];
        const int length = std::snprintf(text, sizeof text, "[%zu/%zu] %zu failed", batch.finished,
                                         batch.tasks.size(), batch.failed);
        std::fputs(text, batch.report);
        batch.progressLength = static_cast<size_t>(length);
    }
    std::fflush(batch.report);
}

void work(Batch& batch) {
    const bool nameMeasures = batch.tasks.size() > 1;
    for (;;) {
        size_t index = 0;
        {
            const std::lock_guard<std::mutex> guard(batch.lock);
            if (batch.next >= batch.tasks.size()) return;
            index = batch.next++;
        }
        record(batch, runTask(batch.plan, batch.tasks[index], nameMeasures));
    }
}

}  // namespace

std::vector<OptionSpec> withBatchOptions(std::vector<OptionSpec> options) {
    options.push_back({"--jobs", true});
    options.push_back({"--no-auto-orient", false});
    return options;
}

BatchOptions readBatchOptions(const std::string& command, ParsedArguments& parsed) {
    BatchOptions options;
    options.force = parsed.force;
    options.format = parsed.format;
    bool jobsGiven = false;
    std::vector<ParsedOption> rest;
    for (const ParsedOption& option : parsed.options) {
        if (option.name == "--no-auto-orient") {
            options.autoOrient = false;
            continue;
        }
        if (option.name != "--jobs") {
            rest.push_back(option);
            continue;
        }
        if (jobsGiven) usageError(command, "--jobs given twice");
        jobsGiven = true;
        const double jobs = parseNumber(command, option.name, option.value, 1, kMaxJobs,
                                        "a whole number from 1 to 64");
        if (jobs != std::floor(jobs)) {
            usageError(command, "--jobs " + option.value + ": expected a whole number");
        }
        options.jobs = static_cast<int>(jobs);
    }
    parsed.options = rest;
    return options;
}

int runBatch(const Plan& plan, const std::vector<std::string>& positionals) {
    const std::vector<FileTask> tasks = planTasks(plan, positionals);
    const std::string& out = positionals.back();
    const bool folder = !measuresOnly(plan) && tasks.front().output != out;
    if (folder) makeDirectories(out);
    // The report lines must not end up inside the picture.
    const bool toStandardOutput = !measuresOnly(plan) && !folder && isStandardOutput(out);
    std::FILE* report = toStandardOutput ? stderr : stdout;
    Batch batch{plan, tasks, report, tasks.size() > 1 && isTerminal(report), {}};
    const size_t workers = std::min<size_t>(size_t(plan.batch.jobs), tasks.size());
    // Each worker holds its own pictures, so each gets its share of memory.
    setConcurrentPictures(static_cast<int>(workers));
    if (workers <= 1) {
        work(batch);
    } else {
        std::vector<std::thread> threads;
        for (size_t worker = 0; worker < workers; ++worker) {
            threads.emplace_back(work, std::ref(batch));
        }
        for (std::thread& thread : threads) thread.join();
    }
    clearProgress(batch);
    if (tasks.size() > 1 && batch.failed > 0) {
        std::fprintf(stderr, "pixwell %s: %zu of %zu files failed\n", plan.command.c_str(),
                     batch.failed, tasks.size());
    }
    return batch.status;
}

}  // namespace pixwell_cli
