/*
 * Moves pictures between files, rasters in memory and the library's image object. Loading decodes
 * a file to rasters and hands each one to a library object; writing reads the rows back, or uses
 * the library's own BMP writer, and encodes the whole file before anything is written. A Picture
 * carries its channel count, resolution and color profile beside the object, and they must match
 * the bitmap because the row readers rely on them. The conversions to gray and 1-bit work on rows
 * alone and copy their results out of blocks that the library allocates.
 */
#include "picture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

#include "file_io.h"
#include "library_locks.h"
#include "options.h"

namespace pixwell_cli {

// The size starts at 0 x 0 and the call's own result is not looked at, so callers detect a missing
// bitmap or a failed SetBitmap by comparing the size.
PictureSize sizeOf(const Picture& picture) {
    PictureSize size{0, 0};
    GetBitmapInfo(picture.object, &size.width, &size.height);
    return size;
}

std::string resultName(int32_t result) {
    if (result == 0) return "0";
    if (result == E_INVALIDARG) return "E_INVALIDARG";
    if (result == E_OUTOFMEMORY) return "E_OUTOFMEMORY";
    char text[16];
    // The cast to unsigned shows a negative result in its usual hexadecimal form: -2147467259
    // prints as 0x80004005. That is 10 characters and the terminator, within the 16.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

// Hands decoded rows to the library top row first. Uncompressed BMP files
// go through the library's own reader first, so that it checks them as it
// checks any host's file; the rows are handed over again only where its
// stored-order, palette-blind reading differs from the picture.
void loadRaster(Picture& picture, const std::string& name, const Raster& rows,
                const std::vector<uint8_t>* plainBmp) {
    // An object the picture already has is used again and its bitmap replaced; only a picture
    // without one gets a new object.
    if (picture.object == nullptr) picture.object = CreatePixwell();
    if (picture.object == nullptr) fileError(name, "out of memory creating the image object");
    picture.name = name;
    bool handOver = true;
    if (plainBmp != nullptr) {
        const int32_t loaded = SetBitmapImage(picture.object, plainBmp->data(),
                                              static_cast<int32_t>(plainBmp->size()));
        // The tool has checked the headers as the library does, so a refusal
        // here is the planes that could not be had.
        if (loaded == 1) {
            fileError(name, "out of memory loading the picture (the library's reader could not "
                            "obtain its planes)");
        }
        if (loaded != 0) fileError(name, "the library's reader returned " + std::to_string(loaded));
        // The library's reading is kept only for rows that are stored top-down and that it reads
        // the same way; a bottom-up file is set a second time below.
        handOver = !rows.topDown || !rows.sameAsLoader;
    }
    if (handOver) {
        const int32_t stride = static_cast<int32_t>(rows.stride);
        // For bottom-up rows the top row lies last in memory, so a negative stride walks back from
        // it: with 3 rows of 8 bytes the rows start at 16, 8 and 0.
        SetBitmap(picture.object, rows.width, rows.height, rows.topDown ? stride : -stride,
                  rows.channels, rows.lineFromTop(0));
    }
    picture.channels = rows.channels;
    picture.resolution = rows.resolution;
    picture.iccProfile = rows.iccProfile;
    // SetBitmap's result is not used; a size that differs from the raster's is how a failed load
    // shows.
    const PictureSize size = sizeOf(picture);
    if (size.width != rows.width || size.height != rows.height) {
        fileError(name, "out of memory loading the picture");
    }
}

bool isPlainBmp(const std::vector<uint8_t>& file) {
    // Bytes 30 to 33 of a BMP hold its compression field, and 0 there means uncompressed. The
    // length test has to come first, or a truncated file would be read past its end.
    return detectFormat(file.data(), file.size()) == FileFormat::Bmp && file.size() >= 34 &&
           file[30] == 0 && file[31] == 0 && file[32] == 0 && file[33] == 0;
}

void loadPicture(Picture& picture, const std::string& name, const std::vector<uint8_t>& file) {
    const std::vector<Raster> pages = decodeFile(name, file);
    // Refused before any object is created: a file of several pages belongs to loadPages.
    if (pages.size() != 1) {
        fileError(name, std::to_string(pages.size()) + " pages; this command takes one picture");
    }
    loadRaster(picture, name, pages[0], isPlainBmp(file) ? &file : nullptr);
}

void loadPictureFile(Picture& picture, const std::string& path) {
    loadPicture(picture, path, readWholeFile(path));
}

std::vector<Picture> loadPages(const std::string& path) {
    const std::vector<uint8_t> file = readWholeFile(path);
    const std::vector<Raster> rasters = decodeFile(path, file);
    // All pages are created at once and filled in place, so no Picture has to move after its
    // library object exists.
    std::vector<Picture> pages(rasters.size());
    for (size_t index = 0; index < rasters.size(); ++index) {
        loadRaster(pages[index], path, rasters[index], isPlainBmp(file) ? &file : nullptr);
    }
    return pages;
}

std::vector<Raster> loadRasters(const std::string& path) {
    return decodeFile(path, readWholeFile(path));
}

// rowsOfPicture fills only the pixels and their layout; resolution and profile live in the Picture
// and are added here, or the encoder would not see them.
Raster rasterOfPicture(const Picture& picture) {
    Raster rows = rowsOfPicture(picture);
    rows.resolution = picture.resolution;
    rows.iccProfile = picture.iccProfile;
    return rows;
}

void writeRasters(const std::string& path, const std::vector<Raster>& pages, FileFormat format,
                  bool force) {
    // The encoding finishes before the write is called, so a picture that cannot be encoded never
    // touches the output path.
    writeFileAtomically(path, encodeFile(path, format, pages), force);
}

std::vector<uint8_t> encodePages(const std::string& name, const std::vector<Picture>& pages,
                                 FileFormat format) {
    if (format == FileFormat::Bmp && pages.size() == 1) {
        // The library's own writer, with the source's exact resolution.
        return encodePicture(pages[0]);
    }
    std::vector<Raster> rasters;
    for (const Picture& picture : pages) {
        const PictureSize size = sizeOf(picture);
        // An empty page stops the whole file rather than being left out, which would shift the
        // pages after it.
        if (size.width <= 0 || size.height <= 0) {
            fileError(picture.name, "no picture left to write (its size is 0)");
        }
        rasters.push_back(rasterOfPicture(picture));
    }
    return encodeFile(name, format, rasters);
}

void writePages(const std::string& path, const std::vector<Picture>& pages, FileFormat format,
                bool force) {
    writeFileAtomically(path, encodePages(path, pages, format), force);
}

void writePicture(const Picture& picture, const std::string& path, FileFormat format, bool force) {
    // encodePicture makes its own size check, so the test below serves only the other formats.
    if (format == FileFormat::Bmp) {
        writeFileAtomically(path, encodePicture(picture), force);
        return;
    }
    const PictureSize size = sizeOf(picture);
    if (size.width <= 0 || size.height <= 0) {
        fileError(picture.name, "no picture left to write (its size is 0)");
    }
    writeRasters(path, {rasterOfPicture(picture)}, format, force);
}

std::vector<uint8_t> encodePicture(const Picture& picture) {
    const PictureSize size = sizeOf(picture);
    if (size.width <= 0 || size.height <= 0) {
        fileError(picture.name, "no picture left to write (its size is 0)");
    }
    // The size query leaves the capacity at 0 also when the file would be
    // too long or the writer's buffer cannot grow.
    uint32_t capacity = 0;
    // Held over both calls, the size query and the writing, so that another thread taking the same
    // lock cannot come between them.
    const std::lock_guard<std::mutex> lock(bitmapImageLock());
    GetBitmapImage(picture.object, &capacity, nullptr);
    std::vector<uint8_t> file(capacity);
    // A capacity of 0 skips the second call and ends in the error below, as does a length beyond
    // the buffer; the resize can therefore only shorten the file.
    const int32_t length =
        capacity == 0 ? 0 : GetBitmapImage(picture.object, &capacity, file.data());
    if (length <= 0 || static_cast<uint32_t>(length) > file.size()) {
        fileError(picture.name,
                  "the library could not write the picture (too large, or out of memory)");
    }
    file.resize(static_cast<size_t>(length));
    exchangeRedAndBlue(file);
    // Without a known resolution the values the library wrote into the header stay as they are.
    if (picture.resolution.known()) {
        setBmpPelsPerMetre(file, pelsPerMetreX(picture.resolution),
                           pelsPerMetreY(picture.resolution));
    }
    return file;
}

StoredRows rowsOfPicture(const Picture& picture) {
    StoredRows rows;
    const PictureSize size = sizeOf(picture);
    rows.width = size.width;
    rows.height = size.height;
    rows.channels = picture.channels;
    rows.topDown = true;
    rows.bitsPerPixel = 8 * picture.channels;
    // Padded to four bytes, computed in 64 bits so that a wide picture does not overflow: 5 pixels
    // of 3 channels give 15, then 16. The buffer is zeroed, so padding that is not written stays
    // 0.
    rows.stride = paddedRowLength(int64_t{size.width} * picture.channels);
    rows.bytes.assign(static_cast<size_t>(rows.stride * rows.height), 0);
    // Byte 0 of a pixel comes from the last plane: blue for a color picture.
    GetBitmap(picture.object, nullptr, nullptr, static_cast<int32_t>(rows.stride), picture.channels,
              rows.bytes.data());
    return rows;
}

void releaseHostBlock(uint8_t* block) {
#ifdef _WIN32
    // The block must go back to the allocator it came from: the global heap on Windows, malloc
    // elsewhere. free accepts null by itself.
    if (block != nullptr) GlobalFree(block);
#else
    std::free(block);
#endif
}

namespace {

// Sole owner of a block from the library. Copying is deleted because two owners would free it
// twice; the functions below can still return one, since C++17 builds the returned temporary
// directly in the caller.
struct HostBlock {
    explicit HostBlock(uint8_t* block) : bytes(block) {}
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;
    ~HostBlock() { releaseHostBlock(bytes); }
    uint8_t* bytes;
};

void checkConvertible(const std::string& name, const StoredRows& rows) {
    if (rows.width < 1 || rows.height < 1) fileError(name, "no picture to convert (its size is 0)");
    // The conversions pass the stride on as int32_t, so this has to run before their casts.
    if (rows.stride > INT32_MAX) fileError(name, "picture too wide to convert");
}

// The library's gray rows of 3-byte rows, each padded to four bytes.
HostBlock grayBlock(const std::string& name, const StoredRows& rows) {
    uint8_t* gray = ConvertBmp24bpp_to_8bpp(rows.width, rows.height,
                                            static_cast<int32_t>(rows.stride), 3, rows.bytes.data());
    if (gray == nullptr) fileError(name, "the gray conversion failed (out of memory)");
    return HostBlock{gray};
}

// The library's 1-bit rows of gray or 3-byte rows, each padded to four bytes;
// gray rows are the diffusion's accumulator and change.
HostBlock bilevelBlock(const std::string& name, StoredRows& rows,
                       const BilevelSettings& settings = {}) {
    // The cast relies on checkConvertible having been called by the converter. The rows are not
    // const because they may be changed, so a caller should not use gray rows again afterwards.
    const int32_t stride = static_cast<int32_t>(rows.stride);
    uint8_t* bits = bilevelRows(settings, rows.width, rows.height, stride,
                                rows.channels == 1 ? 1 : 3, rows.bytes.data());
    if (bits == nullptr) fileError(name, "the 1-bit conversion failed (out of memory)");
    return HostBlock{bits};
}

}  // namespace

std::vector<uint8_t> convertToGrayBmp(const std::string& name, const StoredRows& rows,
                                      int32_t pelsPerMeter) {
    checkConvertible(name, rows);
    // Gray rows are composed directly with their own stride; converted ones have the library's,
    // the width padded to four bytes.
    if (rows.channels == 1) {
        return composeIndexedBmp(rows.width, rows.height, rows.topDown, 8, rows.bytes.data(),
                                 rows.stride, pelsPerMeter);
    }
    const HostBlock gray = grayBlock(name, rows);
    return composeIndexedBmp(rows.width, rows.height, rows.topDown, 8, gray.bytes,
                             paddedRowLength(rows.width), pelsPerMeter);
}

std::vector<uint8_t> convertToBilevelBmp(const std::string& name, StoredRows& rows,
                                         int32_t pelsPerMeter) {
    checkConvertible(name, rows);
    // The library's own 1-bit conversion, as its name says.
    const HostBlock bits = bilevelBlock(name, rows, BilevelSettings{kDiffusion});
    // Eight pixels share a byte: 33 pixels need (33 + 7) / 8 = 5 bytes, padded to 8.
    return composeIndexedBmp(rows.width, rows.height, rows.topDown, 1, bits.bytes,
                             paddedRowLength((int64_t{rows.width} + 7) / 8), pelsPerMeter);
}

int32_t pelsPerMeterOf(const Picture& picture) {
    // The picture's own resolution comes first, the library's dpi is the fallback. Only the
    // horizontal value is returned, so differing axes are not kept.
    if (picture.resolution.known()) return pelsPerMetreX(picture.resolution);
    int32_t dpiX = 0;
    int32_t dpiY = 0;
    GetBitmapInfoDpi(picture.object, &dpiX, &dpiY);
    return pelsPerMeterFromDpi(dpiX);
}

Raster convertToGray(const std::string& name, const Raster& rows) {
    checkConvertible(name, rows);
    Raster gray;
    allocateRaster(gray, rows.width, rows.height, 1);
    gray.topDown = rows.topDown;
    gray.resolution = rows.resolution;
    if (rows.channels == 1) {
        // Takes the bytes with their padding, so the source's stride must equal the one
        // allocateRaster set. The profile is not carried over.
        gray.bytes = rows.bytes;
        return gray;
    }
    const HostBlock block = grayBlock(name, rows);
    // The length is that of the allocated raster, which must have the same padded rows as the
    // library's block.
    std::memcpy(gray.bytes.data(), block.bytes, gray.bytes.size());
    return gray;
}

Raster convertToBilevel(const std::string& name, Raster& rows, const BilevelSettings& settings) {
    checkConvertible(name, rows);
    const HostBlock bits = bilevelBlock(name, rows, settings);
    Raster bilevel;
    bilevel.width = rows.width;
    bilevel.height = rows.height;
    bilevel.channels = 1;
    bilevel.bitsPerPixel = 1;
    bilevel.topDown = rows.topDown;
    bilevel.resolution = rows.resolution;
    bilevel.stride = paddedRowLength((int64_t{rows.width} + 7) / 8);
    // Copies the rows out, since the block is freed when this function returns: 10 x 20 pixels are
    // 20 rows of 4 bytes, 80 in all.
    bilevel.bytes.assign(bits.bytes, bits.bytes + bilevel.stride * rows.height);
    return bilevel;
}

}  // namespace pixwell_cli
