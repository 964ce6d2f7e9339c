// TIFF through libtiff, from and to memory: every page of a file in (any
// photometric, depth and compression libtiff decodes, alpha dropped), and
// pages of 8-bit gray, 24-bit color (LZW) or 1-bit (G4) out, with the
// resolution in the unit it came in.
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats.h"
#include "options.h"

namespace pixwell_cli {

namespace {

// A file in memory for libtiff's client interface: read from the input's
// bytes, or written into a growing buffer.
struct MemoryFile {
    // Exactly one of `input` and `output` is set, and neither is owned: decodeTiff sets `input`,
    // encodeTiff sets `output`, and both keep the vector and this struct alive until the TIFF
    // handle is closed.
    const std::vector<uint8_t>* input = nullptr;
    std::vector<uint8_t>* output = nullptr;
    // Shared by reads, writes and seeks, as with an ordinary file. It may lie past the end:
    // readMemory then delivers nothing, and writeMemory fills the gap.
    uint64_t position = 0;

    uint64_t size() const { return input != nullptr ? input->size() : output->size(); }
    const uint8_t* data() const { return input != nullptr ? input->data() : output->data(); }
};

tmsize_t readMemory(thandle_t handle, void* target, tmsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    // The writer reads back what it wrote (the directory chain).
    if (length < 0 || file->position >= file->size()) return 0;
    // A request reaching past the end is cut short: at position 90 of 100 bytes, asking for 20
    // copies 10 and returns 10, which libtiff can tell from a full read.
    const uint64_t count = std::min<uint64_t>(uint64_t(length), file->size() - file->position);
    std::memcpy(target, file->data() + file->position, count);
    file->position += count;
    return tmsize_t(count);
}

tmsize_t writeMemory(thandle_t handle, void* source, tmsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->output == nullptr || length < 0) return -1;
    const uint64_t end = file->position + uint64_t(length);
    // Refuses to grow the buffer beyond 2^31 - 1 bytes; libtiff sees the -1 as a failed write.
    if (end > 0x7FFFFFFFu) return -1;
    // Grows only when the write passes the end, so going back to patch an offset keeps what
    // follows it. After a seek past the end, resize zeroes the gap: size 8, position 10, length 4
    // gives 14 bytes, with bytes 8 and 9 zero.
    if (end > file->output->size()) file->output->resize(end);
    std::memcpy(file->output->data() + file->position, source, size_t(length));
    file->position = end;
    return length;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    // The offset type is unsigned, so a backward seek arrives as a huge number; the addition wraps
    // modulo 2^64 and still lands on the right position.
    uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size() : 0;
    file->position = base + offset;
    return file->position;
}

// Nothing to release, since the bytes belong to the caller of decodeTiff or encodeTiff.
int closeMemory(thandle_t) {
    return 0;
}

toff_t sizeOfMemory(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->size();
}

// Returning 0 tells libtiff that the file can't be mapped, so it goes through readMemory instead.
int mapNothing(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// libtiff's handlers are process-wide; the last error of this thread is
// kept for the message.
thread_local char lastError[200] = "";

// Each error replaces the one before, and a message longer than 199 characters is cut to fit with
// its terminator.
void keepError(const char*, const char* format, va_list arguments) {
    std::vsnprintf(lastError, sizeof lastError, format, arguments);
}

// Replaces libtiff's default handler, which would print warnings to stderr.
void ignoreWarning(const char*, const char*, va_list) {}

void quietHandlers() {
    TIFFSetErrorHandler(keepError);
    TIFFSetWarningHandler(ignoreWarning);
}

// Adds libtiff's message only when there is one, so callers empty `lastError` before the work they
// report on; otherwise an older message would be blamed.
std::string reason(const char* what) {
    std::string text = what;
    if (lastError[0] != '\0') text += std::string(" (") + lastError + ")";
    return text;
}

// Decides between one channel and three. A palette page counts as gray when every entry has equal
// red, green and blue, so a 4-bit palette has its 16 entries compared.
bool grayPage(TIFF* tiff) {
    uint16_t photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) return true;
    if (photometric != PHOTOMETRIC_PALETTE) return false;
    uint16_t bits = 8;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // The limit of 8 bits also bounds the loop below to 256 entries, the length of each color map
    // array being 2^bits.
    if (bits > 8 || TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0) return false;
    for (uint32_t index = 0; index < (1u << bits); ++index) {
        if (red[index] != green[index] || green[index] != blue[index]) return false;
    }
    return true;
}

// Both directions must be present, or the resolution stays unknown. A missing unit tag means
// inches, the TIFF default; a unit of "none" gives only an aspect ratio and is dropped.
Resolution resolutionOf(TIFF* tiff) {
    float x = 0.0f, y = 0.0f;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) == 0 ||
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) == 0) {
        return {};
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_INCH) return {ResolutionUnit::PerInch, x, y};
    if (unit == RESUNIT_CENTIMETER) return {ResolutionUnit::PerCentimetre, x, y};
    return {};
}

