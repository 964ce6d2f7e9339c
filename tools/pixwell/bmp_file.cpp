/*
 * Reads uncompressed BMP files held in memory and builds new ones. readBmpHeaders does the
 * checking: it refuses a file whose headers, offsets or row data do not fit, and decodeStoredRows
 * then indexes the bytes without checking again, so it needs headers that came from the same file.
 * Decoding gives one gray channel or three colour channels, with the rows left in stored order.
 * The two compose functions share composeHeaders, which allocates the whole file, and then fill in
 * palette and pixels. exchangeRedAndBlue stands apart and edits a finished file in place.
 */
#include "bmp_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "memory_limits.h"
#include "options.h"

namespace pixwell_cli {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

// The read helpers put little-endian bytes together whatever the host's byte order. They do not
// check the offset; callers make sure the 54 header bytes are there first.
uint16_t readU16(const std::vector<uint8_t>& file, size_t offset) {
    return static_cast<uint16_t>(file[offset] | (file[offset + 1] << 8));
}

// Each byte is widened to unsigned before the shift, since a byte of 128 or more shifted by 24
// would not fit a signed int.
uint32_t readU32(const std::vector<uint8_t>& file, size_t offset) {
    return static_cast<uint32_t>(file[offset]) | (static_cast<uint32_t>(file[offset + 1]) << 8) |
           (static_cast<uint32_t>(file[offset + 2]) << 16) |
           (static_cast<uint32_t>(file[offset + 3]) << 24);
}

// Keeps the bit pattern, so FF FF FF FF reads as -1. Height needs this, as its sign gives the row
// order.
int32_t readS32(const std::vector<uint8_t>& file, size_t offset) {
    return static_cast<int32_t>(readU32(file, offset));
}

void putU16(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
    file[offset] = static_cast<uint8_t>(value);
    file[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void putU32(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
    for (int byte = 0; byte < 4; ++byte) {
        file[offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
    }
}

const char* compressionName(uint32_t compression) {
    switch (compression) {
        case 1: return "RLE8";
        case 2: return "RLE4";
        case 3: return "bit fields";
        case 4: return "JPEG";
        case 5: return "PNG";
        case 6: return "alpha bit fields";
        default: return "unknown method";
    }
}

// Entries take four bytes: blue, green, red and one that is skipped. The result is empty for more
// than 8 bits per pixel or when no room lies between headers and pixels.
std::vector<PaletteEntry> readPalette(const std::vector<uint8_t>& file, uint32_t paletteStart,
                                      uint32_t pixelOffset, uint16_t bitCount,
                                      uint32_t colorsUsed) {
    std::vector<PaletteEntry> palette;
    // The second test also protects the unsigned subtraction below, which would wrap to a huge
    // count if the palette began past the pixels.
    if (bitCount > 8 || paletteStart >= pixelOffset) return palette;
    const uint32_t maxEntries = 1u << bitCount;
    // A count of 0 means the full palette, and a count too large for the bit depth is treated the
    // same. With an 8-bit file, a palette at 54 and pixels at 118, 256 entries are then cut to
    // (118 - 54) / 4 = 16.
    uint32_t entries = colorsUsed == 0 || colorsUsed > maxEntries ? maxEntries : colorsUsed;
    // Writers that leave the palette short are common; take what is there.
    entries = std::min(entries, (pixelOffset - paletteStart) / 4);
    for (uint32_t index = 0; index < entries; ++index) {
        const size_t at = paletteStart + size_t{4} * index;
        palette.push_back({file[at], file[at + 1], file[at + 2]});
    }
    return palette;
}

bool isGray(const PaletteEntry& entry) {
    return entry.blue == entry.green && entry.green == entry.red;
}

// True for an empty palette as well, which is how an 8-bit file without one comes to have its
// values taken as gray. A short ramp such as 0 to 15 also passes.
bool isIdentityGrayRamp(const std::vector<PaletteEntry>& palette) {
    for (size_t index = 0; index < palette.size(); ++index) {
        if (!isGray(palette[index]) || palette[index].red != index) return false;
    }
    return true;
}

bool allGray(const std::vector<PaletteEntry>& palette) {
    for (const PaletteEntry& entry : palette) {
        if (!isGray(entry)) return false;
    }
    return true;
}

// The palette index of pixel x in a stored row of 1, 4 or 8 bits per pixel.
uint32_t paletteIndex(const uint8_t* row, int32_t x, uint16_t bitCount) {
    if (bitCount == 8) return row[x];
    const int pixelsPerByte = 8 / bitCount;
    // The leftmost pixel sits in the highest bits. For 1 bit and x = 10, the byte is 10 / 8 = 1
    // and the shift 8 - (1 + 2) = 5; for 4 bits and x = 3, byte 1 is shifted by 0, giving its low
    // half.
    const int shift = 8 - bitCount * (1 + x % pixelsPerByte);
    return (row[x / pixelsPerByte] >> shift) & ((1u << bitCount) - 1);
}

}  // namespace

// Rounds up to a multiple of four, as BMP rows require: 5 gives 8, and 8 stays 8.
int64_t paddedRowLength(int64_t bytes) {
    return (bytes + 3) / 4 * 4;
}

// An inch is 0.0254 m, so 300 dpi gives 11811.02, rounded to 11811.
int32_t pelsPerMeterFromDpi(int32_t dpi) {
    return static_cast<int32_t>(std::lround(dpi / 0.0254));
}

BmpHeaders readBmpHeaders(const std::string& path, const std::vector<uint8_t>& file) {
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
        fileError(path, "not a BMP file (it does not start with \"BM\")");
    }
    // This covers the fixed fields read below, the last of which ends at byte 50, so the reads
    // need no checks of their own.
    if (file.size() < kFileHeaderSize + kInfoHeaderSize) {
        fileError(path, "truncated BMP file (the headers are incomplete)");
    }
    if (file.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        fileError(path, "too large (2 GiB or more)");
    }
    BmpHeaders headers;
    headers.pixelOffset = readU32(file, 10);
    headers.infoSize = readU32(file, 14);
    const int32_t storedWidth = readS32(file, 18);
    const int32_t storedHeight = readS32(file, 22);
    headers.bitCount = readU16(file, 28);
    headers.compression = readU32(file, 30);
    headers.pelsPerMeterX = readS32(file, 38);
    headers.pelsPerMeterY = readS32(file, 42);

    if (headers.infoSize < kInfoHeaderSize) {
        fileError(path, "unsupported BMP header (" + std::to_string(headers.infoSize) +
                            "-byte info header; 40 or more expected)");
    }
    if (headers.pixelOffset < kFileHeaderSize + kInfoHeaderSize ||
        headers.pixelOffset > file.size()) {
        fileError(path, "damaged BMP file (the pixel data offset lies outside the file's data)");
    }
    if (headers.compression != 0) {
        fileError(path, std::string("compressed BMP file (") +
                            compressionName(headers.compression) +
                            "); only uncompressed files are supported");
    }
    // A negative height marks top-down rows and is negated further down. The smallest int32_t has
    // no positive counterpart, so it is refused here.
    if (storedWidth <= 0 || storedHeight == 0 ||
        storedHeight == std::numeric_limits<int32_t>::min()) {
        fileError(path, "damaged BMP file (size " + std::to_string(storedWidth) + " x " +
                            std::to_string(storedHeight) + ")");
    }
    // 16 bits pass here, so the headers of such a file can still be described; decodeStoredRows is
    // what refuses them.
    switch (headers.bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: break;
        default:
            fileError(path, "unsupported bit depth (" + std::to_string(headers.bitCount) +
                                " bits per pixel)");
    }
    headers.width = storedWidth;
    headers.height = storedHeight < 0 ? -storedHeight : storedHeight;
    headers.topDown = storedHeight < 0;
    checkPictureFits(path, headers.width, headers.height);
    // Bits are rounded up to whole bytes before padding: 10 pixels of 1 bit take 2 bytes, stored
    // as 4. The 64-bit product keeps wide rows from overflowing.
    headers.rowStride = paddedRowLength((int64_t{headers.width} * headers.bitCount + 7) / 8);
    const int64_t needed = int64_t{headers.pixelOffset} + headers.rowStride * headers.height;
    if (needed > static_cast<int64_t>(file.size())) {
        fileError(path, "truncated BMP file (the pixel rows need " + std::to_string(needed) +
                            " bytes, the file has " + std::to_string(file.size()) + ")");
    }
    // The palette follows the info header, whose size varies, so its start comes from infoSize
    // rather than a fixed 54.
    headers.palette = readPalette(file, kFileHeaderSize + headers.infoSize, headers.pixelOffset,
                                  headers.bitCount, readU32(file, 46));
    // Below 8 bits the values are only indices and mean nothing without a palette. An 8-bit file
    // may lack one, since its values can serve as gray levels.
    if (headers.bitCount < 8 && headers.palette.empty()) {
        fileError(path, "damaged BMP file (a " + std::to_string(headers.bitCount) +
                            "-bit file without a palette)");
    }
    return headers;
}

std::string describeFormat(const BmpHeaders& headers) {
    std::string text = std::to_string(headers.bitCount) + "-bit";
    if (headers.bitCount <= 8) {
        if (headers.palette.empty()) {
            text += ", no palette (values taken as gray)";
        } else {
            text += ", " + std::to_string(headers.palette.size()) + "-entry ";
            // The ramp is tested first because it is also all gray and would otherwise get the
            // less exact name.
            if (isIdentityGrayRamp(headers.palette)) {
                text += "gray-ramp palette";
            } else {
                text += allGray(headers.palette) ? "gray palette" : "colour palette";
            }
        }
    }
    text += headers.topDown ? ", top-down rows" : ", bottom-up rows";
    return text;
}

StoredRows decodeStoredRows(const std::string& path, const BmpHeaders& headers,
                            const std::vector<uint8_t>& file) {
    if (headers.bitCount == 16) {
        fileError(path, "16-bit BMP files are not supported (use 8, 24 or 32 bits per pixel)");
    }
    StoredRows rows;
    rows.width = headers.width;
    rows.height = headers.height;
    rows.topDown = headers.topDown;
    const bool paletted = headers.bitCount <= 8;
    const bool identity = headers.bitCount == 8 && isIdentityGrayRamp(headers.palette);
    // A palette with only gray entries needs just one channel, even if its levels are out of
    // order; one coloured entry makes the whole picture three channels.
    rows.channels = paletted && (identity || allGray(headers.palette)) ? 1 : 3;
    rows.sameAsLoader = headers.bitCount >= 24 || identity;
    rows.stride = paddedRowLength(int64_t{rows.width} * rows.channels);
    rows.bytes.assign(static_cast<size_t>(rows.stride * rows.height), 0);

    // Rows are copied in the order the file stores them. Whoever uses the result has to look at
    // topDown to know whether row 0 is the top or the bottom.
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* source = file.data() + headers.pixelOffset + y * headers.rowStride;
        uint8_t* target = rows.bytes.data() + y * rows.stride;
        if (headers.bitCount >= 24) {
            // A 32-bit pixel is stepped over by 4 bytes but only blue, green and red are copied,
            // so its fourth byte is dropped.
            const int sourceStep = headers.bitCount / 8;
            for (int32_t x = 0; x < rows.width; ++x) {
                std::memcpy(target + 3 * x, source + sourceStep * x, 3);
            }
        } else if (identity) {
            std::memcpy(target, source, static_cast<size_t>(rows.width));
        } else {
            for (int32_t x = 0; x < rows.width; ++x) {
                const uint32_t index = paletteIndex(source, x, headers.bitCount);
                // An index past the palette's end shows as black.
                const PaletteEntry entry =
                    index < headers.palette.size() ? headers.palette[index] : PaletteEntry{0, 0, 0};
                if (rows.channels == 1) {
                    // One channel is chosen only when the three components are equal, so any of
                    // them would do.
                    target[x] = entry.red;
                } else {
                    target[3 * x] = entry.blue;
                    target[3 * x + 1] = entry.green;
                    target[3 * x + 2] = entry.red;
                }
            }
        }
    }
    return rows;
}

// Swaps the first and third byte of each pixel in place, so a second call restores the file.
// Anything that is not 24-bit, or is too short for its rows, is left unchanged without an error.
void exchangeRedAndBlue(std::vector<uint8_t>& file) {
    if (file.size() < kFileHeaderSize + kInfoHeaderSize || readU16(file, 28) != 24) return;
    const uint32_t pixelOffset = readU32(file, 10);
    const int64_t width = readS32(file, 18);
    const int64_t storedHeight = readS32(file, 22);
    const int64_t height = storedHeight < 0 ? -storedHeight : storedHeight;
    const int64_t rowLength = paddedRowLength(width * 3);
    if (pixelOffset + rowLength * height > static_cast<int64_t>(file.size())) return;
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* pixel = file.data() + pixelOffset + y * rowLength;
        for (int64_t x = 0; x < width; ++x, pixel += 3) std::swap(pixel[0], pixel[2]);
    }
}

