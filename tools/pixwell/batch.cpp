#include "batch.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "file_io.h"
#include "folders.h"
#include "formats.h"
#include "memory_limits.h"
#include "page_reader.h"
#include "picture.h"
#include "record.h"

namespace pixwell_cli {

namespace {

// The range text in readBatchOptions spells out this limit as well, so the two must change
// together.
constexpr int kMaxJobs = 64;

struct FileTask {
    std::string input;
    std::string output;  // empty for a command that only measures
    FileFormat format = FileFormat::Bmp;
    bool makeFolder = false;  // a file of a tree: its output folder may be new
};

bool measuresOnly(const Plan& plan) {
    return !plan.chained && !plan.clean && (plan.steps.front().kind == StepKind::Sharpness ||
                             plan.steps.front().kind == StepKind::Skew ||
                             plan.steps.front().kind == StepKind::Orient ||
                             plan.steps.front().kind == StepKind::Page);
}

bool endsWithSeparator(const std::string& path) {
#ifdef _WIN32
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
#else
    return !path.empty() && path.back() == '/';
#endif
}

// On Windows the colon also ends the folder part, so C:scan.bmp gives scan.bmp. A path that ends
// in a separator gives an empty name, which planTasks refuses.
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
    // A dot in first place starts a hidden file's name and is no extension: .scan keeps its whole
    // name and gets the new extension appended. Only the last dot counts, so page.v2.jpg loses
    // just .jpg.
    const bool hasExtension = dot != std::string::npos && dot > 0;
    if (hasExtension && formatOfName(name) == format) return name;
    return (hasExtension ? name.substr(0, dot) : name) + extensionOf(format);
}

// A chain that ends in 1 bit: `bilevel`, `run ... --bilevel`, `clean`
// without --gray.
bool writesBilevel(const Plan& plan) {
    if (plan.clean) return !plan.clean->gray;
    return !measuresOnly(plan) && plan.steps.back().kind == StepKind::Bilevel;
}

// A 1-bit page is never written as JPEG (a lossy 8-bit gray file many
// times the size of a 1-bit one). An output the user named is refused; an
// output named after its input (a folder run over phone JPEGs) becomes PNG.
void refuseBilevelJpeg(const Plan& plan, const std::string& what, FileFormat format) {
    if (writesBilevel(plan) && format == FileFormat::Jpeg) {
        usageError(plan.command, what + ": 1-bit pages are not written as JPEG (name the "
                                        "output .png, .tif, .pdf or .bmp)");
    }
}

std::string joined(const std::string& folder, const std::string& name) {
    return (endsWithSeparator(folder) ? folder : folder + "/") + name;
}

// The task for `input` written into `out` as `name` (a path below it).
FileTask folderTask(const Plan& plan, const std::string& input, const std::string& out,
                    std::string name) {
    // With --format the name says the new format too: page.jpg becomes
    // page.png, not a .jpg file holding PNG.
    FileFormat format = outputFormatFor(plan.command, joined(out, name), plan.batch.format);
    if (!plan.batch.format.empty()) {
        refuseBilevelJpeg(plan, "--format " + plan.batch.format, format);
        name = renamedFor(name, format);
    } else if (writesBilevel(plan) && format == FileFormat::Jpeg) {
        format = FileFormat::Png;
        name = renamedFor(name, format);
    }
    return {input, joined(out, name), format};
}

// OUT is one file of every page when it names a format of many pages (by
// its extension or --format) and is not a folder by the rules below, and
// several inputs or a folder are given.
bool combinedOutput(const Plan& plan, const std::vector<std::string>& positionals,
                    size_t inputCount, const std::string& out) {
    if (endsWithSeparator(out) || isDirectory(out)) return false;
    bool several = inputCount > 1;
    for (size_t index = 0; index < inputCount; ++index) {
        several = several || isDirectory(positionals[index]);
    }
    if (!several) return false;
    const std::optional<FileFormat> named =
        plan.batch.format.empty() ? formatOfName(out) : std::optional<FileFormat>{};
    if (!plan.batch.format.empty()) {
        const FileFormat chosen = outputFormatFor(plan.command, out, plan.batch.format);
        return holdsManyPages(chosen);
    }
    return named && holdsManyPages(*named);
}

// The inputs of one combined output, folders' files in name order (their
// trees with --recursive).
std::vector<FileTask> combinedTasks(const Plan& plan, const std::vector<std::string>& positionals,
                                    size_t inputCount, const std::string& out,
                                    std::vector<std::string>& skipped) {
    const FileFormat format = outputFormatFor(plan.command, out, plan.batch.format);
    refuseBilevelJpeg(plan, out, format);
    std::vector<FileTask> tasks;
    for (size_t index = 0; index < inputCount; ++index) {
        const std::string& input = positionals[index];
        if (!isDirectory(input)) {
            tasks.push_back({input, out, format});
            continue;
        }
        TreeListing listing = listTree(input, out, plan.batch.recursive);
        for (std::string& line : listing.skipped) skipped.push_back(std::move(line));
        for (const TreeFile& file : listing.files) tasks.push_back({file.input, out, format});
    }
    return tasks;
}

// --lossless changes how PDF pages are kept; a JPEG file has no lossless
// form here.
void refuseLosslessJpeg(const Plan& plan, const std::vector<FileTask>& tasks) {
    if (!plan.batch.lossless) return;
    for (const FileTask& task : tasks) {
        if (!task.output.empty() && task.format == FileFormat::Jpeg) {
            usageError(plan.command, "--lossless: " + task.output +
                                         " is a JPEG file, which is lossy (name the output "
                                         ".pdf, .png or .tif)");
        }
    }
}

// The rule for OUT: a folder when it ends in a separator, when it is an
// existing folder, or when more than one input is given (unless it names
// one file of many pages, see combinedOutput); each input is then written
// into it under its own file name (with the extension of --format when one
// is given). With --recursive a folder input gives the files under it,
// written under OUT by their paths below the folder.
std::vector<FileTask> planTasks(const Plan& plan, const std::vector<std::string>& positionals,
                                std::vector<std::string>& skipped, bool& combined) {
    const std::string& command = plan.command;
    if (positionals.empty()) usageError(command, "missing argument: input file");
    const bool measuring = measuresOnly(plan);
    if (!measuring && positionals.size() < 2) usageError(command, "missing argument: output file");
    const size_t inputCount = measuring ? positionals.size() : positionals.size() - 1;
    const std::string out = measuring ? std::string() : positionals.back();
    std::vector<FileTask> tasks;
    combined = !measuring && combinedOutput(plan, positionals, inputCount, out);
    if (combined) {
        tasks = combinedTasks(plan, positionals, inputCount, out, skipped);
    }
    bool folderInput = false;
    for (size_t index = 0; index < inputCount && plan.batch.recursive; ++index) {
        folderInput = folderInput || isDirectory(positionals[index]);
    }
    const bool folder = !measuring && !combined && (positionals.size() > 2 || endsWithSeparator(out) ||
                                       isDirectory(out) || folderInput);
    if (folder && out == "-") usageError(command, "standard output (-) takes one input");
    for (size_t index = 0; index < inputCount && !combined; ++index) {
        const std::string& input = positionals[index];
        if (plan.batch.recursive && isDirectory(input)) {
            TreeListing listing = listTree(input, out);
            for (std::string& line : listing.skipped) skipped.push_back(std::move(line));
            for (const TreeFile& file : listing.files) {
                if (measuring) {
                    tasks.push_back({file.input, "", FileFormat::Bmp});
                    continue;
                }
                tasks.push_back(folderTask(plan, file.input, out, file.relative));
                tasks.back().makeFolder = true;
            }
            continue;
        }
        if (measuring) {
            tasks.push_back({input, "", FileFormat::Bmp});
            continue;
        }
        if (!folder) {
            const FileFormat format = outputFormatFor(command, out, plan.batch.format);
            refuseBilevelJpeg(plan, plan.batch.format.empty() ? out : "--format " + plan.batch.format,
                              format);
            tasks.push_back({input, out, format});
            continue;
        }
        if (input == "-") usageError(command, "standard input (-) cannot go into a folder");
        const std::string name = baseName(input);
        if (name.empty()) usageError(command, input + " names no file");
        tasks.push_back(folderTask(plan, input, out, name));
    }
    if (tasks.empty()) usageError(command, "no file to work on (the folders hold no picture)");
    refuseLosslessJpeg(plan, tasks);
    size_t standardInputs = 0;
    for (size_t index = 0; index < tasks.size(); ++index) {
        if (tasks[index].input == "-" && ++standardInputs > 1) {
            usageError(command, "standard input (-) can be read only once");
        }
        for (size_t earlier = 0; earlier < index && !tasks[index].output.empty() && !combined;
             ++earlier) {
            if (tasks[earlier].output == tasks[index].output) {
                usageError(command, tasks[earlier].input + " and " + tasks[index].input +
                                        " would both be written to " + tasks[index].output);
            }
        }
    }
    return tasks;
}

// One bit per pixel is tested first, since such a page would otherwise be named by its channel
// count.
const char* depthName(const Raster& page) {
    return page.bitsPerPixel == 1 ? "1-bit" : page.channels == 1 ? "8-bit gray" : "24-bit color";
}

// Size and depth come from the first page alone, so the list must not be empty; later pages only
// add to the page count.
std::string wroteLine(const OutputTarget& target, const std::vector<Raster>& pages,
                      FileFormat format) {
    std::string line = "wrote " + target.name + " (" + std::to_string(pages[0].width) + " x " +
                       std::to_string(pages[0].height) + ", " + depthName(pages[0]);
    if (pages.size() > 1) line += ", " + std::to_string(pages.size()) + " pages";
    return line + ", " + formatName(format) + ")\n";
}

// Describes the picture as it stands after the steps, without its pixels. A Picture has 8 bits for
// each channel, so 3 channels give 24 bits.
Raster shapeOf(const Picture& picture) {
    const PictureSize size = sizeOf(picture);
    Raster shape;
    shape.width = size.width;
    shape.height = size.height;
    shape.channels = picture.channels;
    shape.bitsPerPixel = 8 * picture.channels;
    return shape;
}

// Any kind other than Bilevel is treated as gray, so callers must pass one of those two
// conversions only.
Raster converted(const std::string& name, Raster rows, const Step& step) {
    return step.kind == StepKind::Bilevel ? convertToBilevel(name, rows, step.bilevel)
                                          : convertToGray(name, rows);
}

// Refused before any page is worked on.
void checkPagesFit(const FileTask& task, const PageReader& reader) {
    if (reader.pageCount > 1 && !holdsManyPages(task.format)) {
        fileError(task.input, std::to_string(reader.pageCount) +
                                  " pages: only a TIFF or PDF file holds more than "
                                  "one (name the output .tif or .pdf, or give --format tiff)");
    }
}

// Keeps the measurements but not the pixels, so the shapes collected for the report do not hold
// every page of a long file in memory.
Raster shapeOfRows(const Raster& rows) {
    Raster shape;
    shape.width = rows.width;
    shape.height = rows.height;
    shape.channels = rows.channels;
    shape.bitsPerPixel = rows.bitsPerPixel;
    return shape;
}

// The level a chain makes its pages 1 bit at, when it is one given level
// (the threshold method); -1 for the others, whose levels vary or are
// the library's own choice.
int32_t fixedThreshold(const Plan& plan) {
    const BilevelSettings* settings = nullptr;
    if (plan.clean) {
        if (!plan.clean->gray) settings = &plan.clean->bilevel;
    } else if (!plan.steps.empty() && plan.steps.back().kind == StepKind::Bilevel) {
        settings = &plan.steps.back().bilevel;
    }
    return settings && settings->method == PIXWELL_THRESHOLD_FIXED ? settings->threshold : -1;
}

// What the record keeps of a page: the page as written, and the lines its
// steps reported.
PageRecord pageRecord(const FileTask& task, int64_t number, const Raster& shape,
                      const std::string& lines) {
    PageRecord record;
    record.input = task.input;
    record.page = number;
    record.output = task.output;
    if (!task.output.empty()) {
        record.format = formatName(task.format);
        record.width = shape.width;
        record.height = shape.height;
        record.bits = shape.bitsPerPixel;
    }
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        if (end > start) record.steps.push_back(lines.substr(start, end - start));
        start = end + 1;
    }
    return record;
}

