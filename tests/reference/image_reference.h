// An independent, deliberately plain model of the image object and its BMP
// files, used by the randomised comparisons. It follows the documented
// behaviour step by step, byte by byte, with no shared code from the
// library: every length is a 64-bit integer and every check is written out.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "reference/little_endian.h"

namespace reference {

// Keeps a picture as up to three planes of 32-bit values, one element per pixel at y * width + x,
// and models loading it from raw rows or a BMP file and writing it back in either form. Both
// loaders end in loadRows, which sets the size, the planes and the channel count; the BMP loader
// then adds the dpi fields. The two writers read those same fields, and getBitmapImage also raises
// a resolutionScale below 1 in the object itself.
struct Image {
    int32_t channelCount = 3;
    std::vector<int32_t> planes[3];
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelCount = 0;
    int32_t dpiX = 0;
    int32_t dpiY = 0;
    float resolutionScale = 1.0f;
};

// The channel count, the dpi fields and resolutionScale keep their values.
inline void makeEmpty(Image& image) {
    for (auto& plane : image.planes) plane.clear();
    image.width = 0;
    image.height = 0;
    image.pixelCount = 0;
}

// Loading raw rows; bytesPerPixel 0 is the BMP loader's "no channel".
inline void loadRows(Image& image, int32_t width, int32_t height, int64_t stride,
                     int32_t bytesPerPixel, const uint8_t* pixels) {
    image.resolutionScale = 1.0f;
    int64_t count = int64_t(width) * int64_t(height);
    // Both signs are tested because two negative sides give a positive product. The product is
    // taken in 64 bits: 46341 x 46341 is 2147488281 and is refused, where a 32-bit product would
    // overflow.
    if (width < 0 || height < 0 || bytesPerPixel < 0 || count > 2147483647) {
        makeEmpty(image);
        return;
    }
    // Planes are zeroed only when the pixel count changes. A 6 x 4 picture loaded over a 4 x 6 one
    // keeps its planes, so a channel the new picture lacks still holds the old values.
    if (count != image.pixelCount) {
        for (auto& plane : image.planes) plane.assign(size_t(count), 0);
    }
    image.pixelCount = int32_t(count);
    image.width = width;
    image.height = height;
    image.channelCount = bytesPerPixel < 3 ? bytesPerPixel : 3;
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t* pixel = pixels + y * stride + x * bytesPerPixel;
            // Bytes go in reverse: of a 3-byte pixel, byte 2 lands in plane 0 and byte 0 in plane
            // 2. With 4 bytes the last is skipped, and with none the pixel is not read.
            for (int k = 0; k < image.channelCount; ++k) {
                image.planes[k][size_t(y * width + x)] = pixel[image.channelCount - 1 - k];
            }
        }
    }
}

inline int32_t setBitmap(Image& image, int32_t width, int32_t height, int32_t stride,
                         int32_t bytesPerPixel, const uint8_t* pixels) {
    if (bytesPerPixel < 1) {
        image.resolutionScale = 1.0f;
        makeEmpty(image);
        return 0;
    }
    loadRows(image, width, height, stride, bytesPerPixel, pixels);
    return 0;
}

inline int32_t getBitmap(const Image& image, int32_t* widthOut, int32_t* heightOut,
                         int32_t stride, uint8_t* pixels) {
    if (widthOut) *widthOut = image.width;
    if (heightOut) *heightOut = image.height;
    if (!pixels) return 0;
    for (int64_t y = 0; y < image.height; ++y) {
        for (int64_t x = 0; x < image.width; ++x) {
            for (int k = 0; k < image.channelCount; ++k) {
                int32_t value = image.planes[image.channelCount - 1 - k][size_t(y * image.width + x)];
                pixels[y * stride + x * image.channelCount + k] = uint8_t(uint32_t(value) & 0xFF);
            }
        }
    }
    return 0;
}

inline int32_t toInt32(double value) {
    if (std::isnan(value) || value <= -2147483649.0 || value >= 2147483648.0) return INT32_MIN;
    return int32_t(value);
}

