#include "picture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

#include "file_io.h"
#include "library_locks.h"
#include "options.h"

namespace pixwell_cli {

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
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

void loadPicture(Picture& picture, const std::string& name, const std::vector<uint8_t>& file) {
    const BmpHeaders headers = readBmpHeaders(name, file);
    StoredRows rows = decodeStoredRows(name, headers, file);
    if (picture.object == nullptr) picture.object = CreatePixwell();
    if (picture.object == nullptr) fileError(name, "out of memory creating the image object");
    picture.name = name;
    const int32_t loaded =
        SetBitmapImage(picture.object, file.data(), static_cast<int32_t>(file.size()));
    if (loaded == 1) fileError(name, "unreadable BMP file (the library's reader refused it)");
    if (loaded == 2) fileError(name, "compressed BMP file; only uncompressed files are supported");
    if (loaded != 0) fileError(name, "the library's reader returned " + std::to_string(loaded));
    // The reader takes rows in stored order and leaves the palette aside;
    // the resolution it read stays when the rows are handed over again.
    if (!rows.topDown || !rows.sameAsLoader) {
        const int32_t stride = static_cast<int32_t>(rows.stride);
        const uint8_t* topRow = rows.topDown ? rows.row(0) : rows.row(rows.height - 1);
        SetBitmap(picture.object, rows.width, rows.height, rows.topDown ? stride : -stride,
                  rows.channels, topRow);
    }
    picture.channels = rows.channels;
    const PictureSize size = sizeOf(picture);
    if (size.width != rows.width || size.height != rows.height) {
        fileError(name, "out of memory loading the picture");
    }
}

void loadPictureFile(Picture& picture, const std::string& path) {
    loadPicture(picture, path, readWholeFile(path));
}

std::vector<uint8_t> encodePicture(const Picture& picture) {
    const PictureSize size = sizeOf(picture);
    if (size.width <= 0 || size.height <= 0) {
        fileError(picture.name, "no picture left to write (its size is 0)");
    }
    // The size query leaves the capacity at 0 also when the file would be
    // too long or the writer's buffer cannot grow.
    uint32_t capacity = 0;
    const std::lock_guard<std::mutex> lock(bitmapImageLock());
    GetBitmapImage(picture.object, &capacity, nullptr);
    std::vector<uint8_t> file(capacity);
    const int32_t length =
        capacity == 0 ? 0 : GetBitmapImage(picture.object, &capacity, file.data());
    if (length <= 0 || static_cast<uint32_t>(length) > file.size()) {
        fileError(picture.name,
                  "the library could not write the picture (too large, or out of memory)");
    }
    file.resize(static_cast<size_t>(length));
    exchangeRedAndBlue(file);
    return file;
}

StoredRows rowsOfPicture(const Picture& picture) {
    StoredRows rows;
    const PictureSize size = sizeOf(picture);
    rows.width = size.width;
    rows.height = size.height;
    rows.channels = picture.channels;
    rows.topDown = true;
    rows.stride = paddedRowLength(int64_t{size.width} * picture.channels);
    rows.bytes.assign(static_cast<size_t>(rows.stride * rows.height), 0);
    // Byte 0 of a pixel comes from the last plane: blue for a colour picture.
    GetBitmap(picture.object, nullptr, nullptr, static_cast<int32_t>(rows.stride), picture.channels,
              rows.bytes.data());
    return rows;
}

void releaseHostBlock(uint8_t* block) {
#ifdef _WIN32
    if (block != nullptr) GlobalFree(block);
#else
    std::free(block);
#endif
}

namespace {

struct HostBlock {
    uint8_t* bytes;
    ~HostBlock() { releaseHostBlock(bytes); }
};

void checkConvertible(const std::string& name, const StoredRows& rows) {
    if (rows.width < 1 || rows.height < 1) fileError(name, "no picture to convert (its size is 0)");
    if (rows.stride > INT32_MAX) fileError(name, "picture too wide to convert");
}

}  // namespace

std::vector<uint8_t> convertToGrayBmp(const std::string& name, const StoredRows& rows,
                                      int32_t pelsPerMeter) {
    checkConvertible(name, rows);
    if (rows.channels == 1) {
        return composeIndexedBmp(rows.width, rows.height, rows.topDown, 8, rows.bytes.data(),
                                 rows.stride, pelsPerMeter);
    }
    const HostBlock gray{ConvertBmp24bpp_to_8bpp(
        rows.width, rows.height, static_cast<int32_t>(rows.stride), 3, rows.bytes.data())};
    if (gray.bytes == nullptr) fileError(name, "the gray conversion failed (out of memory)");
    return composeIndexedBmp(rows.width, rows.height, rows.topDown, 8, gray.bytes,
                             paddedRowLength(rows.width), pelsPerMeter);
}

std::vector<uint8_t> convertToBilevelBmp(const std::string& name, StoredRows& rows,
                                         int32_t pelsPerMeter) {
    checkConvertible(name, rows);
    const int32_t stride = static_cast<int32_t>(rows.stride);
    const HostBlock bits{
        rows.channels == 1
            ? ConvertBmp8bpp_to_1bpp(rows.width, rows.height, stride, 1, rows.bytes.data())
            : ConvertBmp24bpp_to_1bpp(rows.width, rows.height, stride, 3, rows.bytes.data())};
    if (bits.bytes == nullptr) fileError(name, "the 1-bit conversion failed (out of memory)");
    return composeIndexedBmp(rows.width, rows.height, rows.topDown, 1, bits.bytes,
                             paddedRowLength((int64_t{rows.width} + 7) / 8), pelsPerMeter);
}

int32_t pelsPerMeterOf(const Picture& picture) {
    int32_t dpiX = 0;
    int32_t dpiY = 0;
    GetBitmapInfoDpi(picture.object, &dpiX, &dpiY);
    return pelsPerMeterFromDpi(dpiX);
}

}  // namespace pixwell_cli
