/*
 * Recognises file formats, chooses an output format from a name or option, and carries pages
 * between rasters and file bytes. Writing runs through a PageWriter: it is opened, given pages
 * with addPage, then ended by finishPages or finishPagesToFile. BMP, PNG and JPEG pages are
 * encoded whole into the writer, while TIFF and PDF pages go to sinks it owns; a TIFF of unstated
 * length also holds its newest page back. decodeFile and encodeFile treat all pages of a file in
 * one call, and readFileHeaders may load only the start of a BMP.
 */
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bmp_file.h"
#include "file_io.h"
#include "page_reader.h"
#include "memory_limits.h"
#include "file_errors.h"

namespace pixwell_cli {

const char* formatName(FileFormat format) {
    switch (format) {
        case FileFormat::Bmp: return "BMP";
        case FileFormat::Png: return "PNG";
        case FileFormat::Tiff: return "TIFF";
        case FileFormat::Jpeg: return "JPEG";
        case FileFormat::Pdf: return "PDF";
    }
    return "?";
}

bool holdsManyPages(FileFormat format) {
    return format == FileFormat::Tiff || format == FileFormat::Pdf;
}

bool formatAvailable(FileFormat format) {
#ifdef PIXWELL_TOOL_BMP_ONLY
    return format == FileFormat::Bmp;
#else
    (void)format;
    return true;
#endif
}

// Looks only at the leading bytes, never at a name. PDF is absent: it can be chosen for output but
// is not recognised as input.
std::optional<FileFormat> detectFormat(const uint8_t* bytes, size_t length) {
    // The length is passed because the TIFF marks contain a zero byte, which would end a C string.
    // Testing it first keeps short input from being read past its end.
    auto startsWith = [&](const char* magic, size_t magicLength) {
        return length >= magicLength && std::memcmp(bytes, magic, magicLength) == 0;
    };
    if (startsWith("BM", 2)) return FileFormat::Bmp;
    if (startsWith("\x89PNG\r\n\x1a\n", 8)) return FileFormat::Png;
    // Classic and big TIFF, either byte order.
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4) || startsWith("II+\0", 4) ||
        startsWith("MM\0+", 4)) {
        return FileFormat::Tiff;
    }
    if (startsWith("\xFF\xD8\xFF", 3)) return FileFormat::Jpeg;
    return std::nullopt;
}

namespace {

std::string lowered(std::string text) {
    // tolower is undefined for negative values other than EOF, so each char goes through unsigned
    // char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<FileFormat> formatNamed(const std::string& name) {
    const std::string key = lowered(name);
    if (key == "bmp") return FileFormat::Bmp;
    if (key == "png") return FileFormat::Png;
    if (key == "tif" || key == "tiff") return FileFormat::Tiff;
    if (key == "jpg" || key == "jpeg") return FileFormat::Jpeg;
    if (key == "pdf") return FileFormat::Pdf;
    return std::nullopt;
}

}  // namespace

void notDecodable(const std::string& path) {
#ifdef PIXWELL_TOOL_BMP_ONLY
    fileError(path, "not a BMP file (this build of the tool reads and writes BMP only)",
              PIXWELL_FILES_E_UNSUPPORTED);
#else
    fileError(path, "not a BMP, PNG, TIFF or JPEG file", PIXWELL_FILES_E_UNSUPPORTED);
#endif
}

namespace {

// "" when `path` and `option` name a format this build writes, else why not.
std::string outputFormatProblem(const std::string& path, const std::string& option,
                                FileFormat& chosen) {
    std::optional<FileFormat> format;
    // A non-empty option decides alone; the path's extension is then not looked at.
    if (!option.empty()) {
        format = formatNamed(option);
        if (!format) return "--format " + option + ": expected bmp, png, tiff, jpeg or pdf";
    } else {
        const std::string extension = std::filesystem::path(path).extension().string();
        // `scan` and `scan.` both fall back to BMP, whereas an unknown extension is an error.
        if (extension.empty() || extension == ".") {
            format = FileFormat::Bmp;
        } else {
            format = formatNamed(extension.substr(1));
            if (!format) {
                return path + ": unknown output format " + extension +
                       " (name it .bmp, .png, .tif, .jpg or .pdf, or give --format)";
            }
        }
    }
    if (!formatAvailable(*format)) {
        return std::string(formatName(*format)) +
               " output is not available in this build (BMP only)";
    }
    chosen = *format;
    return "";
}

}  // namespace

// Makes the same choice as chooseOutputFormat, but reports a problem through usageError with the
// command's name.
FileFormat outputFormatFor(const std::string& command, const std::string& path,
                           const std::string& option) {
    FileFormat format = FileFormat::Bmp;
    const std::string problem = outputFormatProblem(path, option, format);
    if (!problem.empty()) usageError(command, problem);
    return format;
}