// Where the pages of a file go: a writer (bound to the output for TIFF and
// PDF, so pages reach the file as they are made), or for a BMP output the
// library's own BMP file of the page; and the shapes of the pages written,
// for the report.
struct PageSink {
    PageWriter writer;
    std::vector<uint8_t> libraryBmp;
    std::vector<Raster> shapes;
};

void openSink(const Plan& plan, PageSink& sink, const std::string& name, FileFormat format,
              int64_t pageCount, const OutputTarget& target) {
    sink.writer.lossless = plan.batch.lossless;
    if (holdsManyPages(format)) {
        openPageWriterTo(sink.writer, name, format, pageCount, target);
    } else {
        openPageWriter(sink.writer, name, format, pageCount);
    }
}

void finishSink(PageSink& sink, const OutputTarget& target) {
    if (!sink.libraryBmp.empty()) {
        writeOutput(target, sink.libraryBmp);
    } else if (sink.writer.file != nullptr) {
        finishPagesToFile(sink.writer);
    } else {
        writeOutput(target, finishPages(sink.writer));
    }
}

// gray and bilevel on their own: the file's stored rows go to the
// conversion as they are, and the result keeps their order and the file's
// orientation. One page at a time.
void convertStoredRows(const FileTask& task, PageReader& reader, PageSink& sink, const Step& step,
                       std::vector<PageRecord>& records) {
    Raster page;
    int64_t number = 0;
    while (readNextPage(reader, page)) {
        const Raster rows = converted(task.input, std::move(page), step);
        sink.shapes.push_back(shapeOfRows(rows));
        records.push_back(pageRecord(task, ++number, sink.shapes.back(), ""));
        if (step.kind == StepKind::Bilevel && step.bilevel.method == PIXWELL_THRESHOLD_FIXED) {
            records.back().threshold = step.bilevel.threshold;
        }
        addPage(sink.writer, rows);
    }
}

