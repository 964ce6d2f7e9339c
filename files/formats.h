// The file formats the tool reads and writes: BMP (decoded by the tool
// itself), PNG, TIFF and JPEG (through libpng, libtiff and libjpeg). Inputs
// are recognised by their first bytes; outputs by --format or by the name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "raster.h"

namespace pixwell_cli {

enum class FileFormat { Bmp, Png, Tiff, Jpeg, Pdf };

const char* formatName(FileFormat format);

// TIFF and PDF files hold several pages; the others one.
bool holdsManyPages(FileFormat format);

// False for the formats left out of a build (the Windows tool is built
// without the PNG, TIFF and JPEG libraries).
bool formatAvailable(FileFormat format);

std::optional<FileFormat> detectFormat(const uint8_t* bytes, size_t length);

// Refuses a file of no format this build reads.
[[noreturn]] void notDecodable(const std::string& path);

// `option` is the --format value ("" when not given), else the extension
// decides: .bmp .png .tif .tiff .jpg .jpeg (any case); a name without an
// extension is BMP. Anything else, or a format this build lacks, is a usage
// error, so it is found before any file is touched.
FileFormat outputFormatFor(const std::string& command, const std::string& path,
                           const std::string& option);

// The same choice for the file library's hosts: a bad name or format is
// thrown with the reason alone (PIXWELL_FILES_E_INVALID_ARGUMENT).
FileFormat chooseOutputFormat(const std::string& path, const std::string& option);

// The format a file name's extension names, if any.
std::optional<FileFormat> formatOfName(const std::string& path);

// ".bmp", ".png", ".tif", ".jpg" or ".pdf": the name an output of the format gets.
std::string extensionOf(FileFormat format);

// Every page of a file, top row first except bottom-up BMP files, which
// keep their stored order (the conversions work in stored order). With
// `headerOnly` the rasters have their size, channels and resolution but no
// rows, and the file's pixel data need not be there.
std::vector<Raster> decodeFile(const std::string& path, const std::vector<uint8_t>& file,
                               bool headerOnly = false);

// One file from pages of 8-bit gray, 24-bit color or 1-bit rows. Only
// TIFF and PDF hold more than one page. 1-bit pages are bilevel PNG files, G4
// TIFF, and 8-bit gray JPEG; resolution goes into each format's own field.
std::vector<uint8_t> encodeFile(const std::string& path, FileFormat format,
                                const std::vector<Raster>& pages);

struct TiffSink;
struct PdfSink;
struct OutputFile;
struct OutputTarget;

// One file written page by page: each page is encoded when it is given
// (TIFF pages wait for the next when the count is not known, which their
// page number needs), so a file of many pages holds one or two pages' rows.
// A writer opened for a path puts TIFF and PDF pages into a temporary file
// beside it as they come, so neither the rows nor the encoded pages pile up.
struct PageWriter {
    std::string name;
    FileFormat format = FileFormat::Bmp;
    int64_t expectedPages = 0;  // 0: unknown
    int64_t written = 0;
    bool pending = false;
    // Gray and color PDF pages deflated rather than JPEG.
    bool lossless = false;
    Raster waiting;
    TiffSink* tiff = nullptr;
    PdfSink* pdf = nullptr;
    OutputFile* file = nullptr;  // the temporary file of a writer opened for a path
    std::vector<uint8_t> bytes;

    PageWriter() = default;
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;
    ~PageWriter();
};

void openPageWriter(PageWriter& writer, const std::string& name, FileFormat format,
                    int64_t expectedPages = 0);
// The same, writing into a temporary file beside `target` from the start;
// finishPagesToFile puts it in place (as writeOutput would), and a writer
// given up without it leaves nothing behind.
void openPageWriterTo(PageWriter& writer, const std::string& name, FileFormat format,
                      int64_t expectedPages, const OutputTarget& target);
void addPage(PageWriter& writer, const Raster& page);
std::vector<uint8_t> finishPages(PageWriter& writer);
void finishPagesToFile(PageWriter& writer);

// For `pixwell info`: the whole file's length and its first bytes, enough
// for the headers of any format (TIFF, whose directories may lie anywhere,
// is read whole).
std::vector<uint8_t> readFileHeaders(const std::string& path, uint64_t& fileLength);

// A line about one page for `pixwell info`: depth, channels, resolution.
std::string describeResolution(const Resolution& resolution);

// Per-format decoders and encoders (png_file.cpp, tiff_file.cpp, jpeg_file.cpp).
std::vector<Raster> decodePng(const std::string& path, const std::vector<uint8_t>& file,
                              bool headerOnly);
std::vector<uint8_t> encodePng(const std::string& path, const Raster& page);
std::vector<Raster> decodeTiff(const std::string& path, const std::vector<uint8_t>& file,
                               bool headerOnly);
// `count` 0 when the number of pages is not known yet.
// With `descriptor` 0 or more, pages are written into that file as they
// come (finishTiffSink then gives no bytes); else into memory.
TiffSink* openTiffSink(const std::string& path, int descriptor = -1);
void writeTiffPage(const std::string& path, TiffSink* sink, const Raster& page, int64_t index,
                   int64_t count);
std::vector<uint8_t> finishTiffSink(const std::string& path, TiffSink* sink);
void closeTiffSink(TiffSink* sink);
std::vector<Raster> decodeJpeg(const std::string& path, const std::vector<uint8_t>& file,
                               bool headerOnly);
std::vector<uint8_t> encodeJpeg(const std::string& path, const Raster& page);
// PDF (pdf_file.cpp): pages appended one by one, 1-bit ones as G4. With
// `descriptor` 0 or more the encoded pages wait in a scratch file beside
// `besidePath` and the file is written into `descriptor` (finishPdfSink
// then gives no bytes); else everything stays in memory.
PdfSink* openPdfSink(const std::string& path, int descriptor = -1,
                     const std::string& besidePath = "");
void writePdfPage(const std::string& path, PdfSink* sink, const Raster& page, bool lossless);
std::vector<uint8_t> finishPdfSink(const std::string& path, PdfSink* sink);
void closePdfSink(PdfSink* sink);

// The rows shown top row first, as the other formats store them.
void copyLineFromTop(const Raster& raster, int32_t line, uint8_t* target, bool rgb);

}  // namespace pixwell_cli
