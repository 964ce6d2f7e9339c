// BMP files as the pixwell host sees them: checking a file's headers for a
// clear message, decoding its rows (palettes, 32-bit pixels) into the forms
// the library takes, and composing the 8-bit and 1-bit files around the
// conversions' rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"

namespace pixwell_cli {

struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
};

// What a BMP file's headers say, already checked against the file's length.
struct BmpHeaders {
    uint32_t pixelOffset = 0;
    uint32_t infoSize = 0;
    int32_t width = 0;     // absolute value of the stored width
    int32_t height = 0;    // absolute value of the stored height
    bool topDown = false;  // a negative stored height: first stored row on top
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // 0 plain, 1 RLE8, 2 RLE4, 3 or 6 bit fields
    uint32_t pixelBytes = 0;   // the pixel block: biSizeImage, or computed when 0
    uint32_t masks[3] = {};    // red, green, blue bits of 16- and 32-bit pixels
    int32_t pelsPerMeterX = 0;
    int32_t pelsPerMeterY = 0;
    int64_t rowStride = 0;  // stored row length, padded to 4 bytes
    std::vector<PaletteEntry> palette;
};

// Refuses, naming the file and the reason, anything this tool cannot read:
// not a BMP file, JPEG or PNG inside a BMP, an unsupported header or depth,
// rows missing. As the library's loader does, the file must hold the pixel
// offset plus the block length (the stated one when it is not 0) and the
// rows. `file` may hold only the file's first bytes when `fileLength`, the
// whole file's length, is given (enough for `pixwell info`). With
// `forDecoding` a picture larger than this process can hold is refused as
// such first, before anything else is said about the file.
BmpHeaders readBmpHeaders(const std::string& path, const std::vector<uint8_t>& file,
                          uint64_t fileLength, bool forDecoding = false);
BmpHeaders readBmpHeaders(const std::string& path, const std::vector<uint8_t>& file);

// "8-bit, 256-entry gray palette", "24-bit", ... for `pixwell info`.
std::string describeFormat(const BmpHeaders& headers);

// Rows in the file's stored order, 3 bytes per pixel (blue, green, red) or
// 1 byte (gray), each row padded to a multiple of 4 bytes.
using StoredRows = Raster;

// 1-, 4- and 8-bit files go through their palette: to gray when every entry
// is gray, to color otherwise; run-length encoded rows are expanded (pixels
// the runs skip are palette entry 0), and 16- and 32-bit pixels are read
// through their bit fields. The resolution is the file's pels per metre.
StoredRows decodeStoredRows(const std::string& path, const BmpHeaders& headers,
                            const std::vector<uint8_t>& file);

// 1 when decodeStoredRows gives gray rows, 3 for color.
int32_t decodedChannels(const BmpHeaders& headers);

// Row lengths of BMP pixel data: `bytes` rounded up to a multiple of 4.
int64_t paddedRowLength(int64_t bytes);

// An 8-bit file with a gray-ramp palette or a 1-bit file with the palette
// black, white, around rows at `rowStride`. `topDown` chooses the sign of
// the stored height, so rows keep the order they were given in.
std::vector<uint8_t> composeIndexedBmp(int32_t width, int32_t height, bool topDown, int bitCount,
                                       const uint8_t* rows, int64_t rowStride,
                                       int32_t pelsPerMeter);

// A top-down 24-bit file from blue-green-red rows.
std::vector<uint8_t> composeColorBmp(int32_t width, int32_t height, const uint8_t* rows,
                                      int64_t rowStride, int32_t pelsPerMeter);

// The library writes a color file's bytes in plane order (red first);
// BMP files store blue first, so the tool exchanges them before writing.
void exchangeRedAndBlue(std::vector<uint8_t>& file);

// Writes exact pels per metre into a composed or library-written file.
void setBmpPelsPerMetre(std::vector<uint8_t>& file, int32_t pelsPerMetreX, int32_t pelsPerMetreY);

// Pels per metre for a resolution in dots per inch, rounded.
int32_t pelsPerMeterFromDpi(int32_t dpi);

}  // namespace pixwell_cli
