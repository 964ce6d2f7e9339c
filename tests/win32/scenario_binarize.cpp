// The scenario's steps for the two threshold binarizations: every method on
// pictures of many widths (every tail of the vector kernels), padded and
// negative strides, windows larger than the picture, a page-like picture
// with uneven light, and the refusals.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exports.h"

namespace host {
namespace {

// xorshift32, as the scenario's own: the same pictures on every platform.
struct Draw {
    uint32_t state;
    // The three shifts make one xorshift32 step. A state of zero would stay zero for good, so
    // seeds must be non-zero; the ones used here count up from 2201.
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }
};

// Gathers what the library returned as one flat byte list, in call order. Nothing is judged here,
// so reordering, adding or dropping a step changes the list that the caller gets.
class Observer {
public:
    explicit Observer(const Library& library) : lib_(library) {}

    // Writes eight bytes, lowest first, by shifting rather than copying memory, so the result
    // doesn't depend on the machine's byte order.
    void value(int64_t number) {
        for (int i = 0; i < 8; ++i) {
            seen_.push_back(static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * i)));
        }
    }
    // Takes over the returned block: records a 1, copies the bits and releases them. A null block
    // leaves only a 0, which is how a refusal shows up.
    void block(uint8_t* bits, int32_t width, int32_t height) {
        value(bits != nullptr);
        if (bits == nullptr) {
            return;
        }
        // One bit per pixel, rounded up to whole bytes and then to a multiple of four. Width 33
        // gives 5 bytes and a stride of 8; width 1 gives 4.
        const uint32_t stride = ((static_cast<uint32_t>(width) + 7) / 8 + 3) & ~3u;
        const uint32_t bytes = stride * static_cast<uint32_t>(height);
        seen_.insert(seen_.end(), bits, bits + bytes);
        lib_.releaseBlock(bits, bytes);
    }
    std::vector<uint8_t> take() { return std::move(seen_); }

private:
    const Library& lib_;
    std::vector<uint8_t> seen_;
};

struct Method {
    int32_t method;
    int32_t threshold;
    int32_t window;
    float strength;
};

constexpr Method kMethods[] = {
    {PIXWELL_THRESHOLD_FIXED, 128, 0, 0.0f},   {PIXWELL_THRESHOLD_FIXED, 0, 0, 0.0f},
    {PIXWELL_THRESHOLD_FIXED, 255, 0, 0.0f},   {PIXWELL_THRESHOLD_OTSU, 0, 0, 0.0f},
    {PIXWELL_THRESHOLD_ADAPTIVE, 128, 3, 0.2f}, {PIXWELL_THRESHOLD_ADAPTIVE, 0, 15, 0.34f},
    {PIXWELL_THRESHOLD_ADAPTIVE, 1, 255, 1.0f}, {PIXWELL_THRESHOLD_ADAPTIVE, 128, 31, 0.0f},
    {PIXWELL_THRESHOLD_ADAPTIVE, 0, 21, 0.5f},  {PIXWELL_THRESHOLD_ADAPTIVE, 77, 9, 0.3f},
    {PIXWELL_THRESHOLD_LOCAL, 0, 0, 0.0f},
};

// Gray rows with a slope of light, dark strokes and noise; `channels`
// bytes per pixel, `padding` bytes after each row; stride negative when
// `bottomUp`.
struct Rows {
    std::vector<uint8_t> memory;
    int32_t stride;
    // Points into `memory`. Moving a Rows keeps it valid because the vector's buffer moves along,
    // but a copy would still point into the source's buffer.
    const uint8_t* first;
};

Rows pageRows(int32_t width, int32_t height, int32_t channels, int32_t padding, bool bottomUp,
              uint32_t seed) {
    Draw draw{seed};
    const int32_t rowLength = width * channels + padding;
    Rows rows;
    rows.memory.resize(static_cast<size_t>(rowLength) * height);
    // Noise goes everywhere first and the pixels are drawn over it, so the padding keeps random
    // bytes and a kernel that reads past the row's pixels can change its output.
    for (uint8_t& byte : rows.memory) {
        byte = draw.byte();
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows.memory.data() +
                       static_cast<size_t>(bottomUp ? height - 1 - y : y) * rowLength;
        for (int32_t x = 0; x < width; ++x) {
            // Light rises by up to 99 from left to right and falls by up to 39 from top to bottom.
            // At 333 by 120 the last pixel of the last row gets 120 + 99 - 39 = 180.
            const int32_t light = 120 + (x * 100) / (width + 1) - (y * 40) / (height + 1);
            const bool ink = (y % 11 < 3 && x % 7 < 5) || x % 13 == 0;
            const int32_t value = (ink ? light / 3 : light) + static_cast<int32_t>(draw.next() % 21) - 10;
            for (int32_t c = 0; c < channels; ++c) {
                // Three channels get offsets of -6, 0 and +6; a single channel has only c = 0, so
                // gray sits 6 below `value`.
                const int32_t channel = value + (c - 1) * 6;
                row[x * channels + c] =
                    static_cast<uint8_t>(channel < 0 ? 0 : (channel > 255 ? 255 : channel));
            }
        }
    }
    rows.stride = bottomUp ? -rowLength : rowLength;
    // Picture row 0 lies last in memory when bottom-up. With 3 rows of 10 bytes, `first` is at
    // offset 20 and the stride is -10, so stepping by the stride reaches offsets 10 and 0.
    rows.first = rows.memory.data() + (bottomUp ? static_cast<size_t>(height - 1) * rowLength : 0);
    return rows;
}

