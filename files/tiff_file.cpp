// TIFF through libtiff, from and to memory. In: every page of a file, one
// at a time, from its strips or tiles (gray, palette, RGB, CMYK and Lab of
// 1 to 16 bits, contiguous or separate planes, alpha dropped as stored
// (colour stored premultiplied by an associated alpha divided by it first);
// other photometrics through libtiff's RGBA reader). Any error or lost-data
// warning of libtiff refuses the file. Out: pages of 8-bit gray, 24-bit
// color (LZW) or 1-bit (G4), with the resolution in the unit it came in.
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <unistd.h>

#include "file_errors.h"
#include "file_io.h"
#include "formats.h"
#include "memory_limits.h"
#include "page_reader.h"

namespace pixwell_cli {

namespace {

// A file in memory for libtiff's client interface: read from the input's
// bytes, or written into a growing buffer.
// An input may instead be a regular file read where libtiff asks (a file
// of many pages is then never held whole).
struct MemoryFile {
    const std::vector<uint8_t>* input = nullptr;
    std::vector<uint8_t>* output = nullptr;
    int descriptor = -1;
    uint64_t fileSize = 0;
    uint64_t position = 0;

    uint64_t size() const {
        return descriptor >= 0 ? fileSize : input != nullptr ? input->size() : output->size();
    }
    const uint8_t* data() const { return input != nullptr ? input->data() : output->data(); }
    // `length` bytes at `at`, all of them or false.
    bool copy(uint64_t at, void* target, size_t length) const {
        if (at > size() || length > size() - at) return false;
        if (descriptor >= 0) return readAllAt(descriptor, at, static_cast<uint8_t*>(target), length);
        std::memcpy(target, data() + at, length);
        return true;
    }
};

tmsize_t readMemory(thandle_t handle, void* target, tmsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    // The writer reads back what it wrote (the directory chain).
    if (length < 0 || file->position >= file->size()) return 0;
    const uint64_t count = std::min<uint64_t>(uint64_t(length), file->size() - file->position);
    if (!file->copy(file->position, target, size_t(count))) return -1;
    file->position += count;
    return tmsize_t(count);
}

tmsize_t writeMemory(thandle_t handle, void* source, tmsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->output == nullptr || length < 0) return -1;
    const uint64_t end = file->position + uint64_t(length);
    if (end > 0x7FFFFFFFu) return -1;
    // An exception must not cross libtiff's C frames: no memory is a
    // failed write.
    try {
        if (end > file->output->size()) file->output->resize(end);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(file->output->data() + file->position, source, size_t(length));
    file->position = end;
    return length;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size() : 0;
    file->position = base + offset;
    return file->position;
}

int closeMemory(thandle_t) {
    return 0;
}

toff_t sizeOfMemory(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->size();
}

// The input is already in memory: libtiff reads it in place, which is also
// the path on which its uncompressed tiles work.
int mapInput(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->input == nullptr || file->descriptor >= 0) return 0;
    *base = const_cast<uint8_t*>(file->input->data());
    *size = file->input->size();
    return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// What libtiff said about one handle. Warnings while pixels are decoded
// mean data was lost (a short strip, a premature end of a fax row); those
// while directories are read mostly do not (an unknown tag), except that a
// tag the picture's samples or colors depend on was ignored: `lostTag`
// keeps the first such warning of the directory read last.
struct Messages {
    char error[240] = "";
    char lostTag[240] = "";
    bool decoding = false;
    bool failed = false;
};

// The tags without which libtiff reads other samples or colors than the
// file holds (it goes on with a default, or with what it can guess).
bool shapesThePicture(const char* text) {
    static const char* const names[] = {
        "\"ColorMap\"", "\"StripOffsets\"", "\"StripByteCounts\"", "\"TileOffsets\"",
        "\"TileByteCounts\"", "\"BitsPerSample\"", "\"SamplesPerPixel\"", "\"ExtraSamples\"",
        "\"SampleFormat\"", "\"PlanarConfiguration\"", "\"PhotometricInterpretation\"",
        "\"Compression\"", "\"FillOrder\"", "\"Predictor\"", "\"RowsPerStrip\"",
        "\"TileWidth\"", "\"TileLength\"", "\"YCbCrSubsampling\"", "\"JPEGTables\"",
        "\"ImageWidth\"", "\"ImageLength\""};
    if (std::strstr(text, "tag ignored") == nullptr) return false;
    for (const char* name : names) {
        if (std::strstr(text, name) != nullptr) return true;
    }
    return false;
}

int keepError(TIFF*, void* data, const char*, const char* format, va_list arguments) {
    auto* messages = static_cast<Messages*>(data);
    if (!messages->failed) std::vsnprintf(messages->error, sizeof messages->error, format, arguments);
    messages->failed = true;
    return 1;
}

int keepWarning(TIFF*, void* data, const char*, const char* format, va_list arguments) {
    auto* messages = static_cast<Messages*>(data);
    char text[240];
    std::vsnprintf(text, sizeof text, format, arguments);
    // An error while a directory is read (a private tag libtiff cannot
    // keep) does not hide the tags it ignored.
    if (!messages->decoding) {
        if (messages->lostTag[0] == '\0' && shapesThePicture(text)) {
            std::snprintf(messages->lostTag, sizeof messages->lostTag, "%s", text);
        }
        return 1;
    }
    if (messages->failed) return 1;
    // Files of old writers, read correctly all the same.
    if (std::strncmp(text, "Old-style LZW", 13) == 0) return 1;
    std::snprintf(messages->error, sizeof messages->error, "%s", text);
    messages->failed = true;
    return 1;
}

// libtiff's own allocations for one strip or tile stay below this.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{1} << 30;

TIFF* openMemory(const char* name, const char* mode, MemoryFile& memory, Messages& messages) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, keepWarning, &messages);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    TIFF* tiff = TIFFClientOpenExt(name, mode, &memory, readMemory, writeMemory, seekMemory,
                                   closeMemory, sizeOfMemory, mapInput, unmapNothing, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

std::string withReason(const std::string& what, const Messages& messages) {
    return messages.error[0] != '\0' ? what + " (" + messages.error + ")" : what;
}

}  // namespace

struct TiffSource {
    MemoryFile memory;
    Messages messages;
    TIFF* tiff = nullptr;
};

namespace {

bool grayPage(TIFF* tiff) {
    uint16_t photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) return true;
    if (photometric != PHOTOMETRIC_PALETTE) return false;
    uint16_t bits = 8;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (bits > 8 || TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0) return false;
    for (uint32_t index = 0; index < (1u << bits); ++index) {
        if (red[index] != green[index] || green[index] != blue[index]) return false;
    }
    return true;
}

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

// One entry of the current directory as the file stores it.
struct StoredEntry {
    bool found = false;
    uint64_t type = 0;
    uint64_t count = 0;
    uint64_t value = 0;  // the first value when it lies in the entry (SHORT or LONG)
};

// The entry of `tag` in the current directory, read from the file itself
// (not found when the directory cannot be read so).
StoredEntry storedEntry(TIFF* tiff, const MemoryFile& memory, uint16_t tag) {
    StoredEntry found;
    const uint64_t length = memory.size();
    const bool big = TIFFIsBigTIFF(tiff) != 0;
    uint8_t first = 0;
    const bool motorola = memory.copy(0, &first, 1) && first == 'M';
    // Every place read lies inside the file (checked below).
    auto number = [&](uint64_t at, int size) {
        uint8_t bytes[8] = {};
        memory.copy(at, bytes, size_t(size));
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            const uint64_t byte = bytes[motorola ? i : size - 1 - i];
            value = value << 8 | byte;
        }
        return value;
    };
    const uint64_t directory = TIFFCurrentDirOffset(tiff);
    const int countSize = big ? 8 : 2, entrySize = big ? 20 : 12, valueAt = big ? 12 : 8;
    if (directory > length || uint64_t(countSize) > length - directory) return found;
    const uint64_t entries = number(directory, countSize);
    if (entries > (length - directory - uint64_t(countSize)) / uint64_t(entrySize)) return found;
    for (uint64_t entry = 0; entry < entries; ++entry) {
        const uint64_t at = directory + uint64_t(countSize) + entry * uint64_t(entrySize);
        if (number(at, 2) != tag) continue;
        found.found = true;
        found.type = number(at + 2, 2);
        found.count = number(at + 4, big ? 8 : 4);
        if (found.type == TIFF_SHORT) found.value = number(at + valueAt, 2);
        if (found.type == TIFF_LONG) found.value = number(at + valueAt, 4);
        return found;
    }
    return found;
}