// The problem leaves as a CliError that carries both an exit code and the result code `guarded`
// returns to a C caller.
FileFormat chooseOutputFormat(const std::string& path, const std::string& option) {
    FileFormat format = FileFormat::Bmp;
    const std::string problem = outputFormatProblem(path, option, format);
    if (!problem.empty()) throw CliError{problem, kExitUsage, PIXWELL_FILES_E_INVALID_ARGUMENT};
    return format;
}

// Unlike the output choice, this has no BMP default: a missing, bare-dot or unknown extension
// gives nullopt.
std::optional<FileFormat> formatOfName(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension.size() < 2) return std::nullopt;
    return formatNamed(extension.substr(1));
}

std::string extensionOf(FileFormat format) {
    switch (format) {
        case FileFormat::Bmp: return ".bmp";
        case FileFormat::Png: return ".png";
        case FileFormat::Tiff: return ".tif";
        case FileFormat::Jpeg: return ".jpg";
        case FileFormat::Pdf: return ".pdf";
    }
    return "";
}

// Drives a PageReader to its end and keeps all the pages in memory together, in the order read.
std::vector<Raster> decodeFile(const std::string& path, const std::vector<uint8_t>& file,
                               bool headerOnly) {
    PageReader reader;
    ReaderFlags flags;
    flags.storedOrder = true;
    flags.headerOnly = headerOnly;
    openPageReader(reader, path, file, flags);
    std::vector<Raster> pages;
    Raster page;
    while (readNextPage(reader, page)) pages.push_back(std::move(page));
    return pages;
}

// `target` needs room for the line without its padding: 10 pixels at 1 bit take (10 + 7) / 8 = 2
// bytes. The raster itself is not changed.
void copyLineFromTop(const Raster& raster, int32_t line, uint8_t* target, bool rgb) {
    const uint8_t* source = raster.lineFromTop(line);
    const size_t length =
        static_cast<size_t>((int64_t{raster.width} * raster.bitsPerPixel + 7) / 8);
    std::memcpy(target, source, length);
    if (rgb && raster.bitsPerPixel == 24) {
        // The first and third bytes of each pixel change places: 10 20 30 becomes 30 20 10.
        for (int32_t x = 0; x < raster.width; ++x) std::swap(target[3 * x], target[3 * x + 2]);
    }
}

namespace {

std::vector<uint8_t> encodeBmp(const Raster& page) {
    const int32_t metreX = pelsPerMetreX(page.resolution);
    const int32_t metreY = pelsPerMetreY(page.resolution);
    std::vector<uint8_t> file;
    if (page.bitsPerPixel == 24) {
        // Top-down, whatever order the rows are held in.
        const uint8_t* top = page.lineFromTop(0);
        // In a bottom-up raster `top` is the last row in memory, so a negative stride walks back
        // through it: three rows of 16 bytes are read at offsets 32, 16, 0.
        file = composeColorBmp(page.width, page.height, top,
                                page.topDown ? page.stride : -page.stride, metreX);
    } else {
        file = composeIndexedBmp(page.width, page.height, page.topDown, page.bitsPerPixel,
                                 page.bytes.data(), page.stride, metreX);
    }
    // The composers above take only the horizontal value; this call supplies both, so a different
    // vertical resolution is kept.
    setBmpPelsPerMetre(file, metreX, metreY);
    return file;
}

}  // namespace

PageWriter::~PageWriter() {
#ifndef PIXWELL_TOOL_BMP_ONLY
    // finishPages sets a sink's pointer to null when it hands the sink over, so these calls matter
    // for a writer dropped before it was finished.
    closeTiffSink(tiff);
    closePdfSink(pdf);
#endif
    // The temporary file goes last: the sinks above may still hold it.
    delete file;
}

namespace {

void openWriter(PageWriter& writer, const std::string& name, FileFormat format,
                int64_t expectedPages, const OutputTarget* target) {
    writer.name = name;
    writer.format = format;
    writer.expectedPages = expectedPages;
    // Checked before the output file is opened, so an unavailable format leaves nothing behind on
    // disk.
    if (!formatAvailable(format)) {
        fileError(name, std::string(formatName(format)) + " output is not available in this build",
                  PIXWELL_FILES_E_UNSUPPORTED);
    }
    if (target != nullptr) {
        // Stored in the writer before it is opened: if opening throws, the PageWriter destructor
        // still deletes it.
        writer.file = new OutputFile;
        openOutputFile(*writer.file, *target);
    }
#ifndef PIXWELL_TOOL_BMP_ONLY
    // -1 stands for no file. BMP, PNG and JPEG open no sink and use the descriptor only in
    // finishPagesToFile.
    const int descriptor = writer.file != nullptr ? writer.file->descriptor : -1;
    if (format == FileFormat::Tiff) writer.tiff = openTiffSink(name, descriptor);
    if (format == FileFormat::Pdf) {
        writer.pdf = openPdfSink(name, descriptor, target != nullptr ? target->path : "");
    }
#endif
}

}  // namespace