std::string printed(const std::string& line) {
    return line.empty() ? line : line + "\n";
}

// One page through the steps; a conversion ends the chain and gives rows.
std::string applySteps(const Plan& plan, const FileTask& task, Picture& picture,
                       bool nameMeasures, std::vector<Raster>& conversions,
                       std::string& recorded) {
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
                recorded += "sharpness " + value + "\n";
                if (!measuresOnly(plan)) {
                    lines += "sharpness " + value + "\n";
                } else {
                    lines += (nameMeasures ? task.input + ": " : std::string()) + value + "\n";
                }
                break;
            }
            case StepKind::Skew: {
                const std::string value = skewText(measureSkew(picture, step.skew));
                recorded += "skew " + value + "\n";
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
            case StepKind::Page:
                // One line per page, always named, as orient's.
                lines += task.input + ": " + pageQuadText(findPageQuad(picture)) + "\n";
                break;
            case StepKind::Warp: lines += applyWarp(picture, step.warp) + "\n"; break;
            case StepKind::Gray:
            case StepKind::Bilevel:
                conversions.push_back(converted(task.input, rasterOfPicture(picture), step));
                return lines;
        }
    }
    return lines;
}

// --dry-run: what the file would give, from its headers: the output is
// checked as a real run checks it, and the pages as they would be refused.
std::string dryRunFile(const Plan& plan, const FileTask& task) {
    if (!measuresOnly(plan)) checkOutputAllowed(task.output, plan.batch.force);
    PageReader reader;
    ReaderFlags flags;
    flags.headerOnly = true;
    openPageReaderFile(reader, task.input, flags);
    Raster page;
    int64_t pages = 0;
    while (readNextPage(reader, page)) ++pages;
    if (measuresOnly(plan)) return "would measure " + task.input + "\n";
    FileTask counted = task;
    reader.pageCount = pages;
    checkPagesFit(counted, reader);
    return "would write " + task.output + " (" + formatName(task.format) +
           (pages > 1 ? ", " + std::to_string(pages) + " pages" : std::string()) + ") from " +
           task.input + "\n";
}