// The photometric value the current directory stores (0xFFFF when it
// cannot be told). libtiff reads an 8-bit palette page whose color map it
// cannot read (cut short, past the end, the wrong count) as min-is-black
// with only a warning, which would give its index values as gray levels.
uint16_t storedPhotometric(TIFF* tiff, const MemoryFile& memory) {
    constexpr uint16_t unknown = 0xFFFF;
    const StoredEntry entry = storedEntry(tiff, memory, TIFFTAG_PHOTOMETRIC);
    if (!entry.found || (entry.type != TIFF_SHORT && entry.type != TIFF_LONG)) return unknown;
    return uint16_t(std::min<uint64_t>(entry.value, unknown));
}

// libtiff takes the first values of a strip or tile table that states more
// of them than the page has, without a word: a count damaged so makes the
// table's offset point at other bytes, read as the table.
void checkStripTables(const std::string& where, TIFF* tiff, const MemoryFile& memory,
                      bool tiled) {
    const uint64_t strips = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    const uint16_t tables[2] = {uint16_t(tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS),
                                uint16_t(tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS)};
    const std::string kind = tiled ? "tile" : "strip";
    for (const uint16_t tag : tables) {
        const StoredEntry entry = storedEntry(tiff, memory, tag);
        if (entry.found && entry.count > strips) {
            fileError(where, "damaged TIFF file (its " + kind + " table states " +
                                 std::to_string(entry.count) + " values for " +
                                 std::to_string(strips) + " " + kind + "s)");
        }
    }
}

