/*
 * Finds the orientation value in an EXIF block and rearranges decoded pixels to match it. The
 * lookup walks the block's first directory, checking bounds as it goes, and falls back to 1, which
 * means no change. The turn goes through the output picture pixel by pixel, fetches each from its
 * place in the source, and replaces the page only when the new raster is complete.
 */
#include "orientation.h"

#include <cstring>
#include <utility>

#include "file_errors.h"

namespace pixwell_cli {

int32_t exifOrientation(const uint8_t* block, size_t length) {
    if (length >= 6 && std::memcmp(block, "Exif\0\0", 6) == 0) {
        block += 6;
        length -= 6;
    }
    if (length < 8) return 1;
    const bool little = block[0] == 'I' && block[1] == 'I';
    if (!little && !(block[0] == 'M' && block[1] == 'M')) return 1;
    auto read16 = [&](size_t at) -> uint32_t {
        return little ? block[at] | block[at + 1] << 8 : block[at] << 8 | block[at + 1];
    };
    auto read32 = [&](size_t at) -> uint32_t {
        return little ? read16(at) | read16(at + 2) << 16 : read16(at) << 16 | read16(at + 2);
    };
    if (read16(2) != 42) return 1;
    // Held in 64 bits so that adding entry offsets to a value near 4 GiB cannot wrap and slip past
    // the length checks.
    const uint64_t directory = read32(4);
    if (directory + 2 > length) return 1;
    const uint32_t entries = read16(size_t(directory));
    for (uint32_t index = 0; index < entries; ++index) {
        const uint64_t entry = directory + 2 + uint64_t{index} * 12;
        if (entry + 12 > length) return 1;
        // Tag 274, type SHORT, one value, kept in the entry itself.
        if (read16(size_t(entry)) != 274) continue;
        if (read16(size_t(entry) + 2) != 3 || read32(size_t(entry) + 4) != 1) return 1;
        const uint32_t value = read16(size_t(entry) + 8);
        return value >= 1 && value <= 8 ? int32_t(value) : 1;
    }
    return 1;
}

void applyOrientation(const std::string& name, Raster& page) {
    const int32_t orientation = page.orientation;
    // Rows of 1-bit pages are packed, while the copy below moves whole bytes, so such pages are
    // left as they are.
    if (orientation <= 1 || orientation > 8 || page.bytes.empty() || page.bitsPerPixel < 8) return;
    const bool swapped = orientation >= 5;
    const int32_t width = page.width, height = page.height;
    Raster turned;
    if (!allocateRaster(turned, swapped ? height : width, swapped ? width : height,
                        page.channels)) {
        fileError(name, "picture too large to turn upright", PIXWELL_FILES_E_TOO_LARGE);
    }
    const int32_t channels = page.channels;
    for (int32_t outY = 0; outY < turned.height; ++outY) {
        uint8_t* target = turned.row(outY);
        for (int32_t outX = 0; outX < turned.width; ++outX) {
            int32_t x = outX, y = outY;
            // For a 4 x 3 page with orientation 6 the output is 3 x 4: its top-left pixel comes
            // from x 0, y 2 and its top-right from x 0, y 0, a quarter turn clockwise.
            switch (orientation) {
                case 2: x = width - 1 - outX; break;
                case 3: x = width - 1 - outX; y = height - 1 - outY; break;
                case 4: y = height - 1 - outY; break;
                case 5: x = outY; y = outX; break;
                case 6: x = outY; y = height - 1 - outX; break;
                case 7: x = width - 1 - outY; y = height - 1 - outX; break;
                case 8: x = width - 1 - outY; y = outX; break;
            }
            std::memcpy(target + size_t(outX) * channels, page.row(y) + size_t(x) * channels,
                        size_t(channels));
        }
    }
    turned.topDown = true;
    turned.resolution = page.resolution;
    if (swapped) std::swap(turned.resolution.x, turned.resolution.y);
    turned.iccProfile = std::move(page.iccProfile);
    // The value stays although the rows are now upright, so a second call would turn the page
    // again.
    turned.orientation = orientation;
    page = std::move(turned);
}

}  // namespace pixwell_cli
