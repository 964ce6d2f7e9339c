// The library side of the host: a picture held in a Pixwell object, loaded
// from a BMP file the right way up and written back with its colors in
// BMP order, and the conversions wrapped into complete 8-bit and 1-bit files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PixwellAPI.h"
#include "bilevel.h"
#include "bmp_file.h"
#include "formats.h"
#include "raster.h"

namespace pixwell_cli {

// Owns one image object. `channels` is what the tool loaded (1 gray or 3
// color); no operation of the library changes it.
struct Picture {
    Pixwell* object = nullptr;
    int32_t channels = 0;
    std::string name;  // the file the picture came from, for messages
    // The source file's own resolution: the library keeps whole dots per
    // inch only, so outputs take this instead, and keep it exactly.
    Resolution resolution;
    // The source file's color profile, carried to the output.
    std::vector<uint8_t> iccProfile;

    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    Picture(Picture&& other) noexcept { *this = std::move(other); }
    Picture& operator=(Picture&& other) noexcept {
        if (this != &other) {
            DestroyPixwell(object);
            object = other.object;
            other.object = nullptr;
            channels = other.channels;
            name = std::move(other.name);
            resolution = other.resolution;
            iccProfile = std::move(other.iccProfile);
        }
        return *this;
    }
    ~Picture() { DestroyPixwell(object); }
};

struct PictureSize {
    int32_t width;
    int32_t height;
};

PictureSize sizeOf(const Picture& picture);

// "0", "E_INVALIDARG", "E_OUTOFMEMORY" or the value in hex.
std::string resultName(int32_t result);

// Loads through the library's BMP reader, then hands the rows over again
// top row first where the reader's stored-order rows would be upside down
// (bottom-up files) or where the file needs its palette applied.
// Any format the tool reads; a file of several pages (TIFF) is refused
// here with a hint, as one picture cannot hold them: use loadPages.
void loadPicture(Picture& picture, const std::string& name, const std::vector<uint8_t>& file);
void loadPictureFile(Picture& picture, const std::string& path);

// One decoded page into the picture; `plainBmp` is the file when it is a
// BMP the library's own reader loads (see isPlainBmp), else null.
void loadRaster(Picture& picture, const std::string& name, const Raster& rows,
                const std::vector<uint8_t>* plainBmp);
bool isPlainBmp(const std::vector<uint8_t>& file);

// One picture per page of the file (only TIFF files have more than one),
// each the right way up, in its colors, with the file's resolution.
std::vector<Picture> loadPages(const std::string& path);

// The file's pages as rows, without the library: stored order for BMP
// files, top row first otherwise (what gray and bilevel convert).
std::vector<Raster> loadRasters(const std::string& path);

// Writes the pages as one file of `format` (atomically, as
// writeFileAtomically does). Only TIFF takes several pages; the caller
// chose `format` with outputFormatFor before touching any file.
// The pages as one file of `format` (only TIFF holds more than one page).
std::vector<uint8_t> encodePages(const std::string& name, const std::vector<Picture>& pages,
                                 FileFormat format);
void writePages(const std::string& path, const std::vector<Picture>& pages, FileFormat format,
                bool force);
void writeRasters(const std::string& path, const std::vector<Raster>& pages, FileFormat format,
                  bool force);
// One picture as a file of `format`, for the commands that make one.
void writePicture(const Picture& picture, const std::string& path, FileFormat format, bool force);

// The picture's rows for an encoder, top row first, with its resolution.
Raster rasterOfPicture(const Picture& picture);

// The picture as a top-down BMP file (24-bit, or 8-bit gray for one
// channel), written by the library.
std::vector<uint8_t> encodePicture(const Picture& picture);

// The picture's rows, top row first, blue-green-red or gray, padded to 4.
StoredRows rowsOfPicture(const Picture& picture);

// The conversions on rows: 8-bit gray or 1-bit rows in the same order,
// with the same resolution. `rows` is the 1-bit conversion's working space.
Raster convertToGray(const std::string& name, const Raster& rows);
Raster convertToBilevel(const std::string& name, Raster& rows,
                        const BilevelSettings& settings = {});

// The conversions, wrapped into files. Rows keep their order and the file
// keeps their orientation. The 1-bit conversion of gray rows uses them as
// its working space, so `rows` is changed.
std::vector<uint8_t> convertToGrayBmp(const std::string& name, const StoredRows& rows,
                                      int32_t pelsPerMeter);
std::vector<uint8_t> convertToBilevelBmp(const std::string& name, StoredRows& rows,
                                         int32_t pelsPerMeter);

// Releases a block returned by a conversion: GlobalFree on Windows, where
// the library takes it from GlobalAlloc, free() elsewhere (calloc).
void releaseHostBlock(uint8_t* block);

// The resolution to write with a conversion's result: the source file's
// own pels per metre (the library's dots per inch when there is none).
int32_t pelsPerMeterOf(const Picture& picture);

}  // namespace pixwell_cli