// The page's layout as its tags state it.
struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t inkSet = INKSET_CMYK;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    bool tiled = false;
};

Layout layoutOf(TIFF* tiff) {
    Layout layout;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &layout.inkSet);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
    layout.tiled = TIFFIsTiled(tiff) != 0;
    return layout;
}

// The most pixels the page's stored bytes could give at its compression's
// best ratio; -1 when the compression has no useful bound (then only the
// picture budget holds, and the decoder's checks).
double mostPixelsStored(const Layout& layout, uint64_t storedBytes) {
    const double bitsPerPixel = double(layout.bits) * layout.samples;
    double decodedBytesPerByte = 0.0;
    switch (layout.compression) {
        case COMPRESSION_NONE: decodedBytesPerByte = 1.0; break;
        // A 2-byte run gives 128 bytes.
        case COMPRESSION_PACKBITS: decodedBytesPerByte = 64.0; break;
        // A code of at least 9 bits gives at most 4096 bytes.
        case COMPRESSION_LZW: decodedBytesPerByte = 4096.0 * 8.0 / 9.0; break;
        // Deflate's longest match costs at least 2 bits for 258 bytes.
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: decodedBytesPerByte = 1032.0; break;
        // At least one bit for each 8 x 8 block of the full-size component.
        case COMPRESSION_JPEG: return double(storedBytes) * 8.0 * 64.0;
        default: return -1.0;
    }
    return double(storedBytes) * decodedBytesPerByte * 8.0 / bitsPerPixel;
}

// The most bytes one strip or tile of `storedBytes` can decode to; 0 when
// it stores nothing (a sparse tile) or the compression has no useful bound.
double mostBytesDecoded(const Layout& layout, uint64_t storedBytes) {
    if (layout.compression == COMPRESSION_JPEG) {
        return double(storedBytes) * 8.0 * 64.0 * layout.samples * std::max(1, layout.bits / 8);
    }
    return std::max(0.0, mostPixelsStored(layout, storedBytes)) * layout.bits * layout.samples /
           8.0;
}

// A tile is decoded whole into one buffer, so its stated size is checked
// before that buffer is taken: not far past the picture's own size (a
// tile may be larger than a small picture, or round a side up to a power
// of two), and one that each tile's stored bytes can fill.
void checkTiles(const std::string& where, TIFF* tiff, const Layout& layout) {
    uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
    auto fits = [](uint32_t tile, uint32_t side) {
        return tile <= std::max<uint64_t>(1024, 2 * ((uint64_t{side} + 15) / 16 * 16));
    };
    if (!fits(tileWidth, layout.width) || !fits(tileLength, layout.height)) {
        fileError(where, "damaged TIFF file (tiles of " + std::to_string(tileWidth) + " x " +
                             std::to_string(tileLength) + " pixels stated for a picture of " +
                             std::to_string(layout.width) + " x " +
                             std::to_string(layout.height) + ")");
    }
    const uint64_t tileBytes = TIFFTileSize64(tiff);
    const uint32_t count = TIFFNumberOfTiles(tiff);
    for (uint32_t index = 0; index < count; ++index) {
        const uint64_t stored = TIFFGetStrileByteCount(tiff, index);
        const double most = mostBytesDecoded(layout, stored);
        if (most > 0.0 && double(tileBytes) > most) {
            fileError(where, "damaged TIFF file (tile " + std::to_string(index) + " stores " +
                                 std::to_string(stored) + " bytes, too few for its " +
                                 std::to_string(tileBytes) + " bytes of samples)");
        }
    }
}

// What the strips or tiles state, checked against the file's length.
uint64_t storedBytesOf(const std::string& where, TIFF* tiff, const Layout& layout,
                       uint64_t fileLength) {
    const uint32_t count = layout.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t total = 0;
    for (uint32_t index = 0; index < count; ++index) {
        const uint64_t offset = layout.tiled ? TIFFGetStrileOffset(tiff, index)
                                             : TIFFGetStrileOffset(tiff, index);
        const uint64_t length = TIFFGetStrileByteCount(tiff, index);
        // No strip starts inside the file's header (a damaged table gives 0).
        const uint64_t header = TIFFIsBigTIFF(tiff) != 0 ? 16 : 8;
        if (length > 0 && offset < header) {
            fileError(where, std::string("damaged TIFF file (") + (layout.tiled ? "tile " : "strip ") +
                                 std::to_string(index) + " starts inside the file's header)");
        }
        if (offset > fileLength || length > fileLength - offset) {
            fileError(where, std::string("damaged TIFF file (") + (layout.tiled ? "tile " : "strip ") +
                                 std::to_string(index) + " lies past the end of the file)");
        }
        total += length;
    }
    return total;
}

// One stored sample scaled to 8 bits.
struct SampleReader {
    uint16_t bits;
    bool bigEndian16;