void binarizeBoth(const Library& lib, Observer& seen, int32_t width, int32_t height,
                  int32_t padding, bool bottomUp, uint32_t seed, const Method& method) {
    const Rows gray = pageRows(width, height, 1, padding, bottomUp, seed);
    seen.block(lib.BinarizeBmp8bpp_to_1bpp(width, height, gray.stride, 1, gray.first,
                                           method.method, method.threshold, method.window,
                                           method.strength),
               width, height);
    const Rows color = pageRows(width, height, 3, padding, bottomUp, seed + 1);
    seen.block(lib.BinarizeBmp24bpp_to_1bpp(width, height, color.stride, 3, color.first,
                                            method.method, method.threshold, method.window,
                                            method.strength),
               width, height);
}

}  // namespace

std::vector<uint8_t> binarizeObservations(const Library& library) {
    Observer seen(library);
    // Every width past two AVX2 groups of the threshold packing, few rows.
    uint32_t seed = 2201;
    for (const Method& method : kMethods) {
        // Widths run 1, 4, 7 up to 70, and the other arguments derive from them: width 4 has 5
        // rows, 4 padding bytes and a negative stride.
        for (int32_t width = 1; width <= 70; width += 3) {
            binarizeBoth(library, seen, width, 1 + width % 9, width % 5, width % 2 == 0, seed++,
                         method);
        }
    }
    // A page-sized strip: uneven light across hundreds of columns and rows.
    for (const Method& method : kMethods) {
        binarizeBoth(library, seen, 333, 120, 3, false, seed++, method);
    }
    // Refusals: bad frame arguments, then each method's own parameters.
    uint8_t pixels[64] = {};
    // Each row zeroes one argument and keeps the other three non-zero. The 1 by 1 size given to
    // `block` matters only if a bitmap comes back after all.
    const int32_t frames[][4] = {{0, 1, 3, 1}, {1, 0, 3, 1}, {1, 1, 0, 1}, {1, 1, 3, 0}};
    for (const auto& frame : frames) {
        seen.block(library.BinarizeBmp8bpp_to_1bpp(frame[0], frame[1], frame[2], frame[3], pixels,
                                                   PIXWELL_THRESHOLD_OTSU, 0, 0, 0.0f),
                   1, 1);
        seen.block(library.BinarizeBmp24bpp_to_1bpp(frame[0], frame[1], frame[2], frame[3],
                                                    pixels, PIXWELL_THRESHOLD_OTSU, 0, 0, 0.0f),
                   1, 1);
    }
    // Values just outside those in kMethods: thresholds -1 and 256, windows 1, 16 and 257,
    // strengths just below 0 and above 1.
    const Method refused[] = {
        {3, 128, 15, 0.3f},  {-1, 128, 15, 0.3f}, {PIXWELL_THRESHOLD_FIXED, 256, 15, 0.3f},
        {PIXWELL_THRESHOLD_FIXED, -1, 15, 0.3f},  {PIXWELL_THRESHOLD_ADAPTIVE, 0, 16, 0.3f},
        {PIXWELL_THRESHOLD_ADAPTIVE, 0, 1, 0.3f}, {PIXWELL_THRESHOLD_ADAPTIVE, 0, 257, 0.3f},
        {PIXWELL_THRESHOLD_ADAPTIVE, 0, 15, -0.01f}, {PIXWELL_THRESHOLD_ADAPTIVE, 0, 15, 1.01f},
        {PIXWELL_THRESHOLD_ADAPTIVE, 256, 15, 0.3f},
    };
    for (const Method& method : refused) {
        // A 4 by 4 frame with stride 4 needs 16 of the 64 bytes, so the frame itself gives no
        // reason to refuse.
        seen.block(library.BinarizeBmp8bpp_to_1bpp(4, 4, 4, 1, pixels, method.method,
                                                   method.threshold, method.window,
                                                   method.strength),
                   4, 4);
    }
    seen.block(library.BinarizeBmp8bpp_to_1bpp(4, 4, 4, 1, nullptr, PIXWELL_THRESHOLD_OTSU, 0, 0,
                                               0.0f),
               4, 4);
    return seen.take();
}

}  // namespace host
