// BMP files as the pixwell host sees them: checking a file's headers for a
// clear message, decoding its rows (palettes, 32-bit pixels) into the forms
// the library takes, and composing the 8-bit and 1-bit files around the
// conversions' rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    uint32_t compression = 0;
    int32_t pelsPerMeterX = 0;
    int32_t pelsPerMeterY = 0;
    int64_t rowStride = 0;  // stored row length, padded to 4 bytes
    std::vector<PaletteEntry> palette;
};

// Refuses, naming the file and the reason, anything this tool cannot read:
// not a BMP file, compressed, an unsupported header or depth, rows missing.
BmpHeaders readBmpHeaders(const std::string& path, const std::vector<uint8_t>& file);

// "8-bit, 256-entry gray palette", "24-bit", ... for `pixwell info`.
std::string describeFormat(const BmpHeaders& headers);

// Rows in the file's stored order, 3 bytes per pixel (blue, green, red) or
// 1 byte (gray), each row padded to a multiple of 4 bytes.
struct StoredRows {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    bool topDown = false;
    int64_t stride = 0;
    std::vector<uint8_t> bytes;
    // The library's own loader gives the same channel values (24- and
    // 32-bit files, 8-bit files whose palette is the identity gray ramp).
    bool sameAsLoader = false;

    const uint8_t* row(int32_t y) const { return bytes.data() + y * stride; }
};

// 1-, 4- and 8-bit files go through their palette: to gray when every entry
// is gray, to colour otherwise. 16-bit files are refused.
StoredRows decodeStoredRows(const std::string& path, const BmpHeaders& headers,
                            const std::vector<uint8_t>& file);

// Row lengths of BMP pixel data: `bytes` rounded up to a multiple of 4.
int64_t paddedRowLength(int64_t bytes);

// An 8-bit file with a gray-ramp palette or a 1-bit file with the palette
// black, white, around rows at `rowStride`. `topDown` chooses the sign of
// the stored height, so rows keep the order they were given in.
std::vector<uint8_t> composeIndexedBmp(int32_t width, int32_t height, bool topDown, int bitCount,
                                       const uint8_t* rows, int64_t rowStride,
                                       int32_t pelsPerMeter);

// A top-down 24-bit file from blue-green-red rows.
std::vector<uint8_t> composeColourBmp(int32_t width, int32_t height, const uint8_t* rows,
                                      int64_t rowStride, int32_t pelsPerMeter);

// The library writes a colour file's bytes in plane order (red first);
// BMP files store blue first, so the tool exchanges them before writing.
void exchangeRedAndBlue(std::vector<uint8_t>& file);

// Pels per metre for a resolution in dots per inch, rounded.
int32_t pelsPerMeterFromDpi(int32_t dpi);

}  // namespace pixwell_cli