    uint32_t raw(const uint8_t* row, uint64_t index) const {
        switch (bits) {
            case 8: return row[index];
            // libtiff gives 16-bit samples in the machine's order.
            case 16: {
                uint16_t value;
                std::memcpy(&value, row + 2 * index, 2);
                return value;
            }
            default: {
                const uint64_t bit = index * bits;
                const uint32_t byte = row[bit / 8];
                return (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            }
        }
    }
    uint8_t level(const uint8_t* row, uint64_t index) const { return scaled(raw(row, index)); }
    uint8_t scaled(uint32_t value) const {
        if (bits == 8) return uint8_t(value);
        if (bits == 16) return uint8_t((value + 128) / 257);
        return uint8_t(value * 255 / ((1u << bits) - 1));
    }
};

// CIE L*a*b* (D65 white) to sRGB, rounded through 16-bit levels as
// ImageMagick rounds them.
void labToBgr(double lightness, double a, double b, uint8_t* target) {
    constexpr double epsilon = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    const double fy = (lightness + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
    auto inverse = [&](double f) { return f * f * f > epsilon ? f * f * f : (116.0 * f - 16.0) / kappa; };
    const double x = 0.950456 * inverse(fx);
    const double y = lightness > kappa * epsilon ? fy * fy * fy : lightness / kappa;
    const double z = 1.088754 * inverse(fz);
    const double linear[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
                              -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
                              0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    for (int channel = 0; channel < 3; ++channel) {
        const double v = linear[channel];
        const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        const double level = std::clamp(std::floor(encoded * 65535.0 + 0.5), 0.0, 65535.0);
        target[2 - channel] = uint8_t((uint32_t(level) + 128) / 257);
    }
}

double signedLab(uint8_t value) {
    return value >= 128 ? double(value) - 255.0 : double(value);
}

// How the samples of one page become gray or blue-green-red.
struct Converter {
    Layout layout;
    SampleReader samples;
    int32_t channels = 3;
    bool separate = false;
    const uint16_t* palette[3] = {};
    bool palette16 = false;
    // The sample of an associated alpha, or -1: the colour samples before it
    // are stored multiplied by it.
    int associatedAlpha = -1;

    // `planes[p]` is row y of plane p (one plane when contiguous).
    uint32_t rawSample(const std::vector<const uint8_t*>& planes, uint32_t x, int sample) const {
        return separate ? samples.raw(planes[size_t(sample)], x)
                        : samples.raw(planes[0], uint64_t(x) * layout.samples + uint64_t(sample));
    }
    uint8_t sample(const std::vector<const uint8_t*>& planes, uint32_t x, int sample) const {
        if (associatedAlpha >= 0 && sample < associatedAlpha) {
            return samples.scaled(unmultiplied(rawSample(planes, x, sample),
                                               rawSample(planes, x, associatedAlpha)));
        }
        return separate ? samples.level(planes[size_t(sample)], x)
                        : samples.level(planes[0], uint64_t(x) * layout.samples + uint64_t(sample));
    }
    // The colour an associated alpha multiplied, rounded, so the page shows
    // what the same colour stored with an unassociated alpha shows. Where
    // alpha is 0 the colour is lost and the stored value (0) stays.
    uint32_t unmultiplied(uint32_t value, uint32_t alpha) const {
        if (alpha == 0) return value;
        const uint32_t top = (1u << samples.bits) - 1;
        return std::min<uint32_t>(top, (value * top + alpha / 2) / alpha);
    }

    void convertRow(const std::vector<const uint8_t*>& planes, uint8_t* target) const {
        for (uint32_t x = 0; x < layout.width; ++x) {
            switch (layout.photometric) {
                case PHOTOMETRIC_MINISBLACK: target[x] = sample(planes, x, 0); break;
                case PHOTOMETRIC_MINISWHITE: target[x] = uint8_t(255 - sample(planes, x, 0)); break;
                case PHOTOMETRIC_PALETTE: {
                    const uint32_t index = rawSample(planes, x, 0);
                    uint8_t rgb[3];
                    for (int c = 0; c < 3; ++c) {
                        const uint16_t entry = palette[c][index];
                        rgb[c] = uint8_t(palette16 ? entry >> 8 : entry);
                    }
                    if (channels == 1) {
                        target[x] = rgb[0];
                    } else {
                        target[3 * x] = rgb[2];
                        target[3 * x + 1] = rgb[1];
                        target[3 * x + 2] = rgb[0];
                    }
                    break;
                }
                case PHOTOMETRIC_SEPARATED: {
                    const unsigned k = 255u - sample(planes, x, 3);
                    target[3 * x] = uint8_t(((255u - sample(planes, x, 2)) * k + 127) / 255);
                    target[3 * x + 1] = uint8_t(((255u - sample(planes, x, 1)) * k + 127) / 255);
                    target[3 * x + 2] = uint8_t(((255u - sample(planes, x, 0)) * k + 127) / 255);
                    break;
                }
                case PHOTOMETRIC_CIELAB: {
                    // a* and b* as ImageMagick reads them (and writes them):
                    // a byte of 128 or more is the byte less 255, one unit
                    // above two's complement, so its Lab files come back as
                    // it shows them.
                    const double lightness = sample(planes, x, 0) * 100.0 / 255.0;
                    const double a = signedLab(sample(planes, x, 1));
                    const double b = signedLab(sample(planes, x, 2));
                    labToBgr(lightness, a, b, target + 3 * x);
                    break;
                }
                default:  // RGB, and YCbCr that libtiff's JPEG codec gives as RGB
                    target[3 * x] = sample(planes, x, 2);
                    target[3 * x + 1] = sample(planes, x, 1);
                    target[3 * x + 2] = sample(planes, x, 0);
                    break;
            }
        }
    }
};

// True when the page is decoded from its samples here; false sends it to
// libtiff's RGBA reader.
bool decodedHere(TIFF* tiff, Layout& layout, Converter& converter) {
    if (layout.sampleFormat != SAMPLEFORMAT_UINT) return false;
    const uint16_t bits = layout.bits;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return false;
    int needed = 1;
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: break;
        case PHOTOMETRIC_PALETTE: {
            if (bits > 8) return false;
            uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0) return false;
            converter.palette[0] = red;
            converter.palette[1] = green;
            converter.palette[2] = blue;
            // Old writers store 8-bit entries; libtiff's reader tells them apart so.
            for (uint32_t index = 0; index < (1u << bits); ++index) {
                if (red[index] > 255 || green[index] > 255 || blue[index] > 255) {
                    converter.palette16 = true;
                }
            }
            break;
        }
        case PHOTOMETRIC_RGB: needed = 3; break;
        case PHOTOMETRIC_SEPARATED:
            if (layout.inkSet != INKSET_CMYK || bits != 8) return false;
            needed = 4;
            break;
        case PHOTOMETRIC_CIELAB:
            if (bits != 8) return false;
            needed = 3;
            break;
        case PHOTOMETRIC_YCBCR:
            // JPEG-compressed YCbCr is converted by libtiff's codec.
            if (layout.compression != COMPRESSION_JPEG || bits != 8) return false;
            if (TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 0) return false;
            needed = 3;
            break;
        default: return false;
    }
    if (layout.samples < needed) return false;
    uint16_t extraCount = 0;
    uint16_t* extras = nullptr;
    const bool unmultipliable = layout.photometric == PHOTOMETRIC_MINISBLACK ||
                                layout.photometric == PHOTOMETRIC_MINISWHITE ||
                                layout.photometric == PHOTOMETRIC_RGB;
    if (unmultipliable && TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras) != 0) {
        for (uint16_t extra = 0; extra < extraCount && needed + extra < layout.samples; ++extra) {
            if (extras[extra] == EXTRASAMPLE_ASSOCALPHA) {
                converter.associatedAlpha = needed + extra;
                break;
            }
        }
    }
    converter.layout = layout;
    converter.samples = {bits, false};
    converter.separate = layout.planar == PLANARCONFIG_SEPARATE && layout.samples > 1;
    converter.channels = grayPage(tiff) ? 1 : 3;
    return true;
}