void openPageWriter(PageWriter& writer, const std::string& name, FileFormat format,
                    int64_t expectedPages) {
    openWriter(writer, name, format, expectedPages, nullptr);
}

void openPageWriterTo(PageWriter& writer, const std::string& name, FileFormat format,
                      int64_t expectedPages, const OutputTarget& target) {
    openWriter(writer, name, format, expectedPages, &target);
}

namespace {

// `count` is the file's total number of pages and matters to TIFF alone; 0 is passed when the
// total is unknown but more than one.
void encodeOnePage(PageWriter& writer, const Raster& page, int64_t count) {
    switch (writer.format) {
        case FileFormat::Bmp: writer.bytes = encodeBmp(page); break;
#ifndef PIXWELL_TOOL_BMP_ONLY
        case FileFormat::Png: writer.bytes = encodePng(writer.name, page); break;
        case FileFormat::Tiff:
            // `written` has not been raised yet, so it is the zero-based index of this page.
            writeTiffPage(writer.name, writer.tiff, page, writer.written, count);
            break;
        case FileFormat::Jpeg: writer.bytes = encodeJpeg(writer.name, page); break;
        case FileFormat::Pdf: writePdfPage(writer.name, writer.pdf, page, writer.lossless); break;
#else
        default: (void)count; break;
#endif
    }
    ++writer.written;
}

}  // namespace

void addPage(PageWriter& writer, const Raster& page) {
    // Counts the pages encoded, the one waiting and the one now given: 2 + 1 + 1 = 4.
    const int64_t given = writer.written + (writer.pending ? 1 : 0) + 1;
    if (!holdsManyPages(writer.format) && given > 1) {
        fileError(writer.name,
                  "more than one page: only a TIFF or PDF file holds more than one (name the "
                  "output .tif or .pdf, or give --format tiff)",
                  PIXWELL_FILES_E_INVALID_ARGUMENT);
    }
    // Only a TIFF without a stated count has to wait; everything else is encoded during this call.
    if (writer.expectedPages > 0 || writer.format != FileFormat::Tiff) {
        encodeOnePage(writer, page, writer.expectedPages);
        return;
    }
    // The count is unknown: a page waits until the next one says whether
    // the file has several.
    if (writer.pending) encodeOnePage(writer, writer.waiting, 0);
    // With pages A, B and C, A waits, B's arrival encodes A, C's arrival encodes B, and
    // finishPages encodes C. The copy is needed because the caller's raster may be gone by then.
    writer.waiting = page;
    writer.pending = true;
}

std::vector<uint8_t> finishPages(PageWriter& writer) {
    if (writer.pending) {
        // If nothing was encoded before, the waiting page is the only one and the count is 1;
        // otherwise 0, as for the pages ahead of it.
        encodeOnePage(writer, writer.waiting, writer.written == 0 ? 1 : 0);
        writer.waiting = Raster{};
        writer.pending = false;
    }
    // Tested after the waiting page is encoded, or a one-page TIFF would be taken for an empty
    // file.
    if (writer.written == 0) fileError(writer.name, "no page to write", PIXWELL_FILES_E_INVALID_ARGUMENT);
#ifndef PIXWELL_TOOL_BMP_ONLY
    if (writer.format == FileFormat::Tiff) {
        // The writer lets go of the sink before finishing it, so the destructor does not close it
        // a second time if finishing throws.
        TiffSink* sink = writer.tiff;
        writer.tiff = nullptr;
        writer.bytes = finishTiffSink(writer.name, sink);
    }
    if (writer.format == FileFormat::Pdf) {
        PdfSink* sink = writer.pdf;
        writer.pdf = nullptr;
        writer.bytes = finishPdfSink(writer.name, sink);
    }
#endif
    // Moves the bytes out, so the writer keeps none and cannot give the file twice.
    return std::move(writer.bytes);
}

void finishPagesToFile(PageWriter& writer) {
    if (writer.file == nullptr) {
        fileError(writer.name, "not opened for a file", PIXWELL_FILES_E_INVALID_ARGUMENT);
    }
    const std::vector<uint8_t> bytes = finishPages(writer);
    // Single-page formats are made whole in memory and written now.
    if (!bytes.empty() && !writeAllTo(writer.file->descriptor, bytes.data(), bytes.size())) {
        fileError(writer.file->target.name, std::string("cannot be written (") +
                                                std::strerror(errno) + ")",
                  PIXWELL_FILES_E_WRITE);
    }
    // Comes last, once the bytes are in the file; an earlier error skips it and leaves the output
    // file to the PageWriter destructor.
    finishOutputFile(*writer.file);
}

