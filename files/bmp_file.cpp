/*
 * Reads and writes BMP files held in memory as byte vectors. readBmpHeaders must come first: it
 * checks sizes, offsets and depth, then collects the palette and the colour masks into a
 * BmpHeaders, which describeFormat and decodeStoredRows take as already valid. decodeStoredRows
 * turns the pixel block into gray or blue-green-red rows in the order the file stores them, after
 * expandRuns has unpacked run-length data. In the other direction, the compose functions build a
 * whole uncompressed file around given rows, and two helpers patch the resolution or swap the red
 * and blue bytes of a finished file in place.
 */
#include "bmp_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "memory_limits.h"
#include "file_errors.h"

namespace pixwell_cli {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

// The read helpers check no bounds: the caller must have made sure that the file reaches past the
// last byte read.
uint16_t readU16(const std::vector<uint8_t>& file, size_t offset) {
    return static_cast<uint16_t>(file[offset] | (file[offset + 1] << 8));
}

uint32_t readU32(const std::vector<uint8_t>& file, size_t offset) {
    // Each byte is widened to 32 unsigned bits before its shift, because a top byte of 128 or more
    // moved up by 24 would not fit a signed int.
    return static_cast<uint32_t>(file[offset]) | (static_cast<uint32_t>(file[offset + 1]) << 8) |
           (static_cast<uint32_t>(file[offset + 2]) << 16) |
           (static_cast<uint32_t>(file[offset + 3]) << 24);
}

// Width, height and resolution are signed in the header; a negative height is how a file says that
// its top row comes first.
int32_t readS32(const std::vector<uint8_t>& file, size_t offset) {
    return static_cast<int32_t>(readU32(file, offset));
}

// Bits above the low 16 are dropped, so the caller must pass a value that fits.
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

// The combinations this tool decodes: run-length encoding at its own depth,
// bit fields for 16- and 32-bit pixels.
bool decodable(uint32_t compression, uint16_t bitCount) {
    switch (compression) {
        // Any depth passes here when nothing is compressed; the depth itself is tested later, by
        // the switch in readBmpHeaders.
        case 0: return true;
        case 1: return bitCount == 8;
        case 2: return bitCount == 4;
        case 3:
        case 6: return bitCount == 16 || bitCount == 32;
        default: return false;
    }
}

// These two methods have no fixed row length in the file, so their block is measured by its byte
// count and goes through expandRuns before pixels can be addressed.
bool runLengthEncoded(uint32_t compression) {
    return compression == 1 || compression == 2;
}

// Collects at most 2^bitCount entries of 4 bytes each, stopping at the pixel data. With 8 bits, no
// stated count, a palette at 54 and pixels at 118, the room is (118 - 54) / 4, so 16 entries are
// read instead of 256. Depths above 8 give an empty palette.
std::vector<PaletteEntry> readPalette(const std::vector<uint8_t>& file, uint64_t paletteStart,
                                      uint32_t pixelOffset, uint16_t bitCount,
                                      uint32_t colorsUsed) {
    std::vector<PaletteEntry> palette;
    // 64-bit positions: a huge info header size must not wrap round to
    // the header bytes.
    if (bitCount > 8 || paletteStart >= pixelOffset) return palette;
    const uint32_t maxEntries = 1u << bitCount;
    // A stated count of 0 means the full palette of the depth, and a count above that maximum is
    // cut to it.
    uint64_t entries = colorsUsed == 0 || colorsUsed > maxEntries ? maxEntries : colorsUsed;
    // Writers that leave the palette short are common; take what is there.
    entries = std::min<uint64_t>(entries, (pixelOffset - paletteStart) / 4);
    for (uint64_t index = 0; index < entries; ++index) {
        const size_t at = static_cast<size_t>(paletteStart + 4 * index);
        // The vector may hold less than the file's full length, so its own size is tested too.
        // Three bytes are enough, since the fourth of an entry is not used.
        if (at + 3 > file.size()) break;
        palette.push_back({file[at], file[at + 1], file[at + 2]});
    }
    return palette;
}

bool isGray(const PaletteEntry& entry) {
    return entry.blue == entry.green && entry.green == entry.red;
}

// Tells whether entry i is gray level i throughout, so that an index is already its gray value and
// needs no lookup. An empty palette passes, which lets uncompressed 8-bit pixels without a palette
// be copied as gray levels.
bool isIdentityGrayRamp(const std::vector<PaletteEntry>& palette) {
    for (size_t index = 0; index < palette.size(); ++index) {
        if (!isGray(palette[index]) || palette[index].red != index) return false;
    }
    return true;
}

// An empty palette counts as gray here as well, which makes decodedChannels answer 1 for it.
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
    // The leftmost pixel sits in the highest bits. With 4 bits, x = 0 shifts by 4 and x = 1 by 0;
    // with 1 bit, x = 3 shifts by 8 - 1 * 4 = 4.
    const int shift = 8 - bitCount * (1 + x % pixelsPerByte);
    return (row[x / pixelsPerByte] >> shift) & ((1u << bitCount) - 1);
}

}  // namespace

