// The file library's C interface: each function one call into the tool's
// file code, its errors turned into result codes and a kept message.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "PixwellFiles.h"
#include "file_errors.h"
#include "file_io.h"
#include "formats.h"
#include "page_reader.h"

// Keeps a page reader or page writer behind each opaque handle and passes checked arguments on to
// the tool's page code. A reader copies its input, then yields one page per call until
// PIXWELL_FILES_END; the page lives in the reader, so pointers to it last until the next request
// or the close. A writer takes its page count and lossless setting before the first page, then its
// pages, then one finishing call that fits how it was opened. Reading, encoding and writing run
// inside `guarded`, which turns exceptions into result codes and a message kept per thread.
struct PixwellFilesReader {
    pixwell_cli::PageReader reader;
    // Backs the `rows` and `iccProfile` pointers that describePage hands out, so replacing it
    // invalidates them.
    pixwell_cli::Raster page;
};

// State of one output file. `added` and `finished` belong to this layer and gate the calls below;
// PageWriter keeps its own counts and the encoder state.
struct PixwellFilesWriter {
    pixwell_cli::FileFormat format = pixwell_cli::FileFormat::Bmp;
    std::string name;
    pixwell_cli::PageWriter pages;
    // Raised only after addPage returns, so a page that was refused or failed to encode is not
    // counted.
    int64_t added = 0;
    // Set just before the final encoding step and never cleared: from then on the handle can only
    // be closed.
    bool finished = false;
    bool toFile = false;  // opened by PixwellFilesOpenFileWriter
};

namespace {

using namespace pixwell_cli;

// One message per thread, so a failure on one thread does not overwrite the text another is about
// to read.
thread_local std::string lastMessage;

int32_t failed(int32_t result, const std::string& message) {
    lastMessage = message;
    return result;
}

// Runs `work`, turning what it throws into a result and a message.
template <typename Work>
int32_t guarded(Work&& work) {
    try {
        // Cleared before the work runs, so success leaves an empty message, while a `failed` call
        // made inside `work` keeps its text.
        lastMessage.clear();
        return work();
    } catch (const CliError& error) {
        // The tool's messages start with its own name; a host has its own.
        const std::string prefix = "pixwell: ";
        // A copy, because the caught error is const. `pixwell: a.png: broken` becomes `a.png:
        // broken`; a message that does not start with the prefix is left alone.
        std::string message = error.message;
        if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
        return failed(error.result, message);
    } catch (const std::bad_alloc&) {
        return failed(PIXWELL_FILES_E_OUT_OF_MEMORY, "out of memory");
    } catch (...) {
        // Whatever is neither a CliError nor an allocation failure ends here, since an exception
        // must not travel into a C caller.
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "unexpected failure");
    }
}

int32_t formatCode(FileFormat format) {
    switch (format) {
        case FileFormat::Bmp: return PIXWELL_FILES_BMP;
        case FileFormat::Png: return PIXWELL_FILES_PNG;
        case FileFormat::Tiff: return PIXWELL_FILES_TIFF;
        case FileFormat::Jpeg: return PIXWELL_FILES_JPEG;
        case FileFormat::Pdf: return PIXWELL_FILES_PDF;
    }
    return 0;
}

// Writes `format` only when it returns true; callers pass an uninitialised variable and must test
// the result before reading it.
bool formatOfCode(int32_t code, FileFormat& format) {
    switch (code) {
        case PIXWELL_FILES_BMP: format = FileFormat::Bmp; return true;
        case PIXWELL_FILES_PNG: format = FileFormat::Png; return true;
        case PIXWELL_FILES_TIFF: format = FileFormat::Tiff; return true;
        case PIXWELL_FILES_JPEG: format = FileFormat::Jpeg; return true;
        case PIXWELL_FILES_PDF: format = FileFormat::Pdf; return true;
    }
    return false;
}

int32_t unitCode(ResolutionUnit unit) {
    switch (unit) {
        case ResolutionUnit::PerMetre: return PIXWELL_FILES_UNIT_PER_METRE;
        case ResolutionUnit::PerInch: return PIXWELL_FILES_UNIT_PER_INCH;
        case ResolutionUnit::PerCentimetre: return PIXWELL_FILES_UNIT_PER_CENTIMETRE;
        case ResolutionUnit::None: break;
    }
    return PIXWELL_FILES_UNIT_NONE;
}