bool convertsOnly(const Plan& plan) {
    return !plan.chained && !plan.clean && (plan.steps.front().kind == StepKind::Gray ||
                                            plan.steps.front().kind == StepKind::Bilevel);
}

// The pages of one input through the plan, into `sink` (none when the
// command only measures); returns the lines to report.
std::string pagesInto(const Plan& plan, const FileTask& task, PageReader& reader, PageSink* sink,
                      bool nameMeasures, std::vector<PageRecord>& records) {
    if (sink != nullptr && convertsOnly(plan)) {
        convertStoredRows(task, reader, *sink, plan.steps.front(), records);
        return "";
    }
    const bool plainBmp = isPlainBmp(reader.file);
    std::string lines;
    Raster page;
    int64_t number = 0;
    while (readNextPage(reader, page)) {
        ++number;
        Picture picture;
        loadRaster(picture, task.input, page, plainBmp ? &reader.file : nullptr);
        page = Raster{};
        std::vector<Raster> conversions;
        std::string measured;
        const std::string pageLines =
            applySteps(plan, task, picture, nameMeasures, conversions, measured);
        lines += pageLines;
        if (sink == nullptr) {
            records.push_back(pageRecord(task, number, Raster{}, measured));
            continue;
        }
        if (!conversions.empty()) {
            sink->shapes.push_back(shapeOfRows(conversions.front()));
            records.push_back(pageRecord(task, number, sink->shapes.back(), pageLines));
            if (sink->shapes.back().bitsPerPixel == 1) records.back().threshold = fixedThreshold(plan);
            addPage(sink->writer, conversions.front());
            continue;
        }
        sink->shapes.push_back(shapeOf(picture));
        records.push_back(pageRecord(task, number, sink->shapes.back(), pageLines));
        if (task.format == FileFormat::Bmp) {
            // The library's own writer, with the source's exact resolution.
            sink->libraryBmp = encodePicture(picture);
        } else {
            if (sink->shapes.back().width <= 0 || sink->shapes.back().height <= 0) {
                fileError(picture.name, "no picture left to write (its size is 0)");
            }
            addPage(sink->writer, rasterOfPicture(picture));
        }
    }
    return lines;
}