void decodePage(const std::string& path, TIFF* tiff, Raster& raster, bool headerOnly, int page) {
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    const std::string where = "page " + std::to_string(page) + ": ";
    raster.resolution = resolutionOf(tiff);
    const int32_t channels = grayPage(tiff) ? 1 : 3;
    // Clamped so that a header-only call can report any size. The size check below uses the
    // unclamped values, so a clamped page never gets decoded.
    raster.width = int32_t(std::min<uint32_t>(width, INT32_MAX));
    raster.height = int32_t(std::min<uint32_t>(height, INT32_MAX));
    raster.channels = channels;
    raster.bitsPerPixel = 8 * channels;
    if (headerOnly) return;
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass. A
    // missing size tag leaves 0 and is refused here too.
    if (width == 0 || height == 0 || uint64_t{width} * height > uint64_t(kMaxPixels)) {
        fileError(path, where + "picture too large or empty (" + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels)");
    }
    char message[1024] = "";
    if (TIFFRGBAImageOK(tiff, message) == 0) {
        fileError(path, where + "a TIFF page this tool cannot decode (" + message + ")");
    }
    std::vector<uint32_t> pixels(size_t{width} * height);
    lastError[0] = '\0';
    // The top-left orientation puts the top row first in the buffer; libtiff's plain RGBA call
    // would start at the bottom.
    if (TIFFReadRGBAImageOriented(tiff, width, height, pixels.data(), ORIENTATION_TOPLEFT, 0) ==
        0) {
        fileError(path, where + reason("damaged TIFF file"));
    }
    allocateRaster(raster, int32_t(width), int32_t(height), channels);
    for (int32_t y = 0; y < raster.height; ++y) {
        const uint32_t* source = pixels.data() + size_t(y) * width;
        uint8_t* target = raster.row(y);
        for (int32_t x = 0; x < raster.width; ++x) {
            const uint32_t pixel = source[x];
            if (channels == 1) {
                // libtiff has already turned min-is-white and palette values into RGB, and on a
                // gray page the three are equal, so red alone is enough.
                target[x] = uint8_t(TIFFGetR(pixel));
            } else {
                // Color rasters hold blue, green, red in that order.
                target[3 * x] = uint8_t(TIFFGetB(pixel));
                target[3 * x + 1] = uint8_t(TIFFGetG(pixel));
                target[3 * x + 2] = uint8_t(TIFFGetR(pixel));
            }
        }
    }
}

struct TiffHandle {
    TIFF* tiff;
    ~TiffHandle() {
        if (tiff != nullptr) TIFFClose(tiff);
    }
};

}  // namespace