namespace {

// Returns a buffer of the final file size with only the headers filled in. Since it starts as
// zeros, fields not set here, such as the compression at offset 30, stay 0, and so does row
// padding. A negative storedHeight marks top-down rows.
std::vector<uint8_t> composeHeaders(int32_t width, int32_t storedHeight, int bitCount,
                                    uint32_t paletteEntries, int64_t imageSize,
                                    int32_t pelsPerMeter) {
    // With 256 entries the pixels start at 54 + 1024 = 1078, with 2 at 62, and without a palette
    // at 54.
    const uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + 4 * paletteEntries;
    std::vector<uint8_t> file(pixelOffset + static_cast<size_t>(imageSize), 0);
    file[0] = 'B';
    file[1] = 'M';
    putU32(file, 2, static_cast<uint32_t>(file.size()));
    putU32(file, 10, pixelOffset);
    putU32(file, 14, kInfoHeaderSize);
    putU32(file, 18, static_cast<uint32_t>(width));
    putU32(file, 22, static_cast<uint32_t>(storedHeight));
    putU16(file, 26, 1);
    putU16(file, 28, static_cast<uint32_t>(bitCount));
    putU32(file, 34, static_cast<uint32_t>(imageSize));
    putU32(file, 38, static_cast<uint32_t>(pelsPerMeter));
    putU32(file, 42, static_cast<uint32_t>(pelsPerMeter));
    putU32(file, 46, paletteEntries);
    putU32(file, 50, paletteEntries);
    return file;
}

}  // namespace

