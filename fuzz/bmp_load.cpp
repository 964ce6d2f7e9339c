// Arbitrary bytes as a BMP file: SetBitmapImage, then GetBitmapImage as a
// host calls it (a size query, then a buffer of exactly that length), then
// GetBitmap into a buffer of exactly the picture's bytes. The input is
// copied into a buffer of its own length, so a read past bmpSize is caught.
// The results must be the documented ones; a refused file leaves the object
// as it was, and a written file loads back with the same size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PixwellAPI.h"
#include "fuzz_input.h"
#include "image/image.h"

namespace {

using pixwell_fuzz::require;

// The picture's packed rows, read into a buffer of exactly their length.
std::vector<uint8_t> readRows(Pixwell* image) {
    int32_t width = 0, height = 0;
    require(GetBitmap(image, &width, &height, 0, 0, nullptr) == 0);
    const int64_t rowBytes = int64_t{width} * image->channelCount;
    if (width <= 0 || height <= 0 || rowBytes == 0) {
        return {};
    }
    std::vector<uint8_t> rows(size_t(rowBytes * height));
    require(GetBitmap(image, nullptr, nullptr, int32_t(rowBytes), 0, rows.data()) == 0);
    return rows;
}

// A written file loads back as the same picture: gray as it was, color
// with the first and third byte of every pixel exchanged.
void checkReload(Pixwell* image, Pixwell* reloaded) {
    const std::vector<uint8_t> rows = readRows(image);
    const std::vector<uint8_t> back = readRows(reloaded);
    if (image->channelCount == 1) {
        require(back == rows);
    } else if (image->channelCount == 3) {
        require(back.size() == rows.size());
        for (size_t i = 0; i + 2 < rows.size(); i += 3) {
            require(back[i] == rows[i + 2] && back[i + 1] == rows[i + 1] &&
                    back[i + 2] == rows[i]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) {
        return 0;
    }
    const std::vector<uint8_t> file(data, data + size);
    Pixwell* image = CreatePixwell();
    require(image != nullptr);

    const int32_t loaded = SetBitmapImage(image, file.data(), int32_t(size));
    require(loaded == 0 || loaded == 1 || loaded == 2);
    int32_t width = -1, height = -1;
    GetBitmapInfo(image, &width, &height);
    if (loaded != 0) {
        require(width == 0 && height == 0);
    }

    uint32_t length = 0;
    require(GetBitmapImage(image, &length, nullptr) == 0);
    if (length > 0) {
        std::vector<uint8_t> written(length);
        uint32_t capacity = length;
        require(GetBitmapImage(image, &capacity, written.data()) == int32_t(length));
        require(capacity == length);
        // What was written is a file this library reads back.
        Pixwell* reloaded = CreatePixwell();
        require(reloaded != nullptr);
        require(SetBitmapImage(reloaded, written.data(), int32_t(length)) == 0);
        int32_t reloadedWidth = -1, reloadedHeight = -1;
        GetBitmapInfo(reloaded, &reloadedWidth, &reloadedHeight);
        require(reloadedWidth == width && reloadedHeight == height);
        checkReload(image, reloaded);
        DestroyPixwell(reloaded);
    }
    readRows(image);
    DestroyPixwell(image);
    return 0;
}