// Describes the page just read. The pointers lead into memory owned by `reader`; neither the rows
// nor the profile are copied.
void describePage(const PixwellFilesReader& reader, PixwellFilesPage& page) {
    const Raster& raster = reader.page;
    page = PixwellFilesPage{};
    page.format = formatCode(reader.reader.format);
    page.width = raster.width;
    page.height = raster.height;
    page.channels = raster.channels;
    page.topDown = raster.topDown ? 1 : 0;
    // A raster without pixel bytes reports a zero stride and a null pointer together.
    page.rowStride = raster.bytes.empty() ? 0 : raster.stride;
    page.rows = raster.bytes.empty() ? nullptr : raster.bytes.data();
    // `nextIndex` already points past the page in hand, so one less is that page's own index: 3
    // gives 2.
    page.pageIndex = reader.reader.nextIndex - 1;
    page.pageCount = reader.reader.pageCount;
    page.orientation = raster.orientation;
    // When no resolution is known, the unit, values and dpi keep the zeros of the cleared struct.
    if (raster.resolution.known()) {
        page.resolutionUnit = unitCode(raster.resolution.unit);
        page.resolutionX = raster.resolution.x;
        page.resolutionY = raster.resolution.y;
        page.dpiX = dotsPerInch(raster.resolution, false);
        page.dpiY = dotsPerInch(raster.resolution, true);
    }
    page.iccProfile = raster.iccProfile.empty() ? nullptr : raster.iccProfile.data();
    page.iccProfileSize = uint32_t(raster.iccProfile.size());
    page.sameAsLibraryReader = raster.sameAsLoader ? 1 : 0;
}

// Checks a caller's page and copies it; false means it was refused. The buffer's length cannot be
// checked here: it must hold a full line at the start of each of the `height` rows, `rowStride`
// bytes apart.
bool rasterOfOutputPage(const PixwellFilesOutputPage& page, Raster& raster) {
    if (page.width < 1 || page.height < 1 || page.rows == nullptr) return false;
    if (page.bitsPerPixel != 1 && page.bitsPerPixel != 8 && page.bitsPerPixel != 24) return false;
    // Bits rounded up to whole bytes: 10 pixels at 1 bit give (10 + 7) / 8 = 2 bytes, 5 pixels at
    // 24 bits give 15. The 64-bit product keeps a large width from overflowing.
    const int64_t lineBytes = (int64_t{page.width} * page.bitsPerPixel + 7) / 8;
    // The stride must cover a full line, or the copy below would run into the next row.
    if (page.rowStride < lineBytes || int64_t{page.width} * page.height > kMaxPixels) return false;
    raster.width = page.width;
    raster.height = page.height;
    raster.bitsPerPixel = page.bitsPerPixel;
    raster.channels = page.bitsPerPixel == 24 ? 3 : 1;
    raster.topDown = page.topDown != 0;
    // Copied into the tool's padded layout: the encoders read whole rows.
    raster.stride = (lineBytes + 3) / 4 * 4;
    // Lines are padded to a multiple of four: 15 bytes give (15 + 3) / 4 * 4 = 16. Zero filling
    // keeps the padding defined, since the copy fills only `lineBytes` of each row.
    raster.bytes.assign(size_t(raster.stride * page.height), 0);
    for (int32_t y = 0; y < page.height; ++y) {
        std::memcpy(raster.row(y), page.rows + page.rowStride * y, size_t(lineBytes));
    }
    switch (page.resolutionUnit) {
        case PIXWELL_FILES_UNIT_PER_METRE: raster.resolution.unit = ResolutionUnit::PerMetre; break;
        case PIXWELL_FILES_UNIT_PER_INCH: raster.resolution.unit = ResolutionUnit::PerInch; break;
        case PIXWELL_FILES_UNIT_PER_CENTIMETRE:
            raster.resolution.unit = ResolutionUnit::PerCentimetre;
            break;
        // An unrecognised unit is not an error: the raster keeps its default unit, and x and y are
        // still copied.
        default: break;
    }
    raster.resolution.x = page.resolutionX;
    raster.resolution.y = page.resolutionY;
    if (page.iccProfile != nullptr && page.iccProfileSize > 0) {
        raster.iccProfile.assign(page.iccProfile, page.iccProfile + page.iccProfileSize);
    }
    return true;
}

// A file that states its page count must hold that many pages, or its
// page numbers would be wrong.
bool allPagesGiven(const PixwellFilesWriter& writer) {
    // Zero means no count was stated, so any number passes, even none; finishPages refuses an
    // empty file itself.
    return writer.pages.expectedPages == 0 || writer.added == writer.pages.expectedPages;
}