[[noreturn]] void damaged(const std::string& where, const Messages& messages) {
    fileError(where, withReason("damaged TIFF file", messages));
}

// Rows [top, top + count) of every plane: strips or a row of tiles.
void readBand(const std::string& where, TIFF* tiff, Messages& messages, const Layout& layout,
              bool separate, uint32_t top, uint32_t count, uint64_t planeRowBytes,
              std::vector<std::vector<uint8_t>>& band) {
    const int planes = separate ? layout.samples : 1;
    for (int plane = 0; plane < planes; ++plane) {
        std::vector<uint8_t>& rows = band[size_t(plane)];
        rows.assign(size_t(planeRowBytes * count), 0);
        if (!layout.tiled) {
            const uint32_t strip = TIFFComputeStrip(tiff, top, uint16_t(plane));
            const tmsize_t expected = TIFFVStripSize(tiff, count);
            if (expected <= 0 || uint64_t(expected) > rows.size()) damaged(where, messages);
            const tmsize_t got = TIFFReadEncodedStrip(tiff, strip, rows.data(), expected);
            if (got != expected || messages.failed) damaged(where, messages);
            continue;
        }
        uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        const tmsize_t tileRowBytes = TIFFTileRowSize(tiff);
        if (tileWidth == 0 || tileBytes <= 0 || tileRowBytes <= 0) damaged(where, messages);
        std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
        const uint64_t samplesPerPixel = separate ? 1 : layout.samples;
        for (uint32_t left = 0; left < layout.width; left += tileWidth) {
            const uint32_t index = TIFFComputeTile(tiff, left, top, 0, uint16_t(plane));
            if (TIFFReadEncodedTile(tiff, index, tile.data(), tileBytes) != tileBytes ||
                messages.failed) {
                damaged(where, messages);
            }
            // Tile widths are multiples of 16, so every tile starts on a byte.
            const uint64_t start = uint64_t(left) * samplesPerPixel * layout.bits / 8;
            const uint64_t length = std::min<uint64_t>(uint64_t(tileRowBytes), planeRowBytes - start);
            for (uint32_t row = 0; row < count; ++row) {
                std::memcpy(rows.data() + row * planeRowBytes + start,
                            tile.data() + uint64_t(row) * uint64_t(tileRowBytes), size_t(length));
            }
        }
    }
}

