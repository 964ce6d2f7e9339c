#include <cstddef>
#include <cstring>

#include "image/image.h"
#include "image/kernels.h"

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

template <typename Sample, int channels>
void storeChannels(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    const int32_t width = image.width;
    forEachHostRow(image, stride, pixels, [&image, width](int64_t rowStart, uint8_t* target) {
        for (int k = 0; k < channels; ++k) {
            const Sample* source = planeOf<Sample>(image, channels - 1 - k) + rowStart;
            uint8_t* byte = target + k;
            for (int32_t x = 0; x < width; ++x) {
                // Low 8 bits, not clamped: 300 is written as 44, -1 as 255.
                byte[static_cast<ptrdiff_t>(x) * channels] = static_cast<uint8_t>(source[x]);
            }
        }
    });
}

// A plane of bytes is its gray rows already.
void copyGrayRows(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    const size_t width = static_cast<size_t>(image.width);
    forEachHostRow(image, stride, pixels, [&image, width](int64_t rowStart, uint8_t* target) {
        std::memcpy(target, narrowPlane(image, 0) + rowStart, width);
    });
}

template <typename Sample>
using PackedRowStorer = void (*)(const Sample* const[3], int32_t, uint8_t*);

template <typename Sample>
PackedRowStorer<Sample> choosePackedRowStorer();

template <>
PackedRowStorer<int32_t> choosePackedRowStorer<int32_t>() {
    return imageKernels().storePackedRow3;
}

template <>
PackedRowStorer<uint8_t> choosePackedRowStorer<uint8_t>() {
    return imageKernels().storePackedRow3Narrow;
}

// 16-bit values go through the byte storer a span at a time, as their low
// 8 bits.
constexpr int32_t kMidSpan = 1024;

void storeThreeMidChannels(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    const PackedRowStorer<uint8_t> storeRow = choosePackedRowStorer<uint8_t>();
    forEachHostRow(image, stride, pixels, [&image, storeRow](int64_t rowStart, uint8_t* target) {
        uint8_t low[3][kMidSpan];
        const uint8_t* const spans[3] = {low[0], low[1], low[2]};
        for (int32_t x = 0; x < image.width; x += kMidSpan) {
            const int32_t count = image.width - x < kMidSpan ? image.width - x : kMidSpan;
            for (int k = 0; k < 3; ++k) {
                const int16_t* source = midPlane(image, k) + rowStart + x;
                for (int32_t i = 0; i < count; ++i) {
                    low[k][i] = static_cast<uint8_t>(source[i]);
                }
            }
            storeRow(spans, count, target + static_cast<ptrdiff_t>(x) * 3);
        }
    });
}

// Three channels, the common case, go row by row through the packed-row
// storer, which writes all three bytes of a pixel in one pass.
template <typename Sample>
void storeThreeChannels(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    const PackedRowStorer<Sample> storeRow = choosePackedRowStorer<Sample>();
    forEachHostRow(image, stride, pixels, [&image, storeRow](int64_t rowStart, uint8_t* target) {
        const Sample* const sources[3] = {planeOf<Sample>(image, 0) + rowStart,
                                          planeOf<Sample>(image, 1) + rowStart,
                                          planeOf<Sample>(image, 2) + rowStart};
        storeRow(sources, image.width, target);
    });
}

template <typename Sample>
void storePlanes(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    switch (image.channelCount) {
        case 1:
            if constexpr (sizeof(Sample) == 1) {
                copyGrayRows(image, stride, pixels);
            } else {
                storeChannels<Sample, 1>(image, stride, pixels);
            }
            break;
        case 2: storeChannels<Sample, 2>(image, stride, pixels); break;
        case 3:
            if constexpr (sizeof(Sample) == 2) {
                storeThreeMidChannels(image, stride, pixels);
            } else {
                storeThreeChannels<Sample>(image, stride, pixels);
            }
            break;
        default: break;
    }
}

}  // namespace

void storePackedRows(const Pixwell& image, int64_t stride, uint8_t* pixels) {
    if (image.width <= 0 || image.height <= 0) {
        return;
    }
    visitSampleType(image, [&](auto sample) {
        storePlanes<decltype(sample)>(image, stride, pixels);
    });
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
