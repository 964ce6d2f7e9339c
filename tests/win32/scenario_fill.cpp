// The turns with a fill value: every kernel and channel count, fills from 0
// to 255, turns that uncover corners and reach outside the picture, and the
// refused fill values. Everything observed goes into one FNV-1a/64 digest of
// its own, which the scenario takes in.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exports.h"

namespace host {
namespace {

class FillDigest {
public:
    void value(int64_t number) {
        for (int i = 0; i < 8; ++i) {
            byte(static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * i)));
        }
    }
    void bytes(const std::vector<uint8_t>& data) {
        for (uint8_t b : data) {
            byte(b);
        }
    }
    uint64_t result() const { return state_; }

private:
    void byte(uint8_t b) { state_ = (state_ ^ b) * 0x100000001b3ull; }
    uint64_t state_ = 0xcbf29ce484222325ull;
};

// A page-like picture: light paper, darker strokes, a gradient, the same on
// every platform (xorshift32).
std::vector<uint8_t> makePage(int32_t width, int32_t height, int32_t bytesPerPixel,
                              uint32_t seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * bytesPerPixel);
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const bool ink = (y % 7 == 3 && x % 11 < 8) || (state >> 28) == 0;
            const int32_t paper = 200 + (x + y) % 40;
            for (int32_t p = 0; p < bytesPerPixel; ++p) {
                bytes[(static_cast<size_t>(y) * width + x) * bytesPerPixel + p] =
                    static_cast<uint8_t>(ink ? 20 + 9 * p : paper - 5 * p);
            }
        }
    }
    return bytes;
}

void readBack(const Library& lib, Pixwell* image, FillDigest& digest) {
    int32_t width = -1, height = -1;
    digest.value(lib.GetBitmapInfo(image, &width, &height));
    digest.value(width);
    digest.value(height);
    if (width > 0 && height > 0) {
        std::vector<uint8_t> rows(static_cast<size_t>(width) * 3 * height, 0xA5);
        digest.value(lib.GetBitmap(image, nullptr, nullptr, width * 3, 3, rows.data()));
        digest.bytes(rows);
    }
}

}  // namespace

uint64_t fillScenarioDigest(const Library& lib) {
    struct Turn {
        float centerX, centerY, windowWidth, windowHeight, angle, scale;
    };
    const Turn turns[] = {
        {40.0f, 30.0f, 1000.0f, 1000.0f, 0.14f, 1.0f},  // a whole page, slightly turned
        {40.0f, 30.0f, 1000.0f, 1000.0f, -0.3f, 0.7f},
        {10.0f, 50.0f, 60.0f, 40.0f, 1.1f, 1.4f},  // reaches outside the picture
        {40.0f, 30.0f, 50.0f, 50.0f, 0.0f, 1.5f},  // no turn: the separated cubic
        {70.0f, 5.0f, 30.0f, 20.0f, 0.0f, 1.0f},   // the window copy, across two borders
    };
    const int32_t fills[] = {0, 255, 128, -1, 256};
    FillDigest digest;
    for (int32_t bytesPerPixel : {3, 1, 2}) {
        const std::vector<uint8_t> page = makePage(80, 60, bytesPerPixel, 4242 + bytesPerPixel);
        for (int32_t method = PIXWELL_WINDOW_COPY; method <= PIXWELL_CUBIC + 1; ++method) {
            for (const Turn& turn : turns) {
                for (int32_t fill : fills) {
                    Pixwell* image = lib.CreatePixwell();
                    digest.value(image != nullptr);
                    digest.value(lib.SetBitmap(image, 80, 60, 80 * bytesPerPixel, bytesPerPixel,
                                               page.data()));
                    digest.value(lib.ResampleFill(image, turn.centerX, turn.centerY,
                                                  turn.windowWidth, turn.windowHeight, turn.angle,
                                                  turn.scale, method, fill));
                    readBack(lib, image, digest);
                    lib.DestroyPixwell(image);
                }
            }
        }
    }
    // A turn, then another of the result, then the margin search over what
    // the fill left.
    Pixwell* image = lib.CreatePixwell();
    const std::vector<uint8_t> page = makePage(80, 60, 3, 99);
    digest.value(lib.SetBitmap(image, 80, 60, 240, 3, page.data()));
    digest.value(lib.ResampleFill(image, 40.0f, 30.0f, 1000.0f, 1000.0f, 0.2f, 1.0f,
                                  PIXWELL_BILINEAR, 255));
    digest.value(lib.ResampleFill(image, 30.0f, 30.0f, 1000.0f, 1000.0f, -0.2f, 1.0f,
                                  PIXWELL_CUBIC, 7));
    digest.value(lib.RemoveBlackMargin(image));
    readBack(lib, image, digest);
    lib.DestroyPixwell(image);
    return digest.result();
}

}  // namespace host
