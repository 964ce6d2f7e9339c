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

enum class FileFormat { Bmp, Png, Tiff, Jpeg };

const char* formatName(FileFormat format);

// False for the formats left out of a build (the Windows tool is built
// without the PNG, TIFF and JPEG libraries).
bool formatAvailable(FileFormat format);

std::optional<FileFormat> detectFormat(const uint8_t* bytes, size_t length);

// `option` is the --format value ("" when not given), else the extension
// decides: .bmp .png .tif .tiff .jpg .jpeg (any case); a name without an
// extension is BMP. Anything else, or a format this build lacks, is a usage
// error, so it is found before any file is touched.
FileFormat outputFormatFor(const std::string& command, const std::string& path,
                           const std::string& option);

// Every page of a file, top row first except bottom-up BMP files, which
// keep their stored order (the conversions work in stored order). With
// `headerOnly` the rasters have their size, channels and resolution but no
// rows, and the file's pixel data need not be there.
std::vector<Raster> decodeFile(const std::string& path, const std::vector<uint8_t>& file,
                               bool headerOnly = false);

// One file from pages of 8-bit gray, 24-bit color or 1-bit rows. Only
// TIFF holds more than one page. 1-bit pages are bilevel PNG files, G4
// TIFF, and 8-bit gray JPEG; resolution goes into each format's own field.
std::vector<uint8_t> encodeFile(const std::string& path, FileFormat format,
                                const std::vector<Raster>& pages);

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
std::vector<uint8_t> encodeTiff(const std::string& path, const std::vector<Raster>& pages);
std::vector<Raster> decodeJpeg(const std::string& path, const std::vector<uint8_t>& file,
                               bool headerOnly);
std::vector<uint8_t> encodeJpeg(const std::string& path, const Raster& page);

// The rows shown top row first, as the other formats store them.
void copyLineFromTop(const Raster& raster, int32_t line, uint8_t* target, bool rgb);

}  // namespace pixwell_cli
