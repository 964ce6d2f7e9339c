// PNG through libpng: any color type and depth in (16-bit samples scaled
// to 8, palettes applied, alpha dropped, interlaced files read whole), and
// 8-bit gray, 24-bit color or 1-bit gray out, with pHYs for resolution and
// iCCP for the color profile.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "formats.h"
#include "orientation.h"
#include "file_errors.h"

namespace pixwell_cli {

namespace {

constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{32} << 20;

struct MemoryReader {
    const std::vector<uint8_t>* file;
    size_t position;
};

void readFromMemory(png_structp png, png_bytep target, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->file->size() - reader->position) png_error(png, "the file ends early");
    std::memcpy(target, reader->file->data() + reader->position, length);
    reader->position += length;
}

void writeToMemory(png_structp png, png_bytep source, png_size_t length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // No exception may cross libpng's C frames; the jump is made outside
    // the handler.
    bool grown = true;
    try {
        bytes->insert(bytes->end(), source, source + length);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

// libpng reports through longjmp; the message is kept for the error line.
struct Failure {
    char message[200] = "damaged PNG file";
};

void keepMessage(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "damaged PNG file (%s)", message);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// zlib level 2 with the Sub filter on every row: on a 300-dpi A4 scan it
// writes about three times faster than level 6 with libpng's adaptive choice
// of filters (which tries all five on every row), faster than Pillow and
// libvips, in files some 15% larger than the slowest setting gives.
constexpr int kPngLevel = 2;
constexpr int kPngFilters = PNG_FILTER_SUB;

bool paletteIsGray(png_structp png, png_infop info) {
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) == 0) return false;
    for (int index = 0; index < entries; ++index) {
        if (palette[index].red != palette[index].green ||
            palette[index].green != palette[index].blue)
            return false;
    }
    return true;
}

// Each row's indices, one a byte at its start, become its gray values
// (a gray palette's red) or blue-green-red pixels, from the right end so
// the row is its own buffer.
void lookUpIndices(png_structp png, png_infop info, Raster& raster) {
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) == 0) entries = 0;
    for (int32_t y = 0; y < raster.height; ++y) {
        uint8_t* row = raster.row(y);
        for (int32_t x = raster.width - 1; x >= 0; --x) {
            const int index = row[x];
            if (index >= entries) png_error(png, "pixels index past the end of the color map");
            const png_color color = palette[index];
            if (raster.channels == 1) {
                row[x] = color.red;
            } else {
                row[3 * x] = color.blue;
                row[3 * x + 1] = color.green;
                row[3 * x + 2] = color.red;
            }
        }
    }
}

// The part that may longjmp: only plain data and objects made before it.
// Deflate gives at most 1032 bytes for one: image data shorter than the
// stated rows (a filter byte and the samples of each) need is a lie, found
// before the rows' memory is had.
bool rowsPossible(const std::vector<uint8_t>& file, uint32_t width, uint32_t height, int depth,
                  int channels) {
    uint64_t imageData = 0;
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint64_t length = uint64_t(file[at]) << 24 | uint64_t(file[at + 1]) << 16 |
                                uint64_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) imageData += length;
        at += size_t(std::min<uint64_t>(length + 12, file.size()));
    }
    const uint64_t rowBytes = (uint64_t{width} * unsigned(depth) * unsigned(channels) + 7) / 8 + 1;
    return double(rowBytes) * height <= double(imageData) * 1032.0;
}

bool readPng(png_structp png, png_infop info, const std::vector<uint8_t>& file, Raster& raster,
             bool headerOnly, std::vector<png_bytep>& rows, bool& tooLarge) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const bool gray = (colorType & PNG_COLOR_MASK_COLOR) == 0 ||
                      (colorType == PNG_COLOR_TYPE_PALETTE && paletteIsGray(png, info));
    png_charp profileName = nullptr;
    int profileCompression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(png, info, &profileName, &profileCompression, &profile, &profileLength) != 0 &&
        profile != nullptr) {
        raster.iccProfile.assign(profile, profile + profileLength);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0 && exif != nullptr) {
        raster.orientation = exifOrientation(exif, exifLength);
    }
    png_uint_32 metreX = 0, metreY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &metreX, &metreY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        raster.resolution = {ResolutionUnit::PerMetre, double(metreX), double(metreY)};
    }
    // libpng refuses sides past 2^31 - 1 itself.
    raster.width = static_cast<int32_t>(width);
    raster.height = static_cast<int32_t>(height);
    raster.channels = gray ? 1 : 3;
    raster.bitsPerPixel = raster.channels * 8;
    raster.storedBits = png_get_bit_depth(png, info);
    raster.storedSpace = colorType == PNG_COLOR_TYPE_PALETTE     ? "palette"
                         : colorType == PNG_COLOR_TYPE_GRAY       ? "gray"
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? "gray and alpha"
                         : colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? "RGB and alpha"
                                                                  : "RGB";
    raster.compression = png_get_interlace_type(png, info) == PNG_INTERLACE_NONE
                             ? "deflate"
                             : "deflate, interlaced";
    if (headerOnly) return true;
    if (uint64_t{width} * height > uint64_t(kMaxPixels)) {
        tooLarge = true;
        return false;
    }
    if (!rowsPossible(file, width, height, png_get_bit_depth(png, info),
                      png_get_channels(png, info))) {
        png_error(png, "the image data is too short for the stated size");
    }

    // Palette pages come as one index a byte and are looked up here: libpng
    // would give the pixels whose index lies past the palette's last entry
    // as black without a word, though their color was never stored.
    const bool indexed = colorType == PNG_COLOR_TYPE_PALETTE;
    if (indexed) {
        png_set_packing(png);
    } else {
        png_set_expand(png);
        // Rounded, v * 255 / 65535, as other readers scale 16-bit samples.
        png_set_scale_16(png);
        png_set_strip_alpha(png);
        if (!gray) {
            png_set_gray_to_rgb(png);
            png_set_bgr(png);
        }
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) > size_t(raster.width) * raster.channels) {
        png_error(png, "unexpected row length");
    }
    if (rows.size() < size_t(raster.height)) png_error(png, "inconsistent header");
    allocateRaster(raster, raster.width, raster.height, raster.channels);
    for (int32_t y = 0; y < raster.height; ++y) rows[size_t(y)] = raster.row(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    if (indexed) lookUpIndices(png, info, raster);
    return true;
}

}  // namespace