inline int32_t setBitmapImage(Image& image, const uint8_t* file, int32_t size) {
    if (size <= 14) return 1;
    if (file[0] != 0x42 || file[1] != 0x4D) return 1;
    int64_t offBits = u32(file + 10);
    // Passing this means at least 54 bytes are present, so the header fields read below, the last
    // ending at byte 45, lie inside the file.
    if (offBits < 54 || int64_t(size) < offBits) return 1;
    int64_t signedWidth = s32(file + 18), signedHeight = s32(file + 22);
    if (signedWidth == INT32_MIN || signedHeight == INT32_MIN) return 1;
    int64_t w = signedWidth < 0 ? -signedWidth : signedWidth;
    int64_t h = signedHeight < 0 ? -signedHeight : signedHeight;
    int64_t bitCount = u16(file + 28);
    int64_t length = u32(file + 34);
    if (length == 0) {
        int64_t rowLength = (bitCount * w + 7) / 8;
        rowLength = (rowLength + 3) / 4 * 4;
        // Refusing here keeps the next product inside 64 bits, since h is below 2^31 and the row
        // length then below 2^32.
        if (rowLength > 0xFFFFFFFFll) return 1;
        length = h * rowLength;
        if (length > 0xFFFFFFFFll) return 1;
    }
    if (int64_t(size) < offBits + length) return 1;
    if (u32(file + 30) != 0) return 2;
    int64_t b = bitCount / 8;
    int64_t stride = (w * b + 3) / 4 * 4;
    if (stride > 2147483647) return 1;
    // The last row needs no padding: 5 x 2 pixels of 24 bits at offset 54 need 54 + 16 + 15 = 85
    // bytes.
    if (h > 0 && offBits + (h - 1) * stride + w * b > int64_t(size)) return 1;
    if (b == 0 && h > 0) {
        // No channel is loaded, but the rows (one bit a pixel at least) must be there.
        int64_t packed = ((bitCount == 0 ? 1 : bitCount) * w + 7) / 8;
        if (offBits + (h - 1) * ((packed + 3) / 4 * 4) + packed > int64_t(size)) return 1;
    }
    // Tested before loadRows, which would empty the image; here a refusal leaves the old picture
    // in place.
    if (w * h > 2147483647) return 1;
    loadRows(image, int32_t(w), int32_t(h), stride, int32_t(b), file + offBits);
    image.dpiX = toInt32(double(s32(file + 38)) * 0.0254);
    image.dpiY = toInt32(double(s32(file + 42)) * 0.0254);
    return 0;
}

inline int32_t pelsPerMetre(int32_t dpiX, float scale) {
    float d = float(dpiX) * scale;
    // Half is added and the cast truncates, which rounds: 96 dpi at scale 1 becomes 96, then 96 /
    // 0.0254 = 3779.5 gives 3779.
    d = d + 0.5f;
    if (std::isnan(d) || d <= -1.0f || d >= 4294967296.0f) return 0;
    double pels = double(uint32_t(d)) / 0.0254;
    if (pels >= 2147483648.0) return 0;
    return int32_t(pels);
}

// The writer. `buffer` holds the caller's stated capacity; the result is
// the returned length, and `capacity` is updated as the writer would.
inline int32_t getBitmapImage(Image& image, uint32_t& capacity, std::vector<uint8_t>& buffer) {
    if (image.resolutionScale < 1.0f) image.resolutionScale = 1.0f;
    int32_t ppm = pelsPerMetre(image.dpiX, image.resolutionScale);
    if (image.width == 0 || image.height == 0 || image.channelCount == 0) return 0;
    int64_t bytes = image.channelCount == 1 ? 1 : 3;
    int64_t offBits = image.channelCount == 1 ? 1078 : 54;
    int64_t padded = (bytes * image.width + 3) / 4 * 4;
    int64_t imageSize = padded * image.height;
    int64_t total = offBits + imageSize;
    if (total > 2147483647) return 0;
    // A short buffer stays untouched; the needed size goes back through capacity with a result of
    // 0.
    if (int64_t(capacity) < total) {
        capacity = uint32_t(total);
        return 0;
    }
    // Row padding, the fourth palette bytes and header fields not set below rely on this fill for
    // their zeros.
    std::fill(buffer.begin(), buffer.begin() + capacity, 0);
    for (int64_t y = 0; y < image.height; ++y) {
        for (int64_t x = 0; x < image.width; ++x) {
            size_t at = size_t(offBits + y * padded + x * bytes);
            size_t element = size_t(y * image.width + x);
            if (image.channelCount == 1) {
                buffer[at] = uint8_t(image.planes[0][element]);
            } else {
                buffer[at] = uint8_t(image.planes[0][element]);
                buffer[at + 1] = uint8_t(image.planes[1][element]);
                buffer[at + 2] = image.channelCount == 3 ? uint8_t(image.planes[2][element]) : 0;
            }
        }
    }
    put16(buffer, 0, 0x4D42);
    put32(buffer, 2, uint32_t(total));
    put32(buffer, 10, uint32_t(offBits));
    put32(buffer, 14, 40);
    put32(buffer, 18, uint32_t(image.width));
    // A negative height marks the rows as stored top row first, the order written above.
    put32(buffer, 22, uint32_t(-int64_t(image.height)));
    put16(buffer, 26, 1);
    put16(buffer, 28, uint32_t(bytes * 8));
    put32(buffer, 34, uint32_t(imageSize));
    put32(buffer, 38, uint32_t(ppm));
    put32(buffer, 42, uint32_t(ppm));
    put32(buffer, 46, bytes == 1 ? 256 : 0);
    if (bytes == 1) {
        for (uint32_t i = 0; i < 256; ++i) {
            buffer[54 + 4 * i] = buffer[55 + 4 * i] = buffer[56 + 4 * i] = uint8_t(i);
        }
    }
    return int32_t(total);
}

}  // namespace reference
