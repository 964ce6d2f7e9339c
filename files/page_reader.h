// Reading a file page by page: the header is checked when the reader is
// made, and each page is decoded only when asked for, so a file of many
// pages never holds more than one page's rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats.h"
#include "raster.h"

namespace pixwell_cli {

struct TiffSource;

struct ReaderFlags {
    bool autoOrient = true;    // apply EXIF orientation (JPEG, PNG, TIFF)
    bool storedOrder = false;  // bottom-up BMP rows stay bottom row first
    bool headerOnly = false;   // sizes and resolution, no rows
};

struct PageReader {
    std::string name;
    std::vector<uint8_t> file;
    ReaderFlags flags;
    FileFormat format = FileFormat::Bmp;
    int64_t nextIndex = 0;
    int64_t pageCount = 0;  // 0 until known
    bool finished = false;
    TiffSource* tiff = nullptr;
    int descriptor = -1;  // a TIFF file read where its pages lie (`file` empty)

    PageReader() = default;
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;
    ~PageReader();
};

// Checks the format and the first header; refuses as decodeFile does.
// The reader is filled in place (libtiff keeps pointers into it).
void openPageReader(PageReader& reader, const std::string& name, std::vector<uint8_t> file,
                    ReaderFlags flags);

// The same for a file by its name: a regular TIFF file is read page by
// page from the file itself, so a file of many pages is never held whole;
// any other file (or "-") is read whole.
void openPageReaderFile(PageReader& reader, const std::string& path, ReaderFlags flags);

// The next page, or false after the last one. A page that fails ends the
// reader.
bool readNextPage(PageReader& reader, Raster& page);

// TIFF's own part (tiff_file.cpp): the directories walked one at a time.
// With `descriptor` 0 or more the file is read from it (`fileSize` bytes)
// and `file` is not looked at.
TiffSource* openTiffSource(const std::string& path, const std::vector<uint8_t>& file,
                           int64_t& pageCount, int descriptor = -1, uint64_t fileSize = 0);
bool readTiffPage(const std::string& path, TiffSource* source, Raster& page, bool headerOnly,
                  int64_t index);
void closeTiffSource(TiffSource* source);

}  // namespace pixwell_cli