// Refusal shared by PixwellFilesTakeBytes and PixwellFilesWriteFile, for a writer whose output is
// already bound to a path.
int32_t boundToFile(const PixwellFilesWriter& writer) {
    return failed(PIXWELL_FILES_E_INVALID_ARGUMENT,
                  writer.name + ": written to its file as it goes (end it with "
                                "PixwellFilesFinishFile)");
}

// Gives both counts, as in `2 of the 3 pages stated were given`. The writer stays unfinished, so
// the caller can add the rest and finish again.
int32_t pagesMissing(const PixwellFilesWriter& writer) {
    return failed(PIXWELL_FILES_E_INVALID_ARGUMENT,
                  writer.name + ": " + std::to_string(writer.added) + " of the " +
                      std::to_string(writer.pages.expectedPages) + " pages stated were given");
}

}  // namespace

extern "C" {

// The pointer leads into this thread's own string and is good until a later call on the same
// thread changes the message; a host that keeps the text must copy it.
PIXWELL_FILES_EXPORT const char* PIXWELL_FILES_CALL PixwellFilesLastMessage(void) {
    return lastMessage.c_str();
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesDetectFormat(const uint8_t* bytes,
                                                                           size_t size) {
    if (bytes == nullptr) return 0;
    const std::optional<FileFormat> format = detectFormat(bytes, size);
    return format ? formatCode(*format) : 0;
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesFormatAvailable(int32_t format) {
    FileFormat known;
    // The `&&` stops before `known` is read when the code is unknown, so an invalid code simply
    // answers 0.
    return formatOfCode(format, known) && formatAvailable(known) ? 1 : 0;
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesFormatFor(const char* path,
                                                                        const char* formatName,
                                                                        int32_t* format) {
    if (format == nullptr || (path == nullptr && (formatName == nullptr || *formatName == 0))) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no output name or format given");
    }
    return guarded([&] {
        const std::string name = path != nullptr ? path : "";
        // A format name outranks the path's extension: `a.png` with `tiff` gives TIFF. An unusable
        // choice leaves by exception, before `*format` is written.
        const std::optional<FileFormat> chosen =
            chooseOutputFormat(name, formatName != nullptr ? formatName : "");
        *format = chosen ? formatCode(*chosen) : 0;
        return PIXWELL_FILES_OK;
    });
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesOpenReader(
    const uint8_t* bytes, size_t size, const char* name, uint32_t flags,
    PixwellFilesReader** reader) {
    if (reader == nullptr) return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no reader pointer");
    *reader = nullptr;
    if (bytes == nullptr && size > 0) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no bytes given");
    }
    if (size > kMaxInputBytes) {
        return failed(PIXWELL_FILES_E_TOO_LARGE,
                      std::string(name != nullptr ? name : "input") + ": too large (2 GiB or more)");
    }
    return guarded([&] {
        // Held in a raw pointer until opening succeeds, so the catch below must delete it before
        // passing the error on to `guarded`.
        auto* made = new PixwellFilesReader;
        ReaderFlags options;
        // The one flag with inverted sense: passing no flags leaves auto-orientation on.
        options.autoOrient = (flags & PIXWELL_FILES_NO_AUTO_ORIENT) == 0;
        options.storedOrder = (flags & PIXWELL_FILES_STORED_ORDER) != 0;
        options.headerOnly = (flags & PIXWELL_FILES_HEADERS_ONLY) != 0;
        try {
            // The reader gets its own copy of the bytes, so the caller may release the buffer once
            // this returns.
            openPageReader(made->reader, name != nullptr ? name : "input",
                           std::vector<uint8_t>(bytes, bytes + size), options);
        } catch (...) {
            delete made;
            throw;
        }
        *reader = made;
        return PIXWELL_FILES_OK;
    });
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesNextPage(PixwellFilesReader* reader,
                                                                       PixwellFilesPage* page) {
    // Cleared before any check, so on failure or at the end the caller finds null pointers, not
    // those of an earlier page.
    if (page != nullptr) *page = PixwellFilesPage{};
    if (reader == nullptr || page == nullptr) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no reader or page given");
    }
    return guarded([&] {
        // Drops the previous page before the next is decoded, which ends the life of the pointers
        // given out for it.
        reader->page = Raster{};
        if (!readNextPage(reader->reader, reader->page)) return PIXWELL_FILES_END;
        describePage(*reader, *page);
        return PIXWELL_FILES_OK;
    });
}

// Also frees the last page's rows and profile, so nothing from PixwellFilesNextPage may be used
// afterwards. Null is ignored, as by `delete`.
PIXWELL_FILES_EXPORT void PIXWELL_FILES_CALL PixwellFilesCloseReader(PixwellFilesReader* reader) {
    delete reader;
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesOpenWriter(int32_t format,
                                                                         const char* name,
                                                                         PixwellFilesWriter** writer) {
    if (writer == nullptr) return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no writer pointer");
    *writer = nullptr;
    FileFormat chosen;
    const std::string shown = name != nullptr ? name : "output";
    if (!formatOfCode(format, chosen)) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, shown + ": unknown output format");
    }
    if (!formatAvailable(chosen)) {
        return failed(PIXWELL_FILES_E_UNSUPPORTED,
                      shown + ": " + formatName(chosen) + " output is not available in this build");
    }
    return guarded([&] {
        auto* made = new PixwellFilesWriter;
        made->format = chosen;
        made->name = shown;
        try {
            openPageWriter(made->pages, made->name, chosen);
        } catch (...) {
            delete made;
            throw;
        }
        *writer = made;
        return PIXWELL_FILES_OK;
    });
}

// The page is copied into a local Raster, so the caller's rows are not needed after the call
// returns.
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesAddPage(
    PixwellFilesWriter* writer, const PixwellFilesOutputPage* page) {
    if (writer == nullptr || page == nullptr) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no writer or page given");
    }
    if (writer->finished) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, writer->name + ": the file is finished");
    }
    return guarded([&] {
        Raster raster;
        if (!rasterOfOutputPage(*page, raster)) {
            return failed(PIXWELL_FILES_E_INVALID_ARGUMENT,
                          writer->name + ": the page's size, depth, rows or stride are invalid");
        }
        const int64_t stated = writer->pages.expectedPages;
        // With 3 pages stated, the fourth call finds `added` at 3 and is refused before the
        // encoder sees the page. Zero sets no limit here.
        if (stated > 0 && writer->added >= stated) {
            return failed(PIXWELL_FILES_E_INVALID_ARGUMENT,
                          writer->name + ": more pages than the " + std::to_string(stated) +
                              " stated");
        }
        addPage(writer->pages, raster);
        ++writer->added;
        return PIXWELL_FILES_OK;
    });
}

