// The library side of the host: a picture held in a Pixwell object, loaded
// from a BMP file the right way up and written back with its colours in
// BMP order, and the conversions wrapped into complete 8-bit and 1-bit files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PixwellAPI.h"
#include "bmp_file.h"

namespace pixwell_cli {

// Owns one image object. `channels` is what the tool loaded (1 gray or 3
// colour); no operation of the library changes it.
struct Picture {
    Pixwell* object = nullptr;
    int32_t channels = 0;
    std::string name;  // the file the picture came from, for messages

    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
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
void loadPicture(Picture& picture, const std::string& name, const std::vector<uint8_t>& file);
void loadPictureFile(Picture& picture, const std::string& path);

// The picture as a top-down BMP file (24-bit, or 8-bit gray for one
// channel), written by the library.
std::vector<uint8_t> encodePicture(const Picture& picture);

// The picture's rows, top row first, blue-green-red or gray, padded to 4.
StoredRows rowsOfPicture(const Picture& picture);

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

// The resolution to write with a conversion's result: the library's view
// of the picture's resolution.
int32_t pelsPerMeterOf(const Picture& picture);

}  // namespace pixwell_cli
