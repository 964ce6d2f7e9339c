// Writing the picture as a top-down BMP file into the caller's buffer. The
// planes are first packed into the process-wide PixelScratch (as the raw-row
// store does, rows without padding), then laid out as 8-bit gray or 24-bit
// rows.
#include <cstring>

#include "image/bmp.h"
#include "image/bmp_format.h"
#include "image/kernels.h"
#include "image/pixel_scratch.h"

namespace pixwell {
namespace {

struct FileLayout {
    uint32_t bytesPerPixel;  // 1 or 3
    uint32_t pixelOffset;
    uint64_t rowLength;
    uint64_t paddedRowLength;
    uint64_t imageSize;
    uint64_t total;
};

FileLayout layoutFor(const Pixwell& image) {
    FileLayout layout{};
    const bool gray = image.channelCount == 1;
    layout.bytesPerPixel = gray ? 1 : 3;
    layout.pixelOffset = gray ? kHeadersSize + kGrayPaletteSize : kHeadersSize;
    layout.rowLength = static_cast<uint64_t>(layout.bytesPerPixel) * image.width;
    layout.paddedRowLength = roundUpTo4(layout.rowLength);
    layout.imageSize = layout.paddedRowLength * static_cast<uint64_t>(image.height);
    layout.total = layout.pixelOffset + layout.imageSize;
    return layout;
}

void writeHeaders(const FileLayout& layout, const Pixwell& image, int32_t pelsPerMetre,
                  uint8_t* file) {
    writeU16(file + kOffType, kBmpSignature);
    writeU32(file + kOffFileSize, static_cast<uint32_t>(layout.total));
    writeU32(file + kOffPixelOffset, layout.pixelOffset);
    writeU32(file + kOffInfoSize, kInfoHeaderSize);
    writeU32(file + kOffWidth, static_cast<uint32_t>(image.width));
    // Negative height: the rows are stored top row first.
    writeU32(file + kOffHeight, 0u - static_cast<uint32_t>(image.height));
    writeU16(file + kOffPlanes, 1);
    writeU16(file + kOffBitCount, static_cast<uint16_t>(layout.bytesPerPixel * 8));
    writeU32(file + kOffImageSize, static_cast<uint32_t>(layout.imageSize));
    // Both resolutions come from dpiX.
    writeU32(file + kOffXPelsPerMeter, static_cast<uint32_t>(pelsPerMetre));
    writeU32(file + kOffYPelsPerMeter, static_cast<uint32_t>(pelsPerMetre));
    writeU32(file + kOffColorsUsed, layout.bytesPerPixel == 1 ? 256 : 0);
}

void writeGrayPalette(uint8_t* file) {
    uint8_t* entry = file + kHeadersSize;
    for (uint32_t level = 0; level < 256; ++level, entry += 4) {
        entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(level);
    }
}

void writeGrayRows(const FileLayout& layout, int32_t height, const uint8_t* packed,
                   uint8_t* rows) {
    if (layout.rowLength == layout.paddedRowLength) {
        std::memcpy(rows, packed, static_cast<size_t>(layout.imageSize));
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(rows + y * layout.paddedRowLength, packed + y * layout.rowLength,
                    static_cast<size_t>(layout.rowLength));
    }
}

// Packed pixels of three bytes are stored reversed, which puts plane 0
// first. Packed pixels of two bytes (plane 1, plane 0) become plane 0,
// plane 1 and a zero byte; the zero is already there.
template <int channels>
void writeColorRows(const FileLayout& layout, int32_t width, int32_t height,
                    const uint8_t* packed, uint8_t* rows) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = packed + static_cast<uint64_t>(y) * width * channels;
        uint8_t* target = rows + y * layout.paddedRowLength;
        for (int32_t x = 0; x < width; ++x, source += channels, target += 3) {
            for (int k = 0; k < channels; ++k) {
                target[k] = source[channels - 1 - k];
            }
        }
    }
}

using PixelByteReverser = void (*)(const uint8_t*, int32_t, uint8_t*);

PixelByteReverser choosePixelByteReverser() {
    return imageKernels().reversePixelBytes3;
}

// Three channels, the common case: each row's pixels with their first and
// third bytes exchanged.
void writeThreeChannelRows(const FileLayout& layout, int32_t width, int32_t height,
                           const uint8_t* packed, uint8_t* rows) {
    const PixelByteReverser reverseRow = choosePixelByteReverser();
    for (int32_t y = 0; y < height; ++y) {
        reverseRow(packed + static_cast<uint64_t>(y) * width * 3, width,
                   rows + y * layout.paddedRowLength);
    }
}

// The file is zeroed over the whole stated capacity. With one or three
// channels every pixel byte, header field and palette entry that is written
// would overwrite its 0, so only the rest is cleared: the header fields that
// stay 0, the palette's reserved bytes, each row's padding and whatever
// follows the file.
void clearUnwrittenBytes(const FileLayout& layout, int32_t height, uint32_t capacity,
                         uint8_t* file) {
    std::memset(file, 0, layout.pixelOffset);
    const uint64_t padding = layout.paddedRowLength - layout.rowLength;
    if (padding != 0) {
        uint8_t* rows = file + layout.pixelOffset;
        for (int32_t y = 0; y < height; ++y) {
            std::memset(rows + y * layout.paddedRowLength + layout.rowLength, 0,
                        static_cast<size_t>(padding));
        }
    }
    std::memset(file + layout.total, 0, static_cast<size_t>(capacity - layout.total));
}

}  // namespace

int32_t getBitmapImage(Pixwell& image, uint32_t* bmpBufferSize, uint8_t* bmpBuffer) {
    const int64_t need =
        static_cast<int64_t>(image.width) * image.channelCount * image.height;
    if (!reservePixelScratch(need)) {
        return 0;  // nothing written, nothing changed
    }
    if (image.resolutionScale < 1.0f) {
        image.resolutionScale = 1.0f;
    }
    const int32_t pelsPerMetre = pelsPerMetreFor(image.dpiX, image.resolutionScale);
    // No channels (a 1- or 4-bit file) is treated like an empty picture.
    if (image.width == 0 || image.height == 0 || image.channelCount == 0) {
        return 0;
    }
    const FileLayout layout = layoutFor(image);
    if (layout.total > INT32_MAX) {
        return 0;  // the length has no int32 result
    }
    if (*bmpBufferSize < layout.total) {
        *bmpBufferSize = static_cast<uint32_t>(layout.total);
        return 0;
    }
    // Packed only now: a size query needs the buffer to be had, not filled.
    uint8_t* packed = pixelScratch().block;
    storePackedRows(image, static_cast<int64_t>(image.width) * image.channelCount, packed);
    if (image.channelCount == 2) {
        // Two channels leave the third byte of every pixel to the clearing.
        std::memset(bmpBuffer, 0, *bmpBufferSize);
    } else {
        clearUnwrittenBytes(layout, image.height, *bmpBufferSize, bmpBuffer);
    }
    uint8_t* rows = bmpBuffer + layout.pixelOffset;
    switch (image.channelCount) {
        case 1: writeGrayRows(layout, image.height, packed, rows); break;
        case 2: writeColorRows<2>(layout, image.width, image.height, packed, rows); break;
        default: writeThreeChannelRows(layout, image.width, image.height, packed, rows); break;
    }
    writeHeaders(layout, image, pelsPerMetre, bmpBuffer);
    if (layout.bytesPerPixel == 1) {
        writeGrayPalette(bmpBuffer);
    }
    return static_cast<int32_t>(layout.total);
}

}  // namespace pixwell