// Rounds up to a multiple of 4, the row alignment BMP demands: 7 bytes become 10 / 4 * 4 = 8, and
// 8 stay 8.
int64_t paddedRowLength(int64_t bytes) {
    return (bytes + 3) / 4 * 4;
}

// An inch is 0.0254 m, so 300 dpi gives 300 / 0.0254 = 11811.02, stored as 11811.
int32_t pelsPerMeterFromDpi(int32_t dpi) {
    return static_cast<int32_t>(std::lround(dpi / 0.0254));
}

// The file vector may be only the beginning of the file, as long as it covers the headers, masks
// and palette; fileLength is the true length against which the pixel block is checked. Each check
// relies on fileError not returning, and later arithmetic depends on the earlier checks, so their
// order matters.
BmpHeaders readBmpHeaders(const std::string& path, const std::vector<uint8_t>& file,
                          uint64_t fileLength, bool forDecoding) {
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
        fileError(path, "not a BMP file (it does not start with \"BM\")");
    }
    // The two headers take 54 bytes together, and the fixed offsets read below end at byte 49, so
    // this one test covers them.
    if (file.size() < kFileHeaderSize + kInfoHeaderSize) {
        fileError(path, "truncated BMP file (the headers are incomplete)");
    }
    // With the length held within 31 bits, the block sizes cut to 32 bits further down lose
    // nothing.
    if (fileLength > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        fileError(path, "too large (2 GiB or more)");
    }
    BmpHeaders headers;
    headers.pixelOffset = readU32(file, 10);
    headers.infoSize = readU32(file, 14);
    const int32_t storedWidth = readS32(file, 18);
    const int32_t storedHeight = readS32(file, 22);
    headers.bitCount = readU16(file, 28);
    headers.compression = readU32(file, 30);
    const uint32_t statedPixelBytes = readU32(file, 34);
    headers.pelsPerMeterX = readS32(file, 38);
    headers.pelsPerMeterY = readS32(file, 42);

    if (headers.infoSize < kInfoHeaderSize) {
        fileError(path, "unsupported BMP header (" + std::to_string(headers.infoSize) +
                            "-byte info header; 40 or more expected)");
    }
    // The upper bound also keeps the subtraction that gives the available bytes from wrapping
    // below zero.
    if (headers.pixelOffset < kFileHeaderSize + kInfoHeaderSize ||
        headers.pixelOffset > fileLength) {
        fileError(path, "damaged BMP file (the pixel data offset lies outside the file's data)");
    }
    // 64 bits: a huge stated header size must not wrap round.
    if (uint64_t{kFileHeaderSize} + headers.infoSize > headers.pixelOffset) {
        fileError(path, "damaged BMP file (the info header runs into the pixel data)");
    }
    if (!decodable(headers.compression, headers.bitCount)) {
        fileError(path, std::string("compressed BMP file (") +
                            compressionName(headers.compression) + " at " +
                            std::to_string(headers.bitCount) +
                            " bits) that this tool does not decode; write it uncompressed, "
                            "e.g. with ImageMagick: convert IN BMP3:OUT.bmp");
    }
    // The smallest 32-bit integer is refused because its negation, needed for the height of a
    // top-down picture, does not fit in 32 bits.
    if (storedWidth <= 0 || storedHeight == 0 ||
        storedHeight == std::numeric_limits<int32_t>::min()) {
        fileError(path, "damaged BMP file (size " + std::to_string(storedWidth) + " x " +
                            std::to_string(storedHeight) + ")");
    }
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
    if (forDecoding) checkPictureFits(path, headers.width, headers.height, decodedChannels(headers));
    // Past this the row arithmetic below could overflow 64 bits.
    if (int64_t{headers.width} * headers.height > kMaxPixels) {
        fileError(path, "picture too large (" + std::to_string(headers.width) + " x " +
                            std::to_string(headers.height) + " pixels)");
    }
    // Bits are rounded up to whole bytes, then to 4: a 3-pixel row of 24 bits takes 9 bytes and is
    // stored in 12, a 5-pixel row of 1 bit takes 1 and is stored in 4.
    headers.rowStride = paddedRowLength((int64_t{headers.width} * headers.bitCount + 7) / 8);
    const uint64_t available = fileLength - headers.pixelOffset;
    if (runLengthEncoded(headers.compression)) {
        // The runs end where the block ends: the stated length, or the file's.
        if (statedPixelBytes > available) {
            fileError(path, "truncated BMP file (the pixel block needs " +
                                std::to_string(uint64_t{headers.pixelOffset} + statedPixelBytes) +
                                " bytes, the file has " + std::to_string(fileLength) + ")");
        }
        headers.pixelBytes =
            statedPixelBytes != 0 ? statedPixelBytes : static_cast<uint32_t>(available);
        // No code moves down more than 255 rows for 4 bytes (a move; an end
        // of line is 1 row for 2): a taller picture is one the data cannot
        // fill, refused before its rows are allocated.
        const uint64_t reachableRows = 1 + uint64_t{headers.pixelBytes} / 4 * 255;
        if (uint64_t(headers.height) > reachableRows) {
            fileError(path, "damaged BMP file (" + std::to_string(headers.height) +
                                " rows stated, but its " + std::to_string(headers.pixelBytes) +
                                " bytes of run-length data reach at most " +
                                std::to_string(reachableRows) + ")");
        }
    } else {
        // As the library's loader: the stated block, when there is one, and
        // the rows must both lie inside the file.
        const int64_t rowBytes = headers.rowStride * headers.height;
        // The larger of the two sizes counts, so a stated block of 0, or one shorter than the
        // rows, does not weaken the test on the rows.
        const int64_t needed =
            std::max<int64_t>(rowBytes, statedPixelBytes) + int64_t{headers.pixelOffset};
        if (needed > static_cast<int64_t>(fileLength)) {
            fileError(path, "truncated BMP file (the pixel rows need " + std::to_string(needed) +
                                " bytes, the file has " + std::to_string(fileLength) + ")");
        }
        headers.pixelBytes = static_cast<uint32_t>(rowBytes);
    }
    // By default the palette follows directly after the info header, whatever that header's
    // length.
    uint64_t paletteStart = uint64_t{kFileHeaderSize} + headers.infoSize;
    if (headers.compression == 3 || headers.compression == 6) {
        // Masks inside a longer header, or right after a 40-byte one.
        const uint64_t masksAt = kFileHeaderSize + kInfoHeaderSize;
        const uint64_t maskBytes = headers.compression == 6 ? 16 : 12;
        if (headers.infoSize == kInfoHeaderSize) paletteStart += maskBytes;
        // Three masks of 4 bytes, at 54 to 65, are all that is read, even for the method that
        // stores a fourth one for alpha. They must end before the pixels and lie within the bytes
        // held in memory.
        if (masksAt + 12 > headers.pixelOffset || masksAt + 12 > file.size()) {
            fileError(path, "damaged BMP file (the bit fields are missing)");
        }
        for (int channel = 0; channel < 3; ++channel) {
            headers.masks[channel] = readU32(file, static_cast<size_t>(masksAt + 4 * channel));
        }
    } else if (headers.bitCount == 16) {
        // Uncompressed 16-bit pixels hold 5 bits per colour, red highest; decodeStoredRows runs
        // them through the same mask code as bit fields.
        headers.masks[0] = 0x7C00;
        headers.masks[1] = 0x03E0;
        headers.masks[2] = 0x001F;
    } else if (headers.bitCount == 32) {
        // These describe the plain layout of blue, green, red and one spare byte. decodeStoredRows
        // copies such pixels bytewise and uses masks at this depth only when the file brings its
        // own.
        headers.masks[0] = 0x00FF0000;
        headers.masks[1] = 0x0000FF00;
        headers.masks[2] = 0x000000FF;
    }
    headers.palette = readPalette(file, paletteStart, headers.pixelOffset, headers.bitCount,
                                  readU32(file, 46));
    // Indices of 1 or 4 bits have no meaning as gray levels by themselves, so a palette is
    // required; an 8-bit file may do without.
    if (headers.bitCount < 8 && headers.palette.empty()) {
        fileError(path, "damaged BMP file (a " + std::to_string(headers.bitCount) +
                            "-bit file without a palette)");
    }
    return headers;
}

