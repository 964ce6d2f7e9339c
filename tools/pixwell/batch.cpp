#include "batch.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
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
    return !plan.chained && plan.steps.front().kind == StepKind::Sharpness;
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

// The rule for OUT: a folder when it ends in a separator, when it is an
// existing folder, or when more than one input is given; each input is
// then written into it under its own file name.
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
            const std::string name = baseName(input);
            if (name.empty()) usageError(command, input + " names no file");
            const std::string output = (endsWithSeparator(out) ? out : out + "/") + name;
            tasks.push_back({input, output, outputFormatFor(command, output, plan.batch.format)});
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

// gray and bilevel on their own: the file's stored rows go to the
// conversion as they are, and the result keeps their order and the file's
// orientation.
std::string convertStoredRows(const FileTask& task, const OutputTarget& target, const Step& step) {
    std::vector<Raster> pages = loadRasters(task.input);
    for (Raster& page : pages) page = converted(task.input, std::move(page), step);
    writeOutput(target, encodeFile(task.input, task.format, pages));
    return wroteLine(target, pages, task.format);
}

// One page through the steps; a conversion ends the chain and gives rows.
std::string applySteps(const Plan& plan, const FileTask& task, Picture& picture,
                       bool nameMeasures, std::vector<Raster>& conversions) {
    std::string lines;
    for (const Step& step : plan.steps) {
        switch (step.kind) {
            case StepKind::Resample: lines += applyResample(picture, step.resample) + "\n"; break;
            case StepKind::Sharpen: lines += applySharpen(picture, step.sharpen) + "\n"; break;
            case StepKind::Trim: lines += applyTrim(picture) + "\n"; break;
            case StepKind::Sharpness: {
                const std::string value = std::to_string(measureSharpness(picture, step.window));
                if (!measuresOnly(plan)) {
                    lines += "sharpness " + value + "\n";
                } else {
                    lines += (nameMeasures ? task.input + ": " : std::string()) + value + "\n";
                }
                break;
            }
            case StepKind::Gray:
            case StepKind::Bilevel:
                conversions.push_back(converted(task.input, rasterOfPicture(picture), step));
                return lines;
        }
    }
    return lines;
}

// One file through the plan, every page of it; returns the lines to report.
std::string processFile(const Plan& plan, const FileTask& task, bool nameMeasures) {
    const bool measuring = measuresOnly(plan);
    const OutputTarget target =
        measuring ? OutputTarget{} : resolveOutput(task.output, plan.batch.force);
    const StepKind firstKind = plan.steps.front().kind;
    if (!plan.chained && (firstKind == StepKind::Gray || firstKind == StepKind::Bilevel)) {
        return convertStoredRows(task, target, plan.steps.front());
    }
    std::vector<Picture> pages = loadPages(task.input);
    std::vector<Raster> conversions;
    std::string lines;
    for (Picture& picture : pages) {
        lines += applySteps(plan, task, picture, nameMeasures, conversions);
    }
    if (measuring) return lines;
    if (!conversions.empty()) {
        writeOutput(target, encodeFile(task.input, task.format, conversions));
        return lines + wroteLine(target, conversions, task.format);
    }
    writeOutput(target, encodePages(task.input, pages, task.format));
    std::vector<Raster> shapes;
    for (const Picture& picture : pages) shapes.push_back(shapeOf(picture));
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
    return options;
}

BatchOptions readBatchOptions(const std::string& command, ParsedArguments& parsed) {
    BatchOptions options;
    options.force = parsed.force;
    options.format = parsed.format;
    bool jobsGiven = false;
    std::vector<ParsedOption> rest;
    for (const ParsedOption& option : parsed.options) {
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