// Rows must already be in the order topDown names, as they are copied without reversal. A bitCount
// other than 8 gets the two-entry palette.
std::vector<uint8_t> composeIndexedBmp(int32_t width, int32_t height, bool topDown, int bitCount,
                                       const uint8_t* rows, int64_t rowStride,
                                       int32_t pelsPerMeter) {
    const uint32_t paletteEntries = bitCount == 8 ? 256 : 2;
    const int64_t rowLength = paddedRowLength((int64_t{width} * bitCount + 7) / 8);
    std::vector<uint8_t> file = composeHeaders(width, topDown ? -height : height, bitCount,
                                               paletteEntries, rowLength * height, pelsPerMeter);
    // Entry i is gray level i for 8 bits; for 1 bit entry 0 is black and
    // entry 1 white, as the conversion sets bit 1 for a light pixel.
    for (uint32_t index = 0; index < paletteEntries; ++index) {
        // For 1 bit, index * 255 gives 0 and 255. The memset covers three bytes, leaving the
        // entry's fourth at 0.
        const uint8_t level = static_cast<uint8_t>(bitCount == 8 ? index : index * 255);
        std::memset(&file[kFileHeaderSize + kInfoHeaderSize + 4 * index], level, 3);
    }
    const size_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + 4 * paletteEntries;
    // Only the pixels' bytes are copied: the padding of the file stays 0.
    const size_t dataBytes = static_cast<size_t>((int64_t{width} * bitCount + 7) / 8);
    // The caller's stride and the file's row length may differ, so rows are copied one at a time.
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(&file[pixelOffset + y * rowLength], rows + y * rowStride, dataBytes);
    }
    return file;
}

// Writes top-down rows, hence the negated height: the first row passed in is the top of the
// picture. Pixels are copied as they are, so they must already be in blue, green, red order.
std::vector<uint8_t> composeColourBmp(int32_t width, int32_t height, const uint8_t* rows,
                                      int64_t rowStride, int32_t pelsPerMeter) {
    const int64_t rowLength = paddedRowLength(int64_t{width} * 3);
    std::vector<uint8_t> file =
        composeHeaders(width, -height, 24, 0, rowLength * height, pelsPerMeter);
    const size_t pixelOffset = kFileHeaderSize + kInfoHeaderSize;
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(&file[pixelOffset + y * rowLength], rows + y * rowStride,
                    static_cast<size_t>(width) * 3);
    }
    return file;
}

}  // namespace pixwell_cli
