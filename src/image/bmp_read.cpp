// Loading a BMP file held in memory. The caller's bytes are only read, and
// never past bmpSize: every length taken from the headers is checked in 64
// bits against the file before it is used. The rows are read straight from
// the caller's buffer; the only memory the load needs is the planes, and
// those are obtained before anything in the object changes.
#include <cstdlib>

#include "common/numeric.h"
#include "image/bmp.h"
#include "image/bmp_format.h"
#include "image/raw_rows.h"

namespace pixwell {
namespace {

// What the loader hands on to the raw-row loading, once the file is known
// to hold it.
struct BmpRows {
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t bytesPerPixel;
    uint32_t pixelOffset;
    int32_t dpiX;
    int32_t dpiY;
};

int32_t checkFile(const uint8_t* data, int32_t size, BmpRows& rows) {
    if (size <= static_cast<int32_t>(kFileHeaderSize)) {
        return kBmpUnreadable;
    }
    if (readU16(data + kOffType) != kBmpSignature) {
        return kBmpUnreadable;
    }
    const uint32_t fileSize = static_cast<uint32_t>(size);
    const uint32_t pixelOffset = readU32(data + kOffPixelOffset);
    // The info block must hold a whole info header: the fields read below
    // lie within its first 40 bytes.
    if (pixelOffset < kHeadersSize || fileSize < pixelOffset) {
        return kBmpUnreadable;
    }
    const int32_t signedWidth = readI32(data + kOffWidth);
    const int32_t signedHeight = readI32(data + kOffHeight);
    if (signedWidth == INT32_MIN || signedHeight == INT32_MIN) {
        return kBmpUnreadable;  // no positive 32-bit size
    }
    const uint64_t width = static_cast<uint64_t>(std::abs(signedWidth));
    const uint64_t height = static_cast<uint64_t>(std::abs(signedHeight));
    const uint64_t bitCount = readU16(data + kOffBitCount);

    // Pixel block length: stated, or |height| rows of the bit-exact row
    // length padded to 4 bytes. Below 2^48 x 2^31, so it fits in 64 bits
    // only after the row length has been bounded.
    uint64_t blockLength = readU32(data + kOffImageSize);
    if (blockLength == 0) {
        const uint64_t rowLength = roundUpTo4((bitCount * width + 7) / 8);
        if (rowLength > UINT32_MAX) {
            return kBmpUnreadable;
        }
        blockLength = height * rowLength;  // < 2^32 x 2^31
        if (blockLength > UINT32_MAX) {
            return kBmpUnreadable;
        }
    }
    if (fileSize < pixelOffset + blockLength) {
        return kBmpUnreadable;
    }
    // Compression is tested after the lengths: a short compressed file is
    // simply unreadable.
    if (readU32(data + kOffCompression) != 0) {
        return kBmpCompressed;
    }

    const uint64_t bytesPerPixel = bitCount / 8;
    const uint64_t rowBytes = width * bytesPerPixel;
    const uint64_t stride = roundUpTo4(rowBytes);
    if (stride > INT32_MAX) {
        return kBmpUnreadable;
    }
    // The rows actually read may pass a stated block length that is too
    // small: all but the last take a full stride, the last only its pixels.
    const uint64_t rowsSpan = height == 0 ? 0 : (height - 1) * stride + rowBytes;
    if (fileSize - pixelOffset < rowsSpan) {
        return kBmpUnreadable;
    }
    // A file with no whole byte per pixel loads no channel, yet its planes
    // are sized for width x height. Its rows, at one bit per pixel at least,
    // must still lie in the file: otherwise a few header bytes (a bit count
    // of 0, or a tiny stated block) could claim gigabytes of planes.
    if (bytesPerPixel == 0 && height > 0) {
        const uint64_t rowBits = bitCount == 0 ? 1 : bitCount;
        const uint64_t packedRow = (rowBits * width + 7) / 8;
        const uint64_t bitRowsSpan = (height - 1) * roundUpTo4(packedRow) + packedRow;
        if (fileSize - pixelOffset < bitRowsSpan) {
            return kBmpUnreadable;
        }
    }
    if (width * height > INT32_MAX) {
        return kBmpUnreadable;  // planes past the 32-bit pixel count
    }
    rows.width = static_cast<int32_t>(width);
    rows.height = static_cast<int32_t>(height);
    rows.stride = static_cast<int32_t>(stride);
    rows.bytesPerPixel = static_cast<int32_t>(bytesPerPixel);
    rows.pixelOffset = pixelOffset;
    rows.dpiX = truncToInt32(static_cast<double>(readI32(data + kOffXPelsPerMeter)) * 0.0254);
    rows.dpiY = truncToInt32(static_cast<double>(readI32(data + kOffYPelsPerMeter)) * 0.0254);
    return kBmpLoaded;
}

// Gives the object planes for the file's picture unless the planes it has
// fit it already, so that the row loading that follows cannot fail. False
// leaves the object as it was.
bool preparePlanes(Pixwell& image, const BmpRows& rows, int32_t sampleSize) {
    const int32_t count = rows.width * rows.height;
    if (count == 0 || picturePlanesFit(image, planeBytes(count, sampleSize))) {
        return true;
    }
    PlaneSet newPlanes;
    if (!obtainPlanes(image, planeBytes(count, sampleSize), newPlanes)) {
        return false;
    }
    installPicture(image, newPlanes, rows.width, rows.height, count, sampleSize);
    return true;
}

}  // namespace

int32_t setBitmapImageInForm(Pixwell& image, const uint8_t* bmpData, int32_t bmpSize,
                             int32_t sampleSize) {
    BmpRows rows{};
    const int32_t checked = checkFile(bmpData, bmpSize, rows);
    if (checked != kBmpLoaded) {
        return checked;
    }
    if (!preparePlanes(image, rows, sampleSize)) {
        return kBmpUnreadable;
    }
    // The planes fit now, in the same form, so the row loading keeps them.
    loadRows(image, rows.width, rows.height, rows.stride, rows.bytesPerPixel,
             bmpData + rows.pixelOffset, sampleSize);
    image.dpiX = rows.dpiX;
    image.dpiY = rows.dpiY;
    return kBmpLoaded;
}

int32_t setBitmapImage(Pixwell& image, const uint8_t* bmpData, int32_t bmpSize) {
    return setBitmapImageInForm(image, bmpData, bmpSize, loadedSampleSize());
}

}  // namespace pixwell
