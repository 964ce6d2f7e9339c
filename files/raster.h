// Decoded pictures as the tool moves them between files and the library:
// 8-bit rows, blue-green-red or gray, or the 1-bit rows of the bilevel
// conversion, with the resolution exactly as the source file stated it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixwell_cli {

// Kept in the unit the file used, so that a picture written again in a
// format of the same unit keeps the very number it was read with.
enum class ResolutionUnit { None, PerMetre, PerInch, PerCentimetre };

struct Resolution {
    ResolutionUnit unit = ResolutionUnit::None;
    double x = 0.0;
    double y = 0.0;

    bool known() const { return unit != ResolutionUnit::None && x > 0.0 && y > 0.0; }
};

// Pels per metre, rounded; 0 when the resolution is unknown or does not fit.
int32_t pelsPerMetreX(const Resolution& resolution);
int32_t pelsPerMetreY(const Resolution& resolution);
// Dots per inch, rounded, for messages.
double dotsPerInch(const Resolution& resolution, bool yAxis);

struct Raster {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;      // 1 gray (or 1-bit), 3 blue-green-red
    int32_t bitsPerPixel = 0;  // 1, 8 or 24
    bool topDown = true;       // false: row 0 is the bottom row of the picture
    int64_t stride = 0;        // padded to a multiple of 4 bytes
    std::vector<uint8_t> bytes;
    Resolution resolution;
    // BMP only: the library's own loader gives the same channel values (24-
    // and 32-bit uncompressed files, 8-bit files with the identity gray ramp).
    bool sameAsLoader = false;
    // The file's color profile (empty when none) and its EXIF orientation
    // 1..8 as stated (the rows are already turned upright unless the
    // reader was asked to keep the stored order).
    std::vector<uint8_t> iccProfile;
    int32_t orientation = 1;
    // How the file stores the page, for `pixwell info`: the bits of a
    // sample, the color space as stored ("min-is-white", "RGB",
    // "palette", ...), the compression; 0 and "" when not told.
    int32_t storedBits = 0;
    std::string storedSpace;
    std::string compression;

    const uint8_t* row(int32_t y) const { return bytes.data() + y * stride; }
    uint8_t* row(int32_t y) { return bytes.data() + y * stride; }
    // The row shown at `line` from the top, whatever the stored order.
    const uint8_t* lineFromTop(int32_t line) const {
        return row(topDown ? line : height - 1 - line);
    }
};

// Rows of 8-bit gray or 24-bit color, zero-filled, padded to 4 bytes.
// Returns false when the size does not fit the tool's limits.
bool allocateRaster(Raster& raster, int32_t width, int32_t height, int32_t channels);

// The tool holds several copies of a picture at once; larger ones are
// refused before anything is decoded or allocated.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

}  // namespace pixwell_cli