// Builds one line from already checked headers, for example "8-bit, 256-entry gray-ramp palette,
// bottom-up rows" for an ordinary uncompressed gray picture.
std::string describeFormat(const BmpHeaders& headers) {
    std::string text = std::to_string(headers.bitCount) + "-bit";
    if (headers.bitCount <= 8) {
        if (headers.palette.empty()) {
            text += ", no palette (values taken as gray)";
        } else {
            text += ", " + std::to_string(headers.palette.size()) + "-entry ";
            // The ramp is tested first because it would also pass as a merely gray palette.
            if (isIdentityGrayRamp(headers.palette)) {
                text += "gray-ramp palette";
            } else {
                text += allGray(headers.palette) ? "gray palette" : "color palette";
            }
        }
    }
    if (headers.compression != 0) {
        text += std::string(", ") + compressionName(headers.compression);
    }
    text += headers.topDown ? ", top-down rows" : ", bottom-up rows";
    return text;
}

namespace {

// Expands RLE8 or RLE4 runs into one palette index per pixel, rows in
// stored order. Runs past a row's end are cut; pixels a run skips (end of
// line, delta, end of data) stay index 0. The data must end with the end
// of the picture code in the last row, after at least one of its pixels,
// or right after it: data that stops sooner, or without that code, would
// leave the rest of the picture made up (a lost end of line leaves the
// last row empty, every row after the loss one too high), and codes or a
// move past the last row mean the runs or the height are damaged.
std::vector<uint8_t> expandRuns(const std::string& path, const BmpHeaders& headers,
                                const uint8_t* data, size_t length) {
    const int32_t width = headers.width;
    const int32_t height = headers.height;
    // The 64-bit product avoids overflow, and the zero fill supplies index 0 for every pixel that
    // the runs skip.
    std::vector<uint8_t> indices(static_cast<size_t>(int64_t{width} * height), 0);
    const bool fourBits = headers.compression == 2;
    int64_t x = 0;
    int64_t y = 0;
    size_t at = 0;
    bool ended = false;
    // Advances x even when the pixel is cut, so a literal run that is too long still consumes all
    // its pixels without writing into the next row.
    auto put = [&](uint8_t index) {
        if (x < width && y < height) indices[static_cast<size_t>(y * width + x)] = index;
        ++x;
    };
    auto damagedRuns = [&](const std::string& what) {
        fileError(path, "damaged BMP file (the run-length data " + what + ")");
    };
    while (at + 1 < length) {
        const uint8_t count = data[at];
        const uint8_t value = data[at + 1];
        at += 2;
        // After the last row's end of line, y equals the height, and the end of the picture code
        // (0, 1) is the one code still accepted there.
        if (y >= height && !(count == 0 && value == 1)) damagedRuns("goes past the last row");
        if (count > 0) {
            for (int i = 0; i < count && x < width; ++i) {
                // A 4-bit run alternates between the two halves of its value, high half first:
                // count 5 with value 0x12 gives 1, 2, 1, 2, 1.
                put(fourBits ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 15) : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of the picture
            ended = true;
            break;
        } else if (value == 2) {  // move right and down
            // A move cut off by the end of the data leaves the loop with ended still false, so the
            // checks after the loop reject it.
            if (at + 1 >= length) break;
            x += data[at];
            y += data[at + 1];
            at += 2;
            if (y >= height) damagedRuns("moves past the last row");
        } else {  // `value` pixels stored as they are, padded to 16 bits
            // Two 4-bit pixels share a byte, rounded up: 5 pixels take 3 bytes, and the step below
            // then advances by 4 to stay on a 16-bit boundary.
            const size_t bytes = fourBits ? (value + 1u) / 2 : value;
            if (at + bytes > length) break;
            for (int i = 0; i < value; ++i) {
                const uint8_t byte = data[at + (fourBits ? i / 2 : i)];
                put(fourBits ? static_cast<uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
            }
            // This may step one past the end when the final padding byte is absent; the loop
            // condition copes with that, as it asks for two remaining bytes.
            at += (bytes + 1) / 2 * 2;
        }
    }
    // Stopping in the last row with x still 0 means that no code reached any of its pixels. A y
    // equal to the height is fine: the last row was closed by an end of line.
    if (y < height - 1 || (y == height - 1 && x == 0)) {
        damagedRuns("ends at row " + std::to_string(y) + " of " + std::to_string(height));
    }
    if (!ended) damagedRuns("has no end of the picture code");
    return indices;
}

// A bit field's value widened or narrowed to 8 bits by repeating its bits
// (5 bits abcde give abcdeabc), so that the largest value is 255.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int width = 0;

    // Finds the lowest set bit, then the span up to the highest one: 0x03E0 gives shift 5 and
    // width 5. The zero test comes first because the search for a set bit would otherwise not end,
    // and the bound on width keeps the shifts below 32.
    explicit Field(uint32_t bits) : mask(bits) {
        if (mask == 0) return;
        while (((mask >> shift) & 1) == 0) ++shift;
        while (width < 32 - shift && (mask >> shift) >> width != 0) ++width;
    }
    // Repeats the value until at least 8 bits are filled, then keeps the top 8. For 5 bits, 16
    // (10000) becomes 1000010000, and dropping 2 bits leaves 10000100, or 132; 31 becomes 255.
    // Fields wider than 8 bits pass once and lose their low bits, and an absent field gives 0.
    uint8_t level(uint32_t pixel) const {
        if (width == 0) return 0;
        // The 64-bit type leaves room for the shift by width, which can be as large as 32.
        const uint64_t value = (pixel & mask) >> shift;
        uint64_t repeated = 0;
        int filled = 0;
        while (filled < 8) {
            repeated = (repeated << width) | value;
            filled += width;
        }
        return static_cast<uint8_t>(repeated >> (filled - 8));
    }
};

// Assembles 2 or 4 bytes, lowest first, so that the masks apply to the number whatever the
// machine's byte order.
uint32_t readPixel(const uint8_t* source, int bytesPerPixel) {
    uint32_t pixel = 0;
    for (int byte = 0; byte < bytesPerPixel; ++byte) pixel |= uint32_t{source[byte]} << (8 * byte);
    return pixel;
}

}  // namespace

// Answers 1 for a paletted picture whose entries are all gray and 3 for everything else.
// decodeStoredRows allocates by this number, so its branches must write exactly that many bytes
// per pixel.
int32_t decodedChannels(const BmpHeaders& headers) {
    const bool paletted = headers.bitCount <= 8;
    const bool identity = headers.compression == 0 && headers.bitCount == 8 &&
                          isIdentityGrayRamp(headers.palette);
    return paletted && (identity || allGray(headers.palette)) ? 1 : 3;
}

// Needs headers accepted by readBmpHeaders and a vector that holds the file through the end of the
// pixel block, because no bounds are tested again while rows are read. Rows stay in stored order;
// topDown tells the caller which end comes first.
StoredRows decodeStoredRows(const std::string& path, const BmpHeaders& headers,
                            const std::vector<uint8_t>& file) {
    StoredRows rows;
    const bool plain = headers.compression == 0;
    const bool identity = plain && headers.bitCount == 8 && isIdentityGrayRamp(headers.palette);
    const int32_t channels = decodedChannels(headers);
    if (!allocateRaster(rows, headers.width, headers.height, channels)) {
        fileError(path, "picture too large (" + std::to_string(headers.width) + " x " +
                            std::to_string(headers.height) + " pixels)");
    }
    rows.topDown = headers.topDown;
    // Set for the uncompressed forms whose bytes are copied unchanged: 24 and 32 bits, and 8 bits
    // with a gray ramp or no palette.
    rows.sameAsLoader = plain && (headers.bitCount >= 24 || identity);
    // Both values must be positive; if either is zero or negative, the resolution is left as it
    // was.
    if (headers.pelsPerMeterX > 0 && headers.pelsPerMeterY > 0) {
        rows.resolution = {ResolutionUnit::PerMetre, double(headers.pelsPerMeterX),
                           double(headers.pelsPerMeterY)};
    }
    const uint8_t* block = file.data() + headers.pixelOffset;
    std::vector<uint8_t> expanded;
    int64_t sourceStride = headers.rowStride;
    if (runLengthEncoded(headers.compression)) {
        expanded = expandRuns(path, headers, block, headers.pixelBytes);
        block = expanded.data();
        // Expanded rows lie one after another with one byte per pixel and no padding, so the
        // file's row stride no longer applies.
        sourceStride = headers.width;
    }
    const Field red(headers.masks[0]);
    const Field green(headers.masks[1]);
    const Field blue(headers.masks[2]);
    // All 16-bit pixels go through masks, whether stated or default, but 32-bit ones only when the
    // file states them.
    const bool masked = headers.bitCount == 16 || (headers.bitCount == 32 && !plain);

    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* source = block + y * sourceStride;
        uint8_t* target = rows.row(y);
        if (masked) {
            const int step = headers.bitCount / 8;
            for (int32_t x = 0; x < rows.width; ++x) {
                const uint32_t pixel = readPixel(source + step * x, step);
                target[3 * x] = blue.level(pixel);
                target[3 * x + 1] = green.level(pixel);
                target[3 * x + 2] = red.level(pixel);
            }
        } else if (headers.bitCount >= 24) {
            const int sourceStep = headers.bitCount / 8;
            for (int32_t x = 0; x < rows.width; ++x) {
                // Stored and decoded pixels share the order blue, green, red; at 32 bits the
                // source steps by 4 and the fourth byte is left out.
                std::memcpy(target + 3 * x, source + sourceStep * x, 3);
            }
        } else if (identity) {
            // A ramp is gray, so decodedChannels gave 1 and a row is exactly width bytes; the
            // padding at the end of the stored row is not copied.
            std::memcpy(target, source, static_cast<size_t>(rows.width));
        } else {
            // Expanded runs hold one index per byte whatever the depth.
            const uint16_t indexBits = expanded.empty() ? headers.bitCount : 8;
            for (int32_t x = 0; x < rows.width; ++x) {
                const uint32_t index = paletteIndex(source, x, indexBits);
                // An index past the palette's end shows as black.
                const PaletteEntry entry =
                    index < headers.palette.size() ? headers.palette[index] : PaletteEntry{0, 0, 0};
                if (rows.channels == 1) {
                    // One channel means that every entry has equal parts, so red stands for all
                    // three.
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

// Overwrites the horizontal and vertical resolution in place and leaves a buffer too short for
// both headers untouched.
void setBmpPelsPerMetre(std::vector<uint8_t>& file, int32_t pelsPerMetreX, int32_t pelsPerMetreY) {
    if (file.size() < kFileHeaderSize + kInfoHeaderSize) return;
    putU32(file, 38, static_cast<uint32_t>(pelsPerMetreX));
    putU32(file, 42, static_cast<uint32_t>(pelsPerMetreY));
}

// Converts between blue-first and red-first pixels in place; a second call restores the first
// order. A depth other than 24, or rows that reach past the buffer, leave the file unchanged
// without any report.
void exchangeRedAndBlue(std::vector<uint8_t>& file) {
    if (file.size() < kFileHeaderSize + kInfoHeaderSize || readU16(file, 28) != 24) return;
    const uint32_t pixelOffset = readU32(file, 10);
    const int64_t width = readS32(file, 18);
    const int64_t storedHeight = readS32(file, 22);
    const int64_t height = storedHeight < 0 ? -storedHeight : storedHeight;
    const int64_t rowLength = paddedRowLength(width * 3);
    // The whole block is tested before the first swap, so the picture is not left half converted.
    if (pixelOffset + rowLength * height > static_cast<int64_t>(file.size())) return;
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* pixel = file.data() + pixelOffset + y * rowLength;
        // Only width pixels are visited per row, which keeps the padding bytes out of the
        // exchange.
        for (int64_t x = 0; x < width; ++x, pixel += 3) std::swap(pixel[0], pixel[2]);
    }
}

namespace {

// Allocates the complete file and fills in its headers, leaving palette and pixels to the caller.
// The pixels start at 54 + 4 * paletteEntries: 1078 for 256 entries, 62 for 2, and 54 for none.
std::vector<uint8_t> composeHeaders(int32_t width, int32_t storedHeight, int bitCount,
                                    uint32_t paletteEntries, int64_t imageSize,
                                    int32_t pelsPerMeter) {
    const uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + 4 * paletteEntries;
    // The zero fill matters: fields not written below stay 0, among them the compression method,
    // as do the row padding and the fourth byte of each palette entry.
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

// Writes gray pixels of 8 bits or black and white ones of 1 bit; bitCount must be one of these, as
// the palette is built for no other depth. Rows are copied in the order given, and topDown only
// chooses the sign of the stored height, so it has to match that order.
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
        // For 1 bit the levels are 0 * 255 = 0 and 1 * 255 = 255.
        const uint8_t level = static_cast<uint8_t>(bitCount == 8 ? index : index * 255);
        std::memset(&file[kFileHeaderSize + kInfoHeaderSize + 4 * index], level, 3);
    }
    const size_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + 4 * paletteEntries;
    // Only the pixels' bytes are copied: the padding of the file stays 0.
    const size_t dataBytes = static_cast<size_t>((int64_t{width} * bitCount + 7) / 8);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(&file[pixelOffset + y * rowLength], rows + y * rowStride, dataBytes);
    }
    return file;
}

// Writes 24-bit pixels without a palette. The height is stored negative, so rows must come top row
// first, and their bytes are copied as they are, so pixels must already be in the order blue,
// green, red.
std::vector<uint8_t> composeColorBmp(int32_t width, int32_t height, const uint8_t* rows,
                                      int64_t rowStride, int32_t pelsPerMeter) {
    const int64_t rowLength = paddedRowLength(int64_t{width} * 3);
    std::vector<uint8_t> file =
        composeHeaders(width, -height, 24, 0, rowLength * height, pelsPerMeter);
    const size_t pixelOffset = kFileHeaderSize + kInfoHeaderSize;
    for (int32_t y = 0; y < height; ++y) {
        // Only the pixels are copied: a 5-pixel row brings 15 bytes, and the 16th byte in the file
        // keeps its 0.
        std::memcpy(&file[pixelOffset + y * rowLength], rows + y * rowStride,
                    static_cast<size_t>(width) * 3);
    }
    return file;
}

}  // namespace pixwell_cli