std::vector<uint8_t> encodeFile(const std::string& path, FileFormat format,
                                const std::vector<Raster>& pages) {
    if (pages.empty()) fileError(path, "no page to write");
    if (pages.size() > 1 && !holdsManyPages(format)) {
        fileError(path, std::to_string(pages.size()) +
                            " pages: only a TIFF or PDF file holds more than "
                            "one (name the output .tif or .pdf, or give --format tiff)");
    }
    PageWriter writer;
    // The count is known here, so addPage encodes TIFF pages directly and holds none back.
    openPageWriter(writer, path, format, int64_t(pages.size()));
    for (const Raster& page : pages) addPage(writer, page);
    return finishPages(writer);
}

// `fileLength` is the length of the whole file, while the returned bytes may be fewer: a 5 MiB BMP
// gives its first 1 MiB and a length of 5 MiB.
std::vector<uint8_t> readFileHeaders(const std::string& path, uint64_t& fileLength) {
    if (path == "-") {
        // A stream cannot be read again: all of it, as the other commands do.
        std::vector<uint8_t> bytes = readWholeFile(path);
        fileLength = bytes.size();
        return bytes;
    }
    // With an error code is_directory does not throw; a path that does not exist gives false and
    // is reported by fopen below.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        fileError(path, "unreadable (it is a directory)");
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr)
        fileError(path, std::string("unreadable (") + std::strerror(errno) + ")");
    // BMP and PNG headers and JPEG markers up to the frame sit at the start;
    // a TIFF file's directories may be anywhere.
    constexpr size_t kHeaderBytes = size_t{1} << 20;
    std::vector<uint8_t> bytes(kHeaderBytes);
    size_t count = std::fread(bytes.data(), 1, bytes.size(), stream);
    // A file shorter than the buffer must not pass its zero-filled tail on as content.
    bytes.resize(count);
    const std::optional<FileFormat> format = detectFormat(bytes.data(), bytes.size());
    // For these formats the loop below also keeps what it reads; for BMP it only counts the bytes.
    const bool whole =
        format == FileFormat::Tiff || format == FileFormat::Jpeg || format == FileFormat::Png;
    uint64_t total = count;
    // Nothing this tool reads: the message needs no more (and /dev/zero ends).
    if (!format) {
        std::fclose(stream);
        fileLength = total;
        return bytes;
    }
    uint8_t chunk[1 << 16];
    while ((count = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        total += count;
        if (whole) bytes.insert(bytes.end(), chunk, chunk + count);
        // The library takes a file's length as a signed 32-bit count.
        if (total > 0x7FFFFFFFu) break;
    }
    // Asked before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) fileError(path, "unreadable (read error)");
    // 2,147,483,647 bytes still pass; one more is refused. The loop stops soon after the limit, so
    // `total` need not be the real length here.
    if (total > 0x7FFFFFFFu) fileError(path, "too large (2 GiB or more)");
    fileLength = total;
    return bytes;
}

std::string describeResolution(const Resolution& resolution) {
    if (!resolution.known()) return "resolution not stated";
    char text[160];
    // Returns a string because `buffer` ends with the call. `%.7g` drops trailing zeros, so 300.0
    // prints as 300.
    auto number = [](double value) {
        char buffer[32];
        // Seven digits: TIFF keeps resolutions as floats.
        std::snprintf(buffer, sizeof buffer, "%.7g", value);
        return std::string(buffer);
    };
    const char* unit = resolution.unit == ResolutionUnit::PerMetre  ? "pixels per metre"
                       : resolution.unit == ResolutionUnit::PerInch ? "dpi"
                                                                    : "pixels per cm";
    // A value already in dpi needs no conversion: `300 x 300 dpi`. Other units add it in brackets:
    // `11811 x 11811 pixels per metre (300.00 x 300.00 dpi)`, from 11811 * 0.0254 = 299.9994.
    if (resolution.unit == ResolutionUnit::PerInch) {
        std::snprintf(text, sizeof text, "%s x %s dpi", number(resolution.x).c_str(),
                      number(resolution.y).c_str());
    } else {
        std::snprintf(text, sizeof text, "%s x %s %s (%.2f x %.2f dpi)",
                      number(resolution.x).c_str(), number(resolution.y).c_str(), unit,
                      dotsPerInch(resolution, false), dotsPerInch(resolution, true));
    }
    return text;
}

}  // namespace pixwell_cli