void decodeSamples(const std::string& where, TIFF* tiff, Messages& messages,
                   const Converter& converter, Raster& raster) {
    const Layout& layout = converter.layout;
    const uint64_t samplesPerPixel = converter.separate ? 1 : layout.samples;
    const uint64_t planeRowBytes = (uint64_t(layout.width) * samplesPerPixel * layout.bits + 7) / 8;
    uint32_t bandHeight = 0;
    if (layout.tiled) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &bandHeight);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &bandHeight);
    }
    bandHeight = std::max<uint32_t>(1, std::min(bandHeight, layout.height));
    std::vector<std::vector<uint8_t>> band(converter.separate ? layout.samples : 1);
    std::vector<const uint8_t*> planes(band.size());
    for (uint32_t top = 0; top < layout.height; top += bandHeight) {
        const uint32_t count = std::min(bandHeight, layout.height - top);
        // A tile row is always whole tiles high; the last strip may be short.
        const uint32_t stored = layout.tiled ? bandHeight : count;
        readBand(where, tiff, messages, layout, converter.separate, top, stored, planeRowBytes, band);
        for (uint32_t row = 0; row < count; ++row) {
            for (size_t plane = 0; plane < band.size(); ++plane) {
                planes[plane] = band[plane].data() + row * planeRowBytes;
            }
            converter.convertRow(planes, raster.row(int32_t(top + row)));
        }
    }
}

// Photometrics this file does not decode itself (YCbCr without JPEG,
// LogLuv, ...): libtiff's RGBA reader, stopping at the first error.
void decodeThroughRgba(const std::string& where, TIFF* tiff, Messages& messages, Raster& raster) {
    char message[1024] = "";
    if (TIFFRGBAImageOK(tiff, message) == 0) {
        fileError(where, std::string("a TIFF page this tool cannot decode (") + message + ")",
                  PIXWELL_FILES_E_UNSUPPORTED);
    }
    std::vector<uint32_t> pixels(size_t{uint32_t(raster.width)} * uint32_t(raster.height));
    if (TIFFReadRGBAImageOriented(tiff, uint32_t(raster.width), uint32_t(raster.height),
                                  pixels.data(), ORIENTATION_TOPLEFT, 1) == 0 ||
        messages.failed) {
        damaged(where, messages);
    }
    for (int32_t y = 0; y < raster.height; ++y) {
        const uint32_t* source = pixels.data() + size_t(y) * uint32_t(raster.width);
        uint8_t* target = raster.row(y);
        for (int32_t x = 0; x < raster.width; ++x) {
            const uint32_t pixel = source[x];
            // The reader gives colour multiplied by alpha, an unassociated
            // alpha's too: divided again, as the pages decoded here drop it.
            const uint32_t alpha = TIFFGetA(pixel);
            auto colour = [alpha](uint32_t value) {
                if (alpha == 0 || alpha == 255) return uint8_t(value);
                return uint8_t(std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha));
            };
            if (raster.channels == 1) {
                target[x] = colour(TIFFGetR(pixel));
            } else {
                target[3 * x] = colour(TIFFGetB(pixel));
                target[3 * x + 1] = colour(TIFFGetG(pixel));
                target[3 * x + 2] = colour(TIFFGetR(pixel));
            }
        }
    }
}

// The color space and compression as stored, in words, for `pixwell info`.
void describeStorage(const Layout& layout, Raster& raster) {
    int spaceSamples = 1;
    const char* space = "unknown";
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISWHITE: space = "min-is-white"; break;
        case PHOTOMETRIC_MINISBLACK: space = "min-is-black"; break;
        case PHOTOMETRIC_PALETTE: space = "palette"; break;
        case PHOTOMETRIC_RGB: space = "RGB", spaceSamples = 3; break;
        case PHOTOMETRIC_YCBCR: space = "YCbCr", spaceSamples = 3; break;
        case PHOTOMETRIC_SEPARATED: space = "CMYK", spaceSamples = 4; break;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: space = "Lab", spaceSamples = 3; break;
        case PHOTOMETRIC_LOGL: space = "LogL"; break;
        case PHOTOMETRIC_LOGLUV: space = "LogLuv", spaceSamples = 3; break;
        default: break;
    }
    raster.storedBits = layout.bits;
    raster.storedSpace = space;
    if (layout.samples > spaceSamples) raster.storedSpace += " and alpha";
    switch (layout.compression) {
        case COMPRESSION_NONE: raster.compression = "uncompressed"; break;
        case COMPRESSION_CCITTRLE: raster.compression = "CCITT RLE"; break;
        case COMPRESSION_CCITTFAX3: raster.compression = "CCITT G3"; break;
        case COMPRESSION_CCITTFAX4: raster.compression = "CCITT G4"; break;
        case COMPRESSION_LZW: raster.compression = "LZW"; break;
        case COMPRESSION_OJPEG: raster.compression = "old-style JPEG"; break;
        case COMPRESSION_JPEG: raster.compression = "JPEG"; break;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: raster.compression = "deflate"; break;
        case COMPRESSION_PACKBITS: raster.compression = "PackBits"; break;
        case COMPRESSION_LZMA: raster.compression = "LZMA"; break;
        case COMPRESSION_ZSTD: raster.compression = "Zstandard"; break;
        case COMPRESSION_WEBP: raster.compression = "WebP"; break;
        default: raster.compression = "compression " + std::to_string(layout.compression); break;
    }
    if (layout.tiled) raster.compression += ", tiled";
}