// Ends the file and hands it over as one block, which the caller releases with PixwellFilesFree.
// Both results are cleared first and set last, so a failure leaves null and 0.
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesTakeBytes(PixwellFilesWriter* writer,
                                                                        uint8_t** bytes,
                                                                        size_t* size) {
    if (bytes != nullptr) *bytes = nullptr;
    if (size != nullptr) *size = 0;
    if (writer == nullptr || bytes == nullptr || size == nullptr) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no writer or result pointers given");
    }
    if (writer->finished) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, writer->name + ": the file is finished");
    }
    if (writer->toFile) return boundToFile(*writer);
    if (!allPagesGiven(*writer)) return pagesMissing(*writer);
    return guarded([&] {
        // Marked before encoding: finishPages uses up the encoder, so a failure in it must not be
        // followed by another attempt.
        writer->finished = true;
        const std::vector<uint8_t> file = finishPages(writer->pages);
        // malloc, because PixwellFilesFree uses free. malloc(0) may return null, which would look
        // like lack of memory, so an empty file asks for one byte.
        auto* block = static_cast<uint8_t*>(std::malloc(file.empty() ? 1 : file.size()));
        if (block == nullptr) throw std::bad_alloc();
        if (!file.empty()) std::memcpy(block, file.data(), file.size());
        *bytes = block;
        *size = file.size();
        return PIXWELL_FILES_OK;
    });
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesWriteFile(PixwellFilesWriter* writer,
                                                                        const char* path,
                                                                        uint32_t flags) {
    if (writer == nullptr || path == nullptr || *path == 0) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no writer or path given");
    }
    if (writer->finished) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, writer->name + ": the file is finished");
    }
    if (writer->toFile) return boundToFile(*writer);
    if (!allPagesGiven(*writer)) return pagesMissing(*writer);
    return guarded([&] {
        const bool force = (flags & PIXWELL_FILES_FORCE) != 0;
        // Refused before the encoder's last step, as the tool refuses first.
        const OutputTarget target = resolveOutput(path, force);
        // Set only once the path is resolved: a refused path leaves the writer open, and the
        // caller can try another or take the bytes.
        writer->finished = true;
        writeOutput(target, finishPages(writer->pages));
        return PIXWELL_FILES_OK;
    });
}

PIXWELL_FILES_EXPORT void PIXWELL_FILES_CALL PixwellFilesCloseWriter(PixwellFilesWriter* writer) {
    delete writer;
}