namespace {

// libpng takes some chunks' stated length (eXIf) as an allocation before
// reading them: a length the file cannot hold is found here first.
void checkChunkLengths(const std::string& path, const std::vector<uint8_t>& file) {
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint64_t length = uint64_t(file[at]) << 24 | uint64_t(file[at + 1]) << 16 |
                                uint64_t(file[at + 2]) << 8 | file[at + 3];
        if (length + 12 > file.size() - at) {
            fileError(path, "damaged PNG file (a chunk runs past the end of the file)");
        }
        if (std::memcmp(file.data() + at + 4, "IEND", 4) == 0) return;
        at += size_t(length) + 12;
    }
}

}  // namespace

std::vector<Raster> decodePng(const std::string& path, const std::vector<uint8_t>& file,
                              bool headerOnly) {
    checkChunkLengths(path, file);
    Failure failure;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, keepMessage, ignoreWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fileError(path, "out of memory reading the PNG file");
    }
    MemoryReader reader{&file, 0};
    png_set_read_fn(png, &reader, readFromMemory);
    // libpng takes a chunk's stated length before reading it: a damaged
    // length must not size an allocation (profiles stay far below this).
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // Row pointers for the largest picture the tool takes are made up front,
    // outside the part that may jump.
    Raster raster;
    std::vector<png_bytep> rows;
    if (!headerOnly && file.size() >= 24) {
        // The size is read twice: here, from the header's bytes, to size the
        // pointers (only for a picture the tool takes), then by libpng.
        auto at = [&](size_t offset) {
            return uint32_t(file[offset]) << 24 | uint32_t(file[offset + 1]) << 16 |
                   uint32_t(file[offset + 2]) << 8 | file[offset + 3];
        };
        const uint64_t pixels = uint64_t{at(16)} * at(20);
        if (pixels <= uint64_t(kMaxPixels)) rows.resize(at(20));
    }
    bool tooLarge = false;
    const bool read = readPng(png, info, file, raster, headerOnly, rows, tooLarge);
    png_destroy_read_struct(&png, &info, nullptr);
    if (tooLarge) fileError(path, "picture too large (more than 2^28 pixels)");
    if (!read) fileError(path, failure.message);
    raster.topDown = true;
    return {std::move(raster)};
}

namespace {

void setSpeed(png_structp png, bool bilevel) {
    // A profile libpng finds inconsistent is left out with a warning rather
    // than failing the file.
    png_set_benign_errors(png, 1);
    if (bilevel) return;
    png_set_compression_level(png, kPngLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngFilters);
}

bool writePng(png_structp png, png_infop info, const Raster& page, std::vector<uint8_t>& line) {
    if (setjmp(png_jmpbuf(png))) return false;
    const bool bilevel = page.bitsPerPixel == 1;
    png_set_IHDR(png, info, png_uint_32(page.width), png_uint_32(page.height), bilevel ? 1 : 8,
                 page.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int32_t metreX = pelsPerMetreX(page.resolution);
    const int32_t metreY = pelsPerMetreY(page.resolution);
    if (metreX > 0 && metreY > 0) {
        png_set_pHYs(png, info, png_uint_32(metreX), png_uint_32(metreY), PNG_RESOLUTION_METER);
    }
    if (!page.iccProfile.empty()) {
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, page.iccProfile.data(),
                     png_uint_32(page.iccProfile.size()));
    }
    setSpeed(png, bilevel);
    png_write_info(png, info);
    if (page.channels == 3) png_set_bgr(png);
    for (int32_t y = 0; y < page.height; ++y) {
        copyLineFromTop(page, y, line.data(), false);
        png_write_row(png, line.data());
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

std::vector<uint8_t> encodePng(const std::string& path, const Raster& page) {
    Failure failure;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, keepMessage, ignoreWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        fileError(path, "out of memory writing the PNG file");
    }
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> line(static_cast<size_t>(page.stride) + 4);
    png_set_write_fn(png, &bytes, writeToMemory, flushNothing);
    const bool written = writePng(png, info, page, line);
    png_destroy_write_struct(&png, &info);
    if (!written)
        fileError(path, std::string("cannot be written as PNG (") + failure.message + ")");
    return bytes;
}

}  // namespace pixwell_cli