void openInput(const Plan& plan, const std::string& input, PageReader& reader) {
    ReaderFlags flags;
    flags.autoOrient = plan.batch.autoOrient;
    // Bottom-up BMP rows stay in their order: the conversions work on them
    // (the gray and bilevel commands keep it in their output).
    flags.storedOrder = true;
    openPageReaderFile(reader, input, flags);
}

// One file through the plan, one page at a time (a file of many pages
// holds one page's pictures, and TIFF and PDF pages are written as they
// are made); returns the lines to report.
std::string processFile(const Plan& plan, const FileTask& task, bool nameMeasures,
                        std::vector<PageRecord>& records) {
    if (isDirectory(task.input)) {
        fileError(task.input, "a folder (give --recursive to work on the files under it)");
    }
    if (plan.batch.dryRun) return dryRunFile(plan, task);
    const bool measuring = measuresOnly(plan);
    if (task.makeFolder) {
        const size_t slash = task.output.find_last_of('/');
        if (slash != std::string::npos && slash > 0) makeDirectories(task.output.substr(0, slash));
    }
    const OutputTarget target =
        measuring ? OutputTarget{} : resolveOutput(task.output, plan.batch.force);
    PageReader reader;
    openInput(plan, task.input, reader);
    if (measuring) return pagesInto(plan, task, reader, nullptr, nameMeasures, records);
    checkPagesFit(task, reader);
    PageSink sink;
    openSink(plan, sink, task.input, task.format, reader.pageCount, target);
    const std::string lines = pagesInto(plan, task, reader, &sink, nameMeasures, records);
    finishSink(sink, target);
    return lines + wroteLine(target, sink.shapes, task.format);
}

struct Outcome {
    std::string lines;
    std::string error;
    int status = 0;
    std::vector<PageRecord> records;
};

Outcome runTask(const Plan& plan, const FileTask& task, bool nameMeasures) {
    Outcome outcome;
    try {
        outcome.lines = processFile(plan, task, nameMeasures, outcome.records);
    } catch (const CliError& error) {
        outcome.error = error.message;
        outcome.status = error.status;
    } catch (const std::bad_alloc&) {
        outcome.error = "pixwell: " + task.input +
                        ": out of memory (the picture does not fit in this process's memory)";
        outcome.status = kExitFailure;
    }
    if (!outcome.error.empty()) {
        // The pages done before the failure were not written.
        outcome.records.clear();
        PageRecord failed;
        failed.input = task.input;
        failed.error = outcome.error;
        failed.status = outcome.status;
        outcome.records.push_back(failed);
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
    // Two paths name the same file when device and inode agree. If stat fails, for instance
    // because the output does not exist yet, the answer is false.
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
    bool quiet;
    std::mutex lock;
    size_t next = 0;
    size_t finished = 0;
    size_t failed = 0;
    int status = 0;
    size_t progressLength = 0;
    // Per task, in the order of the tasks, whatever order they finish in.
    std::vector<std::vector<PageRecord>> records{};
};

void clearProgress(Batch& batch) {
    if (batch.progressLength == 0) return;
    // Returns to the start of the line, overwrites it with blanks and returns again. "[3/12] 0
    // failed" is 15 characters long, so 15 blanks are printed. The caller must hold the lock while
    // workers are running.
    std::fprintf(batch.report, "\r%*s\r", static_cast<int>(batch.progressLength), "");
    batch.progressLength = 0;
}

void report(Batch& batch, size_t index, Outcome outcome) {
    const std::lock_guard<std::mutex> guard(batch.lock);
    clearProgress(batch);
    // The measures of skew and sharpness are their output, quiet or not.
    if (!batch.quiet || measuresOnly(batch.plan)) std::fputs(outcome.lines.c_str(), batch.report);
    if (!batch.records.empty()) batch.records[index] = std::move(outcome.records);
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
        // Memory may run out outside a file's own work too (its report):
        // a worker thread must not end the process with an exception.
        try {
            report(batch, index, runTask(batch.plan, batch.tasks[index], nameMeasures));
        } catch (const std::bad_alloc&) {
            const std::lock_guard<std::mutex> guard(batch.lock);
            std::fprintf(stderr, "pixwell: %s: out of memory\n", batch.tasks[index].input.c_str());
            ++batch.failed;
            ++batch.finished;
            batch.status = std::max(batch.status, kExitFailure);
        }
    }
}

}  // namespace

