// The document-page exports: border levels, bed removal, flattening and the
// whole page job on pages with and without a dark bed, in every channel
// count, with the refused arguments. Everything observed goes into one
// FNV-1a/64 digest of its own, which the scenario takes in.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exports.h"

namespace host {
namespace {

// A running hash that depends on order: numbers and rows pass through the same byte step with no
// lengths or separators, so the sequence of calls is itself part of the result.
class PaperDigest {
public:
    void value(int64_t number) {
        // The shifts take the low byte first whatever the machine's byte order, and the unsigned
        // cast makes negatives well defined: -1 goes in as eight 0xFF bytes.
        for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * i)));
    }
    void bytes(const std::vector<uint8_t>& data) {
        for (uint8_t b : data) byte(b);
    }
    uint64_t result() const { return state_; }

private:
    void byte(uint8_t b) { state_ = (state_ ^ b) * 0x100000001b3ull; }
    uint64_t state_ = 0xcbf29ce484222325ull;
};

// A page on a scanner bed: paper lit unevenly, slanted lines of dark
// strokes, noise, and (with `bed`) a dark frame whose inner edge is
// slanted too (xorshift32, the same on every platform).
std::vector<uint8_t> makeScan(int32_t width, int32_t height, int32_t bytesPerPixel, bool bed,
                              uint32_t seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * bytesPerPixel);
    // Xorshift never leaves zero, so the seed must not be 0; the caller passes 78 to 80.
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The state advances once per pixel whatever is drawn there, so scans with and without
            // a bed share their noise when the seed is the same.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int32_t slanted = y + x / 16;
            const bool ink = slanted % 9 < 2 && x % 13 < 9 && x > 20 && x < width - 20;
            // The left edge moves from column 8 at the top to 14 at row 129, since 129 / 20 is 6.
            const bool inBed = bed && (x < 8 + y / 20 || y < 6 || x > width - 10 || y > height - 7);
            int32_t value = inBed ? 25 : ink ? 90 : 150 + x * 60 / width;
            // The top four bits give -8 to 7. With at most three channels and the caller's width
            // of 180, values stay between 11 and 216, so the narrowing below never wraps.
            value += static_cast<int32_t>(state >> 28) - 8;
            for (int32_t p = 0; p < bytesPerPixel; ++p) {
                bytes[(static_cast<size_t>(y) * width + x) * bytesPerPixel + p] =
                    static_cast<uint8_t>(value - 3 * p);
            }
        }
    }
    return bytes;
}

void readBack(const Library& lib, Pixwell* image, PaperDigest& digest) {
    // A size the call leaves unset enters the digest as -1 and skips the row read below.
    int32_t width = -1, height = -1;
    digest.value(lib.GetBitmapInfo(image, &width, &height));
    digest.value(width);
    digest.value(height);
    if (width > 0 && height > 0) {
        // The fill gives bytes that GetBitmap leaves unwritten a fixed value, so they show in the
        // digest.
        std::vector<uint8_t> rows(static_cast<size_t>(width) * 3 * height, 0xA5);
        digest.value(lib.GetBitmap(image, nullptr, nullptr, width * 3, 3, rows.data()));
        digest.bytes(rows);
    }
}

// The caller owns the returned image and must pass it to DestroyPixwell.
Pixwell* loaded(const Library& lib, const std::vector<uint8_t>& scan, int32_t width,
                int32_t height, int32_t bytesPerPixel) {
    Pixwell* image = lib.CreatePixwell();
    lib.SetBitmap(image, width, height, width * bytesPerPixel, bytesPerPixel, scan.data());
    return image;
}

}  // namespace

uint64_t paperScenarioDigest(const Library& lib) {
    constexpr int32_t kWidth = 180;
    constexpr int32_t kHeight = 130;
    PaperDigest digest;
    for (int32_t bytesPerPixel : {1, 3, 2}) {
        for (bool bed : {true, false}) {
            const std::vector<uint8_t> scan =
                makeScan(kWidth, kHeight, bytesPerPixel, bed, 77 + bytesPerPixel);
            Pixwell* image = loaded(lib, scan, kWidth, kHeight, bytesPerPixel);
            int32_t level = -1, paper = -1;
            digest.value(lib.MeasureBorderLevel(image, &level, &paper));
            digest.value(level);
            digest.value(paper);
            // Each level gets a fresh copy, so no removal acts on the result of another. The
            // measured level comes first.
            for (int32_t given : {level, 60, 0, 256, -1}) {
                Pixwell* copy = loaded(lib, scan, kWidth, kHeight, bytesPerPixel);
                digest.value(lib.RemoveBed(copy, given));
                readBack(lib, copy, digest);
                lib.DestroyPixwell(copy);
            }
            // Unlike the copies above, these calls share one image: each starts from what the
            // previous one left, so their order matters.
            for (int32_t cell : {-1, 4, 16, 128, 0, 12, 256}) {
                digest.value(lib.FlattenBackground(image, cell));
                readBack(lib, image, digest);
            }
            lib.DestroyPixwell(image);
            struct Job {
                int32_t borderLevel, cellSize;
                float maxAngle;
                int32_t minConfidence;
            };
            // The last four jobs each change one field of the first: border level, cell size,
            // angle, then confidence.
            const Job jobs[] = {{-1, -1, 0.26f, 60}, {-1, 8, 0.26f, 0},  {0, 0, 0.0f, 0},
                                {70, 32, 0.1f, 1000}, {-2, -1, 0.26f, 60}, {-1, 6, 0.26f, 60},
                                {-1, -1, 1.0f, 60},   {-1, -1, 0.26f, 1001}};
            for (const Job& job : jobs) {
                Pixwell* copy = loaded(lib, scan, kWidth, kHeight, bytesPerPixel);
                int32_t report[PIXWELL_CLEAN_REPORT_COUNT];
                // Known contents make report entries that CleanPage leaves alone repeatable; the
                // 9.0 angle does the same.
                std::memset(report, 0x5A, sizeof report);
                float angle = 9.0f;
                digest.value(lib.CleanPage(copy, job.borderLevel, job.cellSize, job.maxAngle,
                                           job.minConfidence, report, &angle));
                for (int32_t value : report) digest.value(value);
                int32_t angleBits = 0;
                // Hashing the bits takes in the exact float, so even a last-place difference
                // changes the digest.
                std::memcpy(&angleBits, &angle, sizeof angleBits);
                digest.value(angleBits);
                readBack(lib, copy, digest);
                lib.DestroyPixwell(copy);
            }
        }
    }
    return digest.result();
}

}  // namespace host
