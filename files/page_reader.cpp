/*
 * Gives the pages of an image file one at a time through a PageReader, which holds the file, its
 * format and the index of the next page. One of the two open functions must come first: a regular
 * TIFF file opened by path is read through a descriptor the reader keeps, and other input is
 * loaded whole into memory. Each call to readNextPage then decodes one page and, unless only
 * headers are wanted, turns it upright and puts its top row first as the flags ask.
 */
#include "page_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bmp_file.h"
#include "file_errors.h"
#include "file_io.h"
#include "memory_limits.h"
#include "orientation.h"

namespace pixwell_cli {

PageReader::~PageReader() {
#ifndef PIXWELL_TOOL_BMP_ONLY
    // The source was opened on this descriptor, so it is closed while the descriptor is still
    // open.
    closeTiffSource(tiff);
    if (descriptor >= 0) close(descriptor);
#endif
}

namespace {

// The rows of a bottom-up page put top row first, in place.
void turnTopRowFirst(Raster& page) {
    if (page.topDown || page.bytes.empty()) return;
    const size_t stride = size_t(page.stride);
    // With 5 rows, 0 swaps with 4 and 1 with 3, and row 2 stays; a one-row page swaps nothing.
    for (int32_t top = 0, bottom = page.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(page.row(top), page.row(top) + stride, page.row(bottom));
    }
    page.topDown = true;
}

Raster singlePage(const PageReader& reader) {
    const std::string& name = reader.name;
    const std::vector<uint8_t>& file = reader.file;
    const bool headerOnly = reader.flags.headerOnly;
    if (reader.format == FileFormat::Bmp) {
        // The BMP reader refuses a picture too large for memory before the rows.
        const BmpHeaders headers = readBmpHeaders(name, file, file.size(), !headerOnly);
        if (headerOnly) {
            Raster shape;
            shape.width = headers.width;
            shape.height = headers.height;
            shape.channels = decodedChannels(headers);
            shape.bitsPerPixel = 8 * shape.channels;
            shape.topDown = headers.topDown;
            if (headers.pelsPerMeterX > 0 && headers.pelsPerMeterY > 0) {
                shape.resolution = {ResolutionUnit::PerMetre, double(headers.pelsPerMeterX),
                                    double(headers.pelsPerMeterY)};
            }
            return shape;
        }
        return decodeStoredRows(name, headers, file);
    }
#ifndef PIXWELL_TOOL_BMP_ONLY
    auto decode = [&](bool onlyHeader) {
        return reader.format == FileFormat::Png ? decodePng(name, file, onlyHeader)
                                                : decodeJpeg(name, file, onlyHeader);
    };
    if (headerOnly) return std::move(decode(true).front());
    // Measured from the header first, so no buffer is had for a size that
    // does not fit.
    const Raster shape = std::move(decode(true).front());
    // The channel count matters because gray and color pixels are budgeted at different costs.
    checkPictureFits(name, shape.width, shape.height, shape.channels);
    return std::move(decode(false).front());
#else
    fileError(name, "not a BMP file", PIXWELL_FILES_E_UNSUPPORTED);
#endif
}

}  // namespace

void openPageReader(PageReader& reader, const std::string& name, std::vector<uint8_t> file,
                    ReaderFlags flags) {
    reader.name = name;
    reader.file = std::move(file);
    reader.flags = flags;
    const std::optional<FileFormat> format = detectFormat(reader.file.data(), reader.file.size());
    if (!format || !formatAvailable(*format)) notDecodable(name);
    reader.format = *format;
#ifndef PIXWELL_TOOL_BMP_ONLY
    if (reader.format == FileFormat::Tiff) {
        reader.tiff = openTiffSource(name, reader.file, reader.pageCount);
        return;
    }
#endif
    reader.pageCount = 1;
}

void openPageReaderFile(PageReader& reader, const std::string& path, ReaderFlags flags) {
#ifndef PIXWELL_TOOL_BMP_ONLY
    const int descriptor = path == "-" ? -1 : open(path.c_str(), O_RDONLY | O_NOCTTY);
    struct stat info {};
    // The direct route needs a regular file, whose size is known and which can be read at any
    // offset; "-" was not opened and goes to readWholeFile below.
    if (descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
        uint64_t(info.st_size) <= kMaxInputBytes) {
        uint8_t head[8] = {};
        const bool headRead = readAllAt(descriptor, 0, head, sizeof head);
        if (headRead && detectFormat(head, sizeof head) == FileFormat::Tiff) {
            reader.name = path;
            reader.flags = flags;
            reader.format = FileFormat::Tiff;
            // Stored before the source is opened, so the destructor closes the descriptor if
            // openTiffSource throws.
            reader.descriptor = descriptor;
            reader.tiff = openTiffSource(path, reader.file, reader.pageCount, descriptor,
                                         uint64_t(info.st_size));
            return;
        }
    }
    // The reader has not taken this descriptor over, so it is closed here before the path is read
    // whole.
    if (descriptor >= 0) close(descriptor);
#endif
    openPageReader(reader, path, readWholeFile(path), flags);
}

bool readNextPage(PageReader& reader, Raster& page) {
    if (reader.finished) return false;
    page = Raster{};
    // A failure below ends the reader: nothing after a damaged page is given.
    reader.finished = true;
#ifndef PIXWELL_TOOL_BMP_ONLY
    if (reader.format == FileFormat::Tiff) {
        if (!readTiffPage(reader.name, reader.tiff, page, reader.flags.headerOnly,
                          reader.nextIndex)) {
            // `finished` stays true, so later calls return false without asking the source again.
            return false;
        }
    } else
#endif
    {
        if (reader.nextIndex > 0) return false;
        page = singlePage(reader);
    }
    ++reader.nextIndex;
    reader.finished = false;
    // Header-only pages keep the stored width and height even for orientations 5 to 8, which
    // exchange them once rows are decoded.
    if (!reader.flags.headerOnly) {
        if (reader.flags.autoOrient && reader.format != FileFormat::Bmp) {
            applyOrientation(reader.name, page);
        }
        // A page rebuilt by applyOrientation is already marked top-down and passes through
        // unchanged; a bottom-up BMP page is reversed here.
        if (!reader.flags.storedOrder) turnTopRowFirst(page);
    }
    return true;
}

}  // namespace pixwell_cli
