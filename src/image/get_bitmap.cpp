#include <cstddef>

#include "common/dispatch.h"
#include "image/image.h"
#include "image/packed_rows.h"

namespace pixwell {
namespace {

// The host's rows are reached one stride from the row before, and only rows
// that exist: in a 32-bit process the buffer may pass 2 GiB, where y strides
// from the first row no longer fit a pointer offset. `storeRow` gets the
// index of the row's first value in every plane and the host row.
template <typename StoreRow>
void forEachHostRow(const Pixwell& image, int64_t stride, uint8_t* pixels, StoreRow storeRow) {
    uint8_t* target = pixels;
    for (int32_t y = 0; y < image.height; ++y) {
        if (y > 0) {
            target += stride;
        }
        storeRow(static_cast<int64_t>(y) * image.width, target);
    }
}

template <int channels>
void storeChannels(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    const int32_t width = image.width;
    forEachHostRow(image, stride, pixels, [&image, width](int64_t rowStart, uint8_t* target) {
        for (int k = 0; k < channels; ++k) {
            const int32_t* source = widePlane(image, channels - 1 - k) + rowStart;
            uint8_t* byte = target + k;
            for (int32_t x = 0; x < width; ++x) {
                // Low 8 bits, not clamped: 300 is written as 44, -1 as 255.
                byte[static_cast<ptrdiff_t>(x) * channels] = static_cast<uint8_t>(source[x]);
            }
        }
    });
}

using PackedRowStorer = void (*)(const int32_t* const[3], int32_t, uint8_t*);

PackedRowStorer choosePackedRowStorer() {
    return rowKernels().storePackedRow3;
}

// Three channels, the common case, go row by row through the packed-row
// storer, which writes all three bytes of a pixel in one pass.
void storeThreeChannels(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    const PackedRowStorer storeRow = choosePackedRowStorer();
    forEachHostRow(image, stride, pixels, [&image, storeRow](int64_t rowStart, uint8_t* target) {
        const int32_t* const sources[3] = {widePlane(image, 0) + rowStart,
                                           widePlane(image, 1) + rowStart,
                                           widePlane(image, 2) + rowStart};
        storeRow(sources, image.width, target);
    });
}

}  // namespace

void storePackedRows(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    if (image.width <= 0 || image.height <= 0) {
        return;
    }
    switch (image.channelCount) {
        case 1: storeChannels<1>(image, stride, pixels); break;
        case 2: storeChannels<2>(image, stride, pixels); break;
        case 3: storeThreeChannels(image, stride, pixels); break;
        default: break;
    }
}

int32_t getBitmap(const Pixwell& image, int32_t* widthOut, int32_t* heightOut, int32_t stride,
                  uint8_t* pixels) {
    getBitmapInfo(image, widthOut, heightOut);
    if (pixels != nullptr) {
        storePackedRows(image, stride, pixels);
    }
    return 0;
}

}  // namespace pixwell