std::vector<OptionSpec> withBatchOptions(std::vector<OptionSpec> options) {
    options.push_back({"--jobs", true});
    options.push_back({"--no-auto-orient", false});
    options.push_back({"--recursive", false});
    options.push_back({"--dry-run", false});
    options.push_back({"--quiet", false});
    options.push_back({"--report", true});
    options.push_back({"--lossless", false});
    return options;
}

BatchOptions readBatchOptions(const std::string& command, ParsedArguments& parsed) {
    BatchOptions options;
    options.force = parsed.force;
    options.format = parsed.format;
    bool jobsGiven = false;
    std::vector<ParsedOption> rest;
    std::vector<std::string> seen;
    for (const ParsedOption& option : parsed.options) {
        const bool flag = option.name == "--no-auto-orient" || option.name == "--recursive" ||
                          option.name == "--dry-run" || option.name == "--quiet" ||
                          option.name == "--report" || option.name == "--lossless";
        if (flag) {
            for (const std::string& earlier : seen) {
                if (earlier == option.name) usageError(command, option.name + " given twice");
            }
            seen.push_back(option.name);
        }
        if (option.name == "--no-auto-orient") options.autoOrient = false;
        if (option.name == "--recursive") options.recursive = true;
        if (option.name == "--dry-run") options.dryRun = true;
        if (option.name == "--quiet") options.quiet = true;
        if (option.name == "--lossless") options.lossless = true;
        if (option.name == "--report") {
            if (option.value.empty()) usageError(command, "--report: expected a file name");
            options.record = option.value;
        }
        if (flag) continue;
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

namespace {

// The records, in the order of the files and pages, written as any output
// is (atomically; an existing file only with --force).
void writeRecord(const Plan& plan, const std::vector<std::vector<PageRecord>>& records) {
    std::string text;
    for (const std::vector<PageRecord>& file : records) {
        for (const PageRecord& page : file) text += recordLine(page);
    }
    writeFileAtomically(plan.batch.record, std::vector<uint8_t>(text.begin(), text.end()),
                        plan.batch.force);
}

// Every page of every input into one file, in the order given: a failed
// input fails the whole file, which is then not written (a book with a
// page missing is no book).
int runCombined(const Plan& plan, const std::vector<FileTask>& tasks, std::FILE* report) {
    const std::string& out = tasks.front().output;
    const FileFormat format = tasks.front().format;
    std::vector<std::vector<PageRecord>> records(tasks.size());
    size_t current = 0;
    auto say = [&](const std::string& lines) {
        if (!plan.batch.quiet) std::fputs(lines.c_str(), report);
        std::fflush(report);
    };
    std::string error;
    int status = 0;
    bool started = false;
    try {
        if (plan.batch.dryRun) {
            checkOutputAllowed(out, plan.batch.force);
            int64_t pages = 0;
            for (; current < tasks.size(); ++current) {
                PageReader reader;
                ReaderFlags flags;
                flags.headerOnly = true;
                openPageReaderFile(reader, tasks[current].input, flags);
                Raster page;
                while (readNextPage(reader, page)) ++pages;
            }
            say("would write " + out + " (" + formatName(format) + ", " + std::to_string(pages) +
                " pages) from " + std::to_string(tasks.size()) + " files\n");
            return 0;
        }
        const OutputTarget target = resolveOutput(out, plan.batch.force);
        PageSink sink;
        openSink(plan, sink, out, format, 0, target);
        started = true;
        for (; current < tasks.size(); ++current) {
            const FileTask& task = tasks[current];
            if (isDirectory(task.input)) fileError(task.input, "a folder");
            PageReader reader;
            openInput(plan, task.input, reader);
            say(pagesInto(plan, task, reader, &sink, true, records[current]));
        }
        current = tasks.size() - 1;
        finishSink(sink, target);
        say(wroteLine(target, sink.shapes, format));
    } catch (const CliError& failure) {
        error = failure.message;
        status = failure.status;
    } catch (const std::bad_alloc&) {
        error = "pixwell: " + tasks[current].input +
                ": out of memory (the picture does not fit in this process's memory)";
        status = kExitFailure;
    }
    if (!error.empty()) {
        std::fflush(report);
        std::fprintf(stderr, "%s\n", error.c_str());
        if (started) {
            std::fprintf(stderr, "pixwell %s: %s not written\n", plan.command.c_str(), out.c_str());
        }
        for (std::vector<PageRecord>& file : records) file.clear();
        PageRecord failed;
        failed.input = tasks[current].input;
        failed.error = error;
        failed.status = status;
        records[current].push_back(failed);
    }
    if (!plan.batch.record.empty() && !plan.batch.dryRun) writeRecord(plan, records);
    return status;
}

}  // namespace

namespace {

// A bilinear resample keeps four-byte planes: twice the memory of the
// other jobs, whose pictures are checked against their own need.
PixelCost costOf(const Plan& plan) {
    for (const Step& step : plan.steps) {
        if (step.kind == StepKind::Resample && step.resample.method == PIXWELL_BILINEAR) {
            return kBilinearTurnCost;
        }
    }
    return kPixelCost;
}

}  // namespace

int runBatch(const Plan& plan, const std::vector<std::string>& positionals) {
    setPixelCost(costOf(plan));
    std::vector<std::string> skipped;
    bool combined = false;
    const std::vector<FileTask> tasks = planTasks(plan, positionals, skipped, combined);
    const std::string& out = positionals.back();
    const bool folder = !measuresOnly(plan) && tasks.front().output != out;
    // The record is refused before any work, as outputs are.
    if (!plan.batch.record.empty()) checkOutputAllowed(plan.batch.record, plan.batch.force);
    if (combined) {
        std::FILE* report = isStandardOutput(out) ? stderr : stdout;
        if (!plan.batch.quiet) {
            for (const std::string& line : skipped) std::fprintf(report, "%s\n", line.c_str());
        }
        return runCombined(plan, tasks, report);
    }
    if (folder && !plan.batch.dryRun) makeDirectories(out);
    // The report lines must not end up inside the picture.
    const bool toStandardOutput = !measuresOnly(plan) && !folder && isStandardOutput(out);
    std::FILE* report = toStandardOutput ? stderr : stdout;
    if (!plan.batch.quiet) {
        for (const std::string& line : skipped) std::fprintf(report, "%s\n", line.c_str());
    }
    const bool showProgress = tasks.size() > 1 && !plan.batch.quiet && isTerminal(report);
    Batch batch{plan, tasks, report, showProgress, plan.batch.quiet, {}};
    if (!plan.batch.record.empty() && !plan.batch.dryRun) batch.records.resize(tasks.size());
    const size_t workers = std::min<size_t>(size_t(plan.batch.jobs), tasks.size());
    // Each worker holds its own pictures, so each gets its share of memory.
    setConcurrentPictures(static_cast<int>(workers));
    if (workers <= 1) {
        work(batch);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(workers);
        try {
            for (size_t worker = 0; worker < workers; ++worker) {
                threads.emplace_back(work, std::ref(batch));
            }
        } catch (const std::system_error&) {
            // No memory for another thread's stack: the workers started
            // share the files (or this thread does them all).
        }
        if (threads.empty()) work(batch);
        for (std::thread& thread : threads) thread.join();
    }
    clearProgress(batch);
    if (tasks.size() > 1 && batch.failed > 0) {
        std::fprintf(stderr, "pixwell %s: %zu of %zu files %s\n", plan.command.c_str(),
                     batch.failed, tasks.size(), plan.batch.dryRun ? "would fail" : "failed");
    }
    if (!batch.records.empty()) writeRecord(plan, batch.records);
    return batch.status;
}

}  // namespace pixwell_cli