std::vector<Raster> decodeTiff(const std::string& path, const std::vector<uint8_t>& file,
                               bool headerOnly) {
    quietHandlers();
    lastError[0] = '\0';
    MemoryFile memory;
    memory.input = &file;
    const TiffHandle handle{TIFFClientOpen(path.c_str(), "rm", &memory, readMemory, writeMemory,
                                           seekMemory, closeMemory, sizeOfMemory, mapNothing,
                                           unmapNothing)};
    if (handle.tiff == nullptr) fileError(path, reason("damaged TIFF file"));
    std::vector<Raster> pages;
    // Opening has already read the first directory, so a page is decoded before moving to the
    // next.
    do {
        Raster raster;
        decodePage(path, handle.tiff, raster, headerOnly, int(pages.size()) + 1);
        pages.push_back(std::move(raster));
    } while (TIFFReadDirectory(handle.tiff) != 0);
    return pages;
}

namespace {

bool writePage(TIFF* tiff, const Raster& page, int index, int count) {
    const bool bilevel = page.bitsPerPixel == 1;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bilevel ? 1 : 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(page.channels));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Fax readers expect white as 0 in G4 pages; the conversion's 1 is light.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 bilevel              ? PHOTOMETRIC_MINISWHITE
                 : page.channels == 3 ? PHOTOMETRIC_RGB
                                      : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
    // The default strip size is computed from the width, depth and channels, so those tags must be
    // set before this.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                 bilevel ? uint32_t(page.height) : TIFFDefaultStripSize(tiff, 0));
    if (page.resolution.known()) {
        // Inches and centimetres stay as they were; pels per metre become
        // pixels per centimetre, which give the same pels per metre back.
        const bool inch = page.resolution.unit == ResolutionUnit::PerInch;
        // For example, 11811 pels per metre are written as 118.11 per centimetre.
        const double scale = page.resolution.unit == ResolutionUnit::PerMetre ? 0.01 : 1.0;
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, inch ? RESUNIT_INCH : RESUNIT_CENTIMETER);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(page.resolution.x * scale));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(page.resolution.y * scale));
    }
    if (count > 1) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Page numbers count from 0, so three pages carry 0, 1 and 2, each with the total 3.
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(count));
    }
    std::vector<uint8_t> line(size_t(page.stride) + 4);
    // Rounded up to whole bytes: a 1-bit line of 10 pixels takes 2.
    const size_t lineBytes = size_t((int64_t{page.width} * page.bitsPerPixel + 7) / 8);
    for (int32_t y = 0; y < page.height; ++y) {
        copyLineFromTop(page, y, line.data(), true);
        if (bilevel) {
            // Turns the raster's 1 for light into the 0 for white declared above; 0xF0 becomes
            // 0x0F.
            for (size_t i = 0; i < lineBytes; ++i) line[i] = uint8_t(~line[i]);
        }
        if (TIFFWriteScanline(tiff, line.data(), uint32_t(y), 0) < 0) return false;
    }
    // Ends this page and leaves an empty directory, which is why every page sets all its tags
    // again.
    return TIFFWriteDirectory(tiff) != 0;
}

}  // namespace

std::vector<uint8_t> encodeTiff(const std::string& path, const std::vector<Raster>& pages) {
    quietHandlers();
    lastError[0] = '\0';
    std::vector<uint8_t> bytes;
    MemoryFile memory;
    memory.output = &bytes;
    // Declared after `bytes` and `memory`, so that if an error is thrown the handle closes while
    // both still exist; closing may still write.
    TiffHandle handle{TIFFClientOpen(path.c_str(), "w", &memory, readMemory, writeMemory,
                                     seekMemory, closeMemory, sizeOfMemory, mapNothing,
                                     unmapNothing)};
    if (handle.tiff == nullptr) fileError(path, reason("cannot be written as TIFF"));
    for (size_t index = 0; index < pages.size(); ++index) {
        if (!writePage(handle.tiff, pages[index], int(index), int(pages.size()))) {
            fileError(path, reason("cannot be written as TIFF"));
        }
    }
    // Closed before the return, because libtiff may write remaining data on closing and `bytes`
    // must be complete by then. Clearing the pointer keeps the destructor from closing it twice.
    TIFFClose(handle.tiff);
    handle.tiff = nullptr;
    return bytes;
}

}  // namespace pixwell_cli