void decodePage(const std::string& path, TiffSource& source, Raster& raster, bool headerOnly,
                int64_t index) {
    TIFF* tiff = source.tiff;
    Messages& messages = source.messages;
    const std::string where = path + ": page " + std::to_string(index + 1);
    Layout layout = layoutOf(tiff);
    raster.resolution = resolutionOf(tiff);
    describeStorage(layout, raster);
    uint16_t* colorMap[3] = {};
    if (storedPhotometric(tiff, source.memory) == PHOTOMETRIC_PALETTE &&
        (layout.photometric != PHOTOMETRIC_PALETTE ||
         TIFFGetField(tiff, TIFFTAG_COLORMAP, &colorMap[0], &colorMap[1], &colorMap[2]) == 0)) {
        fileError(where, "damaged TIFF file (its color map cannot be read)");
    }
    if (messages.lostTag[0] != '\0') {
        fileError(where, std::string("damaged TIFF file (a tag its picture depends on cannot be "
                                     "read: ") + messages.lostTag + ")");
    }
    const int32_t channels = grayPage(tiff) ? 1 : 3;
    raster.width = int32_t(std::min<uint32_t>(layout.width, INT32_MAX));
    raster.height = int32_t(std::min<uint32_t>(layout.height, INT32_MAX));
    raster.channels = channels;
    raster.bitsPerPixel = 8 * channels;
    uint32_t profileLength = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile) != 0 && profile != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(profile);
        raster.iccProfile.assign(bytes, bytes + profileLength);
    }
    if (headerOnly) {
        raster.orientation = layout.orientation >= 1 && layout.orientation <= 8
                                 ? int32_t(layout.orientation)
                                 : 1;
        return;
    }
    if (layout.width == 0 || layout.height == 0 ||
        uint64_t{layout.width} * layout.height > uint64_t(kMaxPixels)) {
        fileError(where, "picture too large or empty (" + std::to_string(layout.width) + " x " +
                             std::to_string(layout.height) + " pixels)",
                  PIXWELL_FILES_E_TOO_LARGE);
    }
    if (TIFFIsCODECConfigured(layout.compression) == 0) {
        fileError(where, "compression " + std::to_string(layout.compression) +
                             " is not one this tool decodes (damaged or unknown)",
                  PIXWELL_FILES_E_UNSUPPORTED);
    }
    // libtiff decodes old-style JPEG only with a warning that it may have
    // got it wrong, which would refuse every such file as damaged.
    if (layout.compression == COMPRESSION_OJPEG) {
        fileError(where, "old-style JPEG compression (6), which this tool does not decode; "
                         "convert it to new-style JPEG (7)",
                  PIXWELL_FILES_E_UNSUPPORTED);
    }
    checkStripTables(where, tiff, source.memory, layout.tiled);
    const uint64_t stored = storedBytesOf(where, tiff, layout, source.memory.size());
    // A page that stores no bytes at all holds no picture, however many
    // samples its tags state (their rows would size the band's buffer).
    const double most = mostPixelsStored(layout, stored);
    if (most >= 0.0 && double(layout.width) * layout.height > most) {
        fileError(where, "damaged TIFF file (" + std::to_string(layout.width) + " x " +
                             std::to_string(layout.height) + " pixels stated, but its " +
                             std::to_string(stored) + " bytes of data could hold at most " +
                             std::to_string(uint64_t(most)) + ")");
    }
    if (layout.tiled) checkTiles(where, tiff, layout);
    checkPictureFits(path, layout.width, layout.height, channels);
    allocateRaster(raster, raster.width, raster.height, channels);
    messages.decoding = true;
    Converter converter;
    if (decodedHere(tiff, layout, converter)) {
        decodeSamples(where, tiff, messages, converter, raster);
        raster.orientation = layout.orientation >= 1 && layout.orientation <= 8
                                 ? int32_t(layout.orientation)
                                 : 1;
    } else {
        decodeThroughRgba(where, tiff, messages, raster);
    }
    messages.decoding = false;
}

}  // namespace

