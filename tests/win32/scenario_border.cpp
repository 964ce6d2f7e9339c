// FindContentBox and RemoveDarkMargin on noisy pictures with dark borders of
// known widths, every channel count, thresholds at and beyond their range,
// borders wider than a column block, all-dark pictures and empty objects.
// Every result, box and byte read back enters the digest.
#include <cstddef>
#include <vector>

#include "scenario_border.h"

namespace host {
namespace {

class BorderDigest {
public:
    explicit BorderDigest(const Library& library) : lib_(library) {}

    void value(int64_t number) {
        for (int i = 0; i < 8; ++i) {
            // One FNV-1a step per byte, lowest byte first. Each value takes eight steps, and both
            // the values and their order shape the result.
            state_ = (state_ ^ static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * i))) *
                     0x100000001b3ull;
        }
    }

    void box(Pixwell* image, int32_t threshold) {
        // The -1 presets enter the digest if the call leaves its outputs unwritten, so a failure
        // still gives defined numbers.
        int32_t left = -1, top = -1, width = -1, height = -1;
        value(lib_.FindContentBox(image, threshold, &left, &top, &width, &height));
        value(left);
        value(top);
        value(width);
        value(height);
    }

    void rows(Pixwell* image) {
        int32_t width = -1, height = -1;
        value(lib_.GetBitmapInfo(image, &width, &height));
        value(width);
        value(height);
        // Without a positive size only the status and the two sizes are recorded, and no negative
        // number reaches the size_t cast.
        if (width > 0 && height > 0) {
            std::vector<uint8_t> bytes(static_cast<size_t>(width) * 3 * height, 0);
            // Asks for 3 bytes per pixel in tightly packed rows, whatever channel count was
            // loaded.
            value(lib_.GetBitmap(image, nullptr, nullptr, width * 3, 3, bytes.data()));
            for (uint8_t byte : bytes) value(byte);
        }
    }

    uint64_t result() const { return state_; }

private:
    const Library& lib_;
    uint64_t state_ = 0xcbf29ce484222325ull;
};

// xorshift32, as the main scenario draws.
struct Draw {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int32_t below(uint32_t count) { return static_cast<int32_t>(next() % count); }
};

struct Page {
    int32_t width, height, bytesPerPixel;
    int32_t border[4];  // dark columns left, rows top, columns right, rows bottom
    int32_t borderLevel, pageLevel;
};

// The bytes depend on the page and the seed alone, so equal arguments give an equal picture. The
// caller owns the returned object and must destroy it.
Pixwell* loadPage(const Library& lib, const Page& page, uint32_t seed) {
    Draw draw{seed};
    // The extra byte per row keeps the stride different from the packed row length; it stays 0.
    const int32_t stride = page.width * page.bytesPerPixel + 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * page.height, 0);
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            // A pixel is dark if it lies in at least one of the four bands, so the 33-wide page
            // with a left band of 33 is dark all over.
            const bool border = x < page.border[0] || y < page.border[1] ||
                                x >= page.width - page.border[2] ||
                                y >= page.height - page.border[3];
            for (int32_t p = 0; p < page.bytesPerPixel; ++p) {
                // Noise of +-40 on both, specks of ink on the page, dust on the border.
                int32_t value = (border ? page.borderLevel : page.pageLevel) - 40 + draw.below(81);
                // Drawn for each channel byte, so a speck can change one channel of a pixel and
                // leave the others.
                if (draw.below(50) == 0) value = border ? 250 : 10;
                // The clamp is needed: level 230 with +40 is 270 and level 30 with -40 is -10, and
                // both would wrap in a byte.
                bytes[static_cast<size_t>(y) * stride + x * page.bytesPerPixel + p] =
                    static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
    }
    Pixwell* image = lib.CreatePixwell();
    lib.SetBitmap(image, page.width, page.height, stride, page.bytesPerPixel, bytes.data());
    return image;
}

}  // namespace

uint64_t borderScenarioDigest(const Library& library) {
    BorderDigest digest(library);
    Pixwell* empty = library.CreatePixwell();
    digest.box(empty, 128);
    digest.value(library.RemoveDarkMargin(empty, 128));
    digest.box(nullptr, 128);
    digest.value(library.RemoveDarkMargin(nullptr, 128));
    library.DestroyPixwell(empty);

    // Levels 100 and 160 overlap once the noise is on: 60 to 140 against 120 to 200.
    const Page pages[] = {
        {120, 90, 3, {9, 5, 13, 7}, 45, 215},    {120, 90, 1, {0, 0, 0, 0}, 45, 215},
        {77, 41, 2, {3, 0, 0, 11}, 60, 200},     {300, 40, 3, {70, 2, 35, 1}, 50, 210},
        {33, 17, 4, {33, 0, 0, 0}, 40, 220},     {500, 30, 1, {290, 1, 1, 1}, 30, 230},
        {64, 64, 3, {20, 20, 20, 20}, 100, 160}, {9, 70, 3, {2, 9, 2, 9}, 35, 225},
    };
    const int32_t thresholds[] = {128, 0, 1, 90, 255, -1, 256};
    uint32_t seed = 1800;
    for (const Page& page : pages) {
        for (int32_t threshold : thresholds) {
            // Removal works on the image itself, so each threshold starts from a fresh one. The
            // seed moves on only per page, so all seven thresholds start from the same pixels.
            Pixwell* image = loadPage(library, page, seed);
            digest.box(image, threshold);
            digest.value(library.RemoveDarkMargin(image, threshold));
            digest.rows(image);
            // A second pass over the crop.
            digest.value(library.RemoveDarkMargin(image, threshold));
            digest.box(image, threshold);
            library.DestroyPixwell(image);
        }
        ++seed;
    }
    return digest.result();
}

}  // namespace host