// Optional. A stated count lets a TIFF page be encoded as it arrives instead of being held back,
// and obliges the caller to give exactly that many pages.
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesSetPageCount(PixwellFilesWriter* writer,
                                                                           int64_t count) {
    if (writer == nullptr) return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no writer given");
    if (writer->finished || writer->added > 0) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT,
                      writer->name + ": the page count comes before the first page");
    }
    // 0 withdraws a stated count and 1 suits any format; 2 is refused for BMP, PNG and JPEG.
    if (count < 0 || (count > 1 && !holdsManyPages(writer->format))) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT,
                      writer->name + ": " + std::to_string(count) +
                          " pages: only a TIFF or PDF file holds more than one");
    }
    writer->pages.expectedPages = count;
    return PIXWELL_FILES_OK;
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesWriteBytes(const char* path,
                                                                         const uint8_t* bytes,
                                                                         size_t size,
                                                                         uint32_t flags) {
    if (path == nullptr || *path == 0 || (bytes == nullptr && size > 0)) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no path or bytes given");
    }
    return guarded([&] {
        const bool force = (flags & PIXWELL_FILES_FORCE) != 0;
        writeOutput(resolveOutput(path, force), std::vector<uint8_t>(bytes, bytes + size));
        return PIXWELL_FILES_OK;
    });
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesCheckOutput(const char* path,
                                                                          uint32_t flags) {
    if (path == nullptr || *path == 0) return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no path given");
    return guarded([&] {
        // The call returns nothing that is used here: a refusal arrives as an exception and leaves
        // as a result code.
        checkOutputAllowed(path, (flags & PIXWELL_FILES_FORCE) != 0);
        return PIXWELL_FILES_OK;
    });
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesOpenFileWriter(
    int32_t format, const char* path, uint32_t flags, PixwellFilesWriter** writer) {
    if (writer == nullptr) return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no writer pointer");
    *writer = nullptr;
    if (path == nullptr || *path == 0) return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no path given");
    FileFormat chosen;
    if (!formatOfCode(format, chosen)) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, std::string(path) + ": unknown output format");
    }
    if (!formatAvailable(chosen)) {
        return failed(PIXWELL_FILES_E_UNSUPPORTED, std::string(path) + ": " + formatName(chosen) +
                                                       " output is not available in this build");
    }
    return guarded([&] {
        // Resolved before anything is created, so a refused path costs no writer and no output
        // file.
        const OutputTarget target = resolveOutput(path, (flags & PIXWELL_FILES_FORCE) != 0);
        // The unique_ptr frees the half-open writer if opening throws; ownership passes to the
        // caller only at `release`.
        auto made = std::make_unique<PixwellFilesWriter>();
        made->format = chosen;
        made->name = path;
        made->toFile = true;
        openPageWriterTo(made->pages, made->name, chosen, 0, target);
        *writer = made.release();
        return PIXWELL_FILES_OK;
    });
}

// The only finishing call a writer from PixwellFilesOpenFileWriter accepts. Closing the handle
// without it never reaches finishOutputFile.
PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesFinishFile(PixwellFilesWriter* writer) {
    if (writer == nullptr) return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no writer given");
    if (writer->finished) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, writer->name + ": the file is finished");
    }
    if (!writer->toFile) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT,
                      writer->name + ": not opened for a file (PixwellFilesOpenFileWriter)");
    }
    if (!allPagesGiven(*writer)) return pagesMissing(*writer);
    return guarded([&] {
        writer->finished = true;
        finishPagesToFile(writer->pages);
        return PIXWELL_FILES_OK;
    });
}

PIXWELL_FILES_EXPORT int32_t PIXWELL_FILES_CALL PixwellFilesSetLossless(PixwellFilesWriter* writer,
                                                                          int32_t lossless) {
    if (writer == nullptr) return failed(PIXWELL_FILES_E_INVALID_ARGUMENT, "no writer given");
    if (writer->finished || writer->added > 0) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT,
                      writer->name + ": lossless or not is chosen before the first page");
    }
    if (lossless != 0 && writer->format == FileFormat::Jpeg) {
        return failed(PIXWELL_FILES_E_INVALID_ARGUMENT,
                      writer->name + ": a JPEG file is not lossless (write PDF, PNG or TIFF)");
    }
    // encodeOnePage hands this flag on for PDF only; for the other formats it is stored without
    // effect there.
    writer->pages.lossless = lossless != 0;
    return PIXWELL_FILES_OK;
}

// Frees blocks from PixwellFilesTakeBytes. A host may be linked to another C runtime, whose own
// free would not know the block.
PIXWELL_FILES_EXPORT void PIXWELL_FILES_CALL PixwellFilesFree(void* block) {
    std::free(block);
}

}  // extern "C"