TiffSource* openTiffSource(const std::string& path, const std::vector<uint8_t>& file,
                           int64_t& pageCount, int descriptor, uint64_t fileSize) {
    auto source = std::make_unique<TiffSource>();
    if (descriptor >= 0) {
        source->memory.descriptor = descriptor;
        source->memory.fileSize = fileSize;
    } else {
        source->memory.input = &file;
    }
    source->tiff = openMemory(path.c_str(), "r", source->memory, source->messages);
    if (source->tiff == nullptr) {
        fileError(path, withReason("damaged TIFF file", source->messages));
    }
    pageCount = int64_t(TIFFNumberOfDirectories(source->tiff));
    // Counting walked the chain; the first page is read again.
    if (TIFFSetDirectory(source->tiff, 0) == 0) {
        fileError(path, withReason("damaged TIFF file", source->messages));
    }
    return source.release();
}

bool readTiffPage(const std::string& path, TiffSource* source, Raster& page, bool headerOnly,
                  int64_t index) {
    if (index > 0) {
        if (TIFFLastDirectory(source->tiff) != 0) return false;
        source->messages.lostTag[0] = '\0';
        if (TIFFReadDirectory(source->tiff) == 0) {
            fileError(path + ": page " + std::to_string(index + 1),
                      withReason("damaged TIFF file", source->messages));
        }
    }
    decodePage(path, *source, page, headerOnly, index);
    return true;
}

void closeTiffSource(TiffSource* source) {
    if (source == nullptr) return;
    if (source->tiff != nullptr) TIFFClose(source->tiff);
    delete source;
}

struct TiffSink {
    std::vector<uint8_t> bytes;
    MemoryFile memory;
    Messages messages;
    TIFF* tiff = nullptr;
    bool toFile = false;
};

namespace {

bool writePage(TIFF* tiff, const Raster& page, int64_t index, int64_t count) {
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
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                 bilevel ? uint32_t(page.height) : TIFFDefaultStripSize(tiff, 0));
    if (page.resolution.known()) {
        // Inches and centimetres stay as they were; pels per metre become
        // pixels per centimetre, which give the same pels per metre back.
        const bool inch = page.resolution.unit == ResolutionUnit::PerInch;
        const double scale = page.resolution.unit == ResolutionUnit::PerMetre ? 0.01 : 1.0;
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, inch ? RESUNIT_INCH : RESUNIT_CENTIMETER);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(page.resolution.x * scale));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(page.resolution.y * scale));
    }
    if (!page.iccProfile.empty()) {
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(page.iccProfile.size()),
                     page.iccProfile.data());
    }
    if (count != 1) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Two 16-bit numbers: past them a page has no number rather than a
        // wrong one (0 pages stands for "not known").
        if (index <= 0xFFFF && count <= 0xFFFF) {
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(count));
        }
    }
    std::vector<uint8_t> line(size_t(page.stride) + 4);
    const size_t lineBytes = size_t((int64_t{page.width} * page.bitsPerPixel + 7) / 8);
    for (int32_t y = 0; y < page.height; ++y) {
        copyLineFromTop(page, y, line.data(), true);
        if (bilevel) {
            for (size_t i = 0; i < lineBytes; ++i) line[i] = uint8_t(~line[i]);
        }
        if (TIFFWriteScanline(tiff, line.data(), uint32_t(y), 0) < 0) return false;
    }
    return TIFFWriteDirectory(tiff) != 0;
}

}  // namespace

TiffSink* openTiffSink(const std::string& path, int descriptor) {
    auto sink = std::make_unique<TiffSink>();
    if (descriptor >= 0) {
        // Pages go to the file as each directory is written; libtiff closes
        // its own copy of the descriptor.
        const int own = dup(descriptor);
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (own >= 0 && options != nullptr) {
            TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &sink->messages);
            TIFFOpenOptionsSetWarningHandlerExtR(options, keepWarning, &sink->messages);
            sink->tiff = TIFFFdOpenExt(own, path.c_str(), "w", options);
        }
        TIFFOpenOptionsFree(options);
        if (sink->tiff == nullptr && own >= 0) close(own);
        sink->toFile = true;
    } else {
        sink->memory.output = &sink->bytes;
        sink->tiff = openMemory(path.c_str(), "wm", sink->memory, sink->messages);
    }
    if (sink->tiff == nullptr) {
        fileError(path, withReason("cannot be written as TIFF", sink->messages),
                  PIXWELL_FILES_E_WRITE);
    }
    return sink.release();
}

void writeTiffPage(const std::string& path, TiffSink* sink, const Raster& page, int64_t index,
                   int64_t count) {
    if (!writePage(sink->tiff, page, index, count)) {
        fileError(path, withReason("cannot be written as TIFF", sink->messages),
                  PIXWELL_FILES_E_WRITE);
    }
}

std::vector<uint8_t> finishTiffSink(const std::string& path, TiffSink* sink) {
    std::unique_ptr<TiffSink> owned(sink);
    TIFFClose(owned->tiff);
    owned->tiff = nullptr;
    if (owned->messages.failed) {
        fileError(path, withReason("cannot be written as TIFF", owned->messages),
                  PIXWELL_FILES_E_WRITE);
    }
    return std::move(owned->bytes);
}

void closeTiffSink(TiffSink* sink) {
    if (sink == nullptr) return;
    if (sink->tiff != nullptr) TIFFClose(sink->tiff);
    delete sink;
}

}  // namespace pixwell_cli
