// A fixed scenario over all the exports. Everything the library hands
// back (result codes, sizes, resolutions, measures, every byte written) goes
// into one FNV-1a/64 digest, so two builds of the library agree on the digest
// only if they agree on every observed bit.
//
// Only behaviour that the library defines is observed: no byte the library
// leaves unspecified (a conversion block's row padding, the planes beyond
// the picture's channels) enters the digest.
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "exports.h"
#include "scenario_border.h"

namespace host {

// Runs a fixed, ordered series of library calls and folds what comes back into one running hash,
// whose final value the caller prints or compares. The caller first fills a Library table through
// assignExports, then runScenario builds a Scenario that owns the hash and works through its
// sections. Pictures and BMP files are generated from seeds by makeRows and makeFile, so no input
// comes from outside. Observations are chained, so adding, dropping or reordering one changes the
// final digest. The flag here is separate from the digest: the host's releaseBlock can set it,
// main turns it into the exit code, and runScenario never clears it.
bool failed = false;

// Walks the address array and the export list in step, so slot k receives address k. The cast
// accepts any function type, which means a list and an array in different orders would still
// compile and put functions under the wrong names. Null addresses are stored as null, so the
// caller has to check for them first.
void assignExports(Library& library, void* const addresses[kExportCount]) {
    // The order is that of kExportNames.
    void* const* next = addresses;
    // A generic lambda, because the slots have different function pointer types. decltype(slot) is
    // a reference type here, so the reference is stripped to get the pointer type to cast to. next
    // is captured by reference so that it moves on from one call to the next.
    auto take = [&next](auto& slot) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(*next++);
    };
// The ordinal takes no part here; only the name picks the slot, and the position in the list picks
// the address.
#define HOST_TAKE(name, ordinal) take(library.name);
    PIXWELL_EXPORTS(HOST_TAKE)
#undef HOST_TAKE
}

namespace {

// Used for quarter turns. As a float, kPi / 2 is only close to a right angle, so its cosine is
// tiny but not zero.
constexpr float kPi = 3.14159265f;

// The running hash. Its state depends on everything fed in so far and on the order, so after a
// first difference between two builds the later traced values normally differ as well. The first
// differing trace line therefore marks the section to look at.
class Digest {
public:
    explicit Digest(bool trace) : trace_(trace) {}

    // Only the bytes are mixed in, not their count: an empty range leaves the state as it was, and
    // two ranges in a row give the same state as their concatenation. Callers that need a length
    // in the digest observe it separately.
    void bytes(const void* data, size_t count) {
        const auto* byte = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < count; ++i) {
            // FNV-1a order: XOR first, then multiply. The product wraps modulo 2^64, which
            // unsigned arithmetic defines, so the result is the same on every target.
            state_ = (state_ ^ byte[i]) * 0x100000001b3ull;
        }
    }
    // Integers enter as little-endian bytes whatever the host's order.
    void value(int64_t number) {
        // Always eight bytes, sign-extended from narrower types: -1 enters as eight 0xFF bytes,
        // and 258 as 2, 1 and then six zeros. A result code and a bool thus weigh the same as a
        // 64-bit number.
        uint8_t little[8];
        for (int i = 0; i < 8; ++i) {
            little[i] = static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * i));
        }
        bytes(little, sizeof little);
    }
    void step(const char* label) {
        // Printing only reads the state, so a traced run ends with the same digest as an untraced
        // one.
        if (trace_) {
            std::printf("%016" PRIx64 " %s\n", state_, label);
        }
    }
    uint64_t result() const { return state_; }

private:
    uint64_t state_ = 0xcbf29ce484222325ull;
    bool trace_;
};

// xorshift32: the same pictures on every platform.
class Noise {
public:
    // Zero is a fixed point of the shifts and XORs below and would yield zeros for ever, so a zero
    // seed is replaced by a nonzero constant.
    explicit Noise(uint32_t seed) : state_(seed == 0 ? 0x9e3779b9u : seed) {}
    // Takes the top eight bits of a full step, so a byte costs one step of the generator just as a
    // 32-bit draw does.
    uint8_t next() { return static_cast<uint8_t>(next32() >> 24); }
    uint32_t next32() {
        // The three steps are order-dependent and rely on uint32_t dropping the bits shifted out.
        // From a nonzero state they never reach zero.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0 .. count - 1 (the small bias does not matter here).
    int32_t below(uint32_t count) { return static_cast<int32_t>(next32() % count); }
    // lowest + k * step for k in 0 .. steps - 1: exact in a float, so every
    // target draws the same value.
    float grid(float lowest, float step, uint32_t steps) {
        // steps must be at least 1, since below takes a remainder by it. grid(-8.0f, 0.25f, 64)
        // gives values from -8 to 7.75; the upper end, lowest + steps * step, is not reached.
        return lowest + step * static_cast<float>(below(steps));
    }

private:
    uint32_t state_;
};

// Interleaved rows in the host's memory.
struct Rows {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    int32_t stride = 0;  // may be negative: row 0 is then the last in memory
    std::vector<uint8_t> memory;

    uint8_t* first() {
        // For bottom-up rows the picture's row 0 is the last one in memory. With height 3 and
        // stride -20 it starts at byte 40, and adding the stride twice leads back to byte 0. The
        // library is handed this pointer together with the signed stride.
        return stride >= 0 ? memory.data()
                           : memory.data() + static_cast<ptrdiff_t>(height - 1) * -stride;
    }
    uint8_t* pixel(int32_t x, int32_t y) {
        // The same formula serves both directions because first() has already moved to row 0 and
        // the stride carries the sign.
        return first() + static_cast<ptrdiff_t>(y) * stride + x * bytesPerPixel;
    }
};

// A picture with smooth structure (so the measure and the margin search see
// something), noise on top, and optionally a black frame of given widths.
Rows makeRows(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t padding,
              bool bottomUp, uint32_t seed, const int32_t blackFrame[4] = nullptr) {
    Rows rows;
    rows.width = width;
    rows.height = height;
    rows.bytesPerPixel = bytesPerPixel;
    // The padding is in bytes and is part of the stride, so a stride need not be a multiple of 4:
    // width 7 at 3 bytes with padding 3 gives 24, without padding 21.
    const int32_t rowLength = width * bytesPerPixel + padding;
    rows.stride = bottomUp ? -rowLength : rowLength;
    // At least one row is allocated even for a height of zero.
    rows.memory.assign(static_cast<size_t>(rowLength) * (height > 0 ? height : 1), 0);
    Noise noise(seed);
    // This pass draws one value for each byte of memory before the pattern is laid over it. The
    // draws below continue the same sequence, so a change to the padding changes the pixels too,
    // not just the bytes between rows.
    for (auto& byte : rows.memory) {
        byte = noise.next();  // padding bytes too: the library must skip them
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* pixel = rows.pixel(x, y);
            // The frame is left, top, right, bottom. Widths may cover the whole picture, which
            // then is entirely black.
            const bool black = blackFrame != nullptr &&
                               (x < blackFrame[0] || y < blackFrame[1] ||
                                x >= width - blackFrame[2] || y >= height - blackFrame[3]);
            for (int32_t p = 0; p < bytesPerPixel; ++p) {
                // A slanted ramp that repeats every 64 levels and whose slope differs by channel.
                // For x = 10, y = 4 and p = 0 it is (30 + 20) / 4 = 12.
                const int wave = ((x * (3 + p) + y * (5 - p)) / 4) % 64;
                // Picture values run from 40 to 40 + 126 + 31 = 197, so they fit a byte and stay
                // clear of the frame's 0. Black pixels draw no noise, so a framed picture differs
                // from the unframed one of the same seed inside the frame as well.
                const int value = black ? 0 : 40 + 2 * wave + (noise.next() & 31);
                pixel[p] = static_cast<uint8_t>(value);
            }
        }
    }
    return rows;
}

// One pass over the library with its own digest. The sections create and destroy their own
// objects, so the digest is the only state that passes between them. The library table is held by
// reference and must outlive the scenario.
class Scenario {
public:
    Scenario(const Library& library, bool trace) : lib_(library), digest_(trace) {}

    // The order of the calls is part of the result. A section added at the end leaves the earlier
    // trace lines comparable with those of older runs, while one put in the middle shifts all that
    // follow. Call it once for each object, as a second call would continue from the first one's
    // hash.
    uint64_t run() {
        emptyObject();
        rawRows();
        bmpFiles();
        resampling();
        sharpening();
        sharpness();
        marginRemoval();
        conversions();
        typicalRoad();
        randomCalls();
        // These numbers and the border digest have no step of their own. In a trace, a difference
        // in either first shows at the line labelled binarization.
        for (const int64_t number : skewObservations(lib_)) observe(number);
        observe(borderScenarioDigest(lib_));
        extension(binarizeObservations(lib_), "binarization");
        // Fill, paper and orientation observations share the next trace line, so a difference at
        // orientation may come from any of the three.
        observe(static_cast<int64_t>(fillScenarioDigest(lib_)));
        observe(static_cast<int64_t>(paperScenarioDigest(lib_)));
        for (const int64_t number : orientObservations(lib_)) observe(number);
        digest_.step("orientation");
        for (const int64_t number : pageObservations(lib_)) observe(number);
        digest_.step("photo pages");
        return digest_.result();
    }

    // Takes observations already gathered as bytes and mixes them in as they are, not widened to
    // eight bytes as observe does. The length is not mixed in.
    void extension(const std::vector<uint8_t>& observed, const char* label) {
        digest_.bytes(observed.data(), observed.size());
        digest_.step(label);
    }

private:
    const Library& lib_;
    Digest digest_;

    void observe(int64_t number) { digest_.value(number); }

    // Everything a host can read back from an object: size, resolution, the
    // rows (into a buffer wider than they are, prefilled, so that bytes the
    // library must leave alone are checked too) and the BMP file.
    void readBack(Pixwell* image) {
        // Outputs start at -1, a size no picture has, so a call that leaves them alone is told
        // apart from one that writes zero. The same values decide below whether there are rows to
        // fetch.
        int32_t width = -1, height = -1;
        observe(lib_.GetBitmapInfo(image, &width, &height));
        observe(width);
        observe(height);
        observe(lib_.GetBitmapInfo(image, nullptr, nullptr));
        int32_t dpiX = -1, dpiY = -1;
        observe(lib_.GetBitmapInfoDpi(image, &dpiX, &dpiY));
        observe(dpiX);
        observe(dpiY);

        // The size is asked for again with no buffer and a stride of 0. It goes into separate
        // variables so that a wrong answer here cannot change the buffer sizes below.
        int32_t queriedWidth = -1, queriedHeight = -1;
        observe(lib_.GetBitmap(image, &queriedWidth, &queriedHeight, 0, 3, nullptr));
        observe(queriedWidth);
        observe(queriedHeight);
        if (width > 0 && height > 0) {
            // Five spare bytes a row: a width of 13 has 39 bytes of pixels in a stride of 44. The
            // whole buffer is hashed, so a write into the spare bytes changes the digest.
            const int32_t stride = width * 3 + 5;
            std::vector<uint8_t> rows(static_cast<size_t>(stride) * height, 0xA5);
            observe(lib_.GetBitmap(image, nullptr, nullptr, stride, 4, rows.data()));
            digest_.bytes(rows.data(), rows.size());
            // Bottom row first through a negative stride.
            std::vector<uint8_t> flipped(rows.size(), 0x5A);
            // The pointer is to the last row in memory and the stride leads backwards: with height
            // 4 and stride 44 it starts at byte 132 and ends in the row at byte 0. The different
            // prefill keeps untouched bytes distinct from those of the first buffer.
            observe(lib_.GetBitmap(image, nullptr, nullptr, -stride, 3,
                                   flipped.data() + static_cast<ptrdiff_t>(height - 1) * stride));
            digest_.bytes(flipped.data(), flipped.size());
        }
        readBackFile(image);
    }

    // Asks for the needed size, then tries a buffer stated one byte short and one stated three
    // bytes long. Returns the written file cut to the reported length so that callers can load it
    // again, or an empty vector when there is no picture to write or the last call reports no
    // length.
    std::vector<uint8_t> readBackFile(Pixwell* image) {
        uint32_t capacity = 0;
        observe(lib_.GetBitmapImage(image, &capacity, nullptr));
        observe(capacity);
        std::vector<uint8_t> file;
        // Stops here because capacity - 1 below would wrap round to the largest 32-bit value.
        if (capacity == 0) {
            return file;
        }
        // One byte short: nothing is written and the need is reported again.
        std::vector<uint8_t> buffer(capacity + 7, 0xC3);
        uint32_t shortCapacity = capacity - 1;
        observe(lib_.GetBitmapImage(image, &shortCapacity, buffer.data()));
        observe(shortCapacity);
        digest_.bytes(buffer.data(), buffer.size());
        // A larger buffer is zeroed as far as its stated capacity.
        uint32_t largeCapacity = capacity + 3;
        // The capacity is passed by address and may be changed by the call, so the length is kept
        // first and both are then observed in a fixed order.
        const int32_t length = lib_.GetBitmapImage(image, &largeCapacity, buffer.data());
        observe(length);
        observe(largeCapacity);
        digest_.bytes(buffer.data(), buffer.size());
        if (length > 0) {
            file.assign(buffer.begin(), buffer.begin() + length);
        }
        return file;
    }

    // Creates an object and fills it from the rows; the caller owns it and must destroy it. A
    // refused load still returns the object, with the refusal in the digest.
    Pixwell* load(const Rows& rows) {
        Pixwell* image = lib_.CreatePixwell();
        observe(image != nullptr);
        // first() is not const, so the call needs a copy. The copy is gone when this returns, so
        // callers read the object back after its source rows have been freed.
        Rows copy = rows;
        observe(lib_.SetBitmap(image, copy.width, copy.height, copy.stride, copy.bytesPerPixel,
                               copy.first()));
        return image;
    }

    // Calls on an object that has never held a picture. The result codes and the untouched or
    // written outputs are what is recorded here.
    void emptyObject() {
        Pixwell* image = lib_.CreatePixwell();
        observe(image != nullptr);
        readBack(image);
        observe(lib_.Resample(image, 1.0f, 1.0f, 2.0f, 2.0f, 0.5f, 1.0f, PIXWELL_BILINEAR));
        observe(lib_.RemoveBlackMargin(image));
        observe(lib_.Sharpen5(image, 0.0f));
        observe(lib_.Sharpen5(image, 1.0f));
        observe(lib_.Sharpen9(image, 0.0f));
        observe(lib_.Sharpen9(image, 1.0f));
        int32_t measure = -1;
        observe(lib_.GetSharpness(image, 10.0f, 10.0f, 40.0f, 40.0f, 0.0f, &measure));
        observe(measure);
        lib_.DestroyPixwell(image);
        // Destroying null gives nothing to observe; the run only has to get past it.
        lib_.DestroyPixwell(nullptr);
        digest_.step("empty object");
    }

    void rawRows() {
        struct Size {
            int32_t width, height;
        };
        const Size sizes[] = {{1, 1}, {2, 3}, {7, 5}, {33, 17}, {64, 48}};
        // Five sizes, four pixel widths, two paddings and two directions make 80 pictures, which
        // use the seeds 1 to 80. The shape loop below then starts at 81.
        uint32_t seed = 1;
        for (const Size& size : sizes) {
            for (int32_t bytesPerPixel = 1; bytesPerPixel <= 4; ++bytesPerPixel) {
                for (int32_t padding : {0, 3}) {
                    for (bool bottomUp : {false, true}) {
                        Pixwell* image = load(makeRows(size.width, size.height, bytesPerPixel,
                                                       padding, bottomUp, seed++));
                        readBack(image);
                        lib_.DestroyPixwell(image);
                    }
                }
            }
        }
        // One object through loads of changing shape and channel count.
        Pixwell* image = lib_.CreatePixwell();
        // The first three shapes all have 12 pixels, so only the layout changes between them. The
        // width of 0 comes after a loaded 5 by 5 picture, and the read-back shows what such a load
        // leaves in the object.
        const Size shapes[] = {{6, 2}, {4, 3}, {12, 1}, {5, 5}, {0, 7}, {3, 3}};
        for (const Size& shape : shapes) {
            // The seed is raised in a statement of its own because it is used twice in this call.
            // From 81 on, the channel counts go 1, 2, 3, 1, 2, 3.
            Rows rows = makeRows(shape.width, shape.height, 1 + seed % 3, 1, false, seed);
            ++seed;
            observe(lib_.SetBitmap(image, rows.width, rows.height, rows.stride, rows.bytesPerPixel,
                                   rows.first()));
            readBack(image);
        }
        lib_.DestroyPixwell(image);
        digest_.step("raw rows");
    }

    // ---- BMP files ----------------------------------------------------------

    static void put16(std::vector<uint8_t>& file, size_t at, uint32_t value) {
        file[at] = static_cast<uint8_t>(value);
        file[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    // Low byte first, as the BMP format asks. Negative numbers arrive converted to uint32_t and so
    // are stored in two's complement, which the height and the resolutions rely on.
    static void put32(std::vector<uint8_t>& file, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            file[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }

    // An uncompressed file as other programs write it: bottom-up or top-down,
    // optional palette, rows padded to 4 bytes.
    static std::vector<uint8_t> makeFile(int32_t width, int32_t height, int bitCount,
                                         bool topDown, int32_t pelsX, int32_t pelsY,
                                         bool statesImageSize, uint32_t seed) {
        // A full palette of 2^bitCount entries of 4 bytes: 8 bits give 1024 bytes and pixels from
        // byte 1078, while 1 bit gives 8 bytes and pixels from byte 62. Above 8 bits there is none
        // and pixels start at byte 54.
        const uint32_t paletteBytes = bitCount <= 8 ? 4u << bitCount : 0;
        const uint32_t offBits = 54 + paletteBytes;
        // Rounds the row up to whole 32-bit words. Width 13 at 24 bits is 312 bits, (312 + 31) /
        // 32 = 10 words, so 40 bytes for 39 bytes of pixels.
        const uint32_t rowLength = ((static_cast<uint32_t>(width) * bitCount + 31) / 32) * 4;
        const uint32_t imageSize = rowLength * static_cast<uint32_t>(height);
        std::vector<uint8_t> file(offBits + imageSize, 0);
        file[0] = 'B';
        file[1] = 'M';
        put32(file, 2, static_cast<uint32_t>(file.size()));
        put32(file, 10, offBits);
        put32(file, 14, 40);
        put32(file, 18, static_cast<uint32_t>(width));
        // A negative height in the header marks rows stored top to bottom; the size computed above
        // uses the positive one.
        put32(file, 22, static_cast<uint32_t>(topDown ? -height : height));
        put16(file, 26, 1);
        put16(file, 28, static_cast<uint32_t>(bitCount));
        // The format allows 0 here for uncompressed files, so a reader has to work out the size
        // itself. The compression field at byte 30 stays 0 from the initial fill.
        put32(file, 34, statesImageSize ? imageSize : 0);
        put32(file, 38, static_cast<uint32_t>(pelsX));
        put32(file, 42, static_cast<uint32_t>(pelsY));
        for (uint32_t i = 0; i < paletteBytes / 4; ++i) {
            // Entries are stored blue, green, red and a zero byte. Green wraps at 256: entry 40
            // has 280 - 256 = 24.
            file[54 + 4 * i] = static_cast<uint8_t>(255 - i);
            file[55 + 4 * i] = static_cast<uint8_t>(i * 7);
            file[56 + 4 * i] = static_cast<uint8_t>(i);
        }
        Noise noise(seed);
        // The bytes that pad the rows get noise as well, so a reader that took them for pixels
        // would give a different picture.
        for (uint32_t i = offBits; i < file.size(); ++i) {
            file[i] = noise.next();
        }
        return file;
    }

    // The stated size is apart from the vector's real size, so a cut-off file can be presented
    // while the memory behind it stays whole.
    void loadFile(const std::vector<uint8_t>& file, int32_t statedSize) {
        Pixwell* image = lib_.CreatePixwell();
        observe(lib_.SetBitmapImage(image, file.data(), statedSize));
        readBack(image);
        // A second load into the same object, then a failing one that must
        // leave it as it is.
        observe(lib_.SetBitmapImage(image, file.data(), statedSize));
        observe(lib_.SetBitmapImage(image, file.data(), 14));
        readBack(image);
        lib_.DestroyPixwell(image);
    }

    void bmpFiles() {
        struct FileCase {
            int32_t width, height;
            int bitCount;
            bool topDown;
            int32_t pelsX, pelsY;
            bool statesImageSize;
        };
        // At 0.0254 metres to the inch, 3780 per metre is 96.01 and 3779 is 95.99. The pair lies
        // on both sides of a whole number, so cutting and rounding give different answers.
        const FileCase cases[] = {
            {13, 9, 24, false, 3780, 3779, false},  // 96 and 95 dpi, rows padded
            {13, 9, 24, true, 2835, 2835, true},    // 72 dpi, top-down
            {10, 6, 8, false, 3937, 0, true},       // paletted gray
            {5, 4, 32, true, -3780, 11811, true},   // negative resolution
            {6, 3, 16, false, 100, 200, true},
            {8, 2, 1, false, 3780, 3780, true},     // no channel is loaded
            {17, 3, 4, true, 3780, 3780, false},
            {64, 48, 24, false, 39370, 39370, true},
        };
        uint32_t seed = 100;
        for (const FileCase& c : cases) {
            const std::vector<uint8_t> file = makeFile(c.width, c.height, c.bitCount, c.topDown,
                                                       c.pelsX, c.pelsY, c.statesImageSize,
                                                       seed++);
            loadFile(file, static_cast<int32_t>(file.size()));
        }
        digest_.step("bmp loads");

        // Files that must be refused, each by its own check.
        std::vector<uint8_t> base = makeFile(7, 4, 24, false, 3780, 3780, true, 7);
        // Width 7 needs 21 bytes, padded to 24, so the file is 54 + 4 * 24 = 150 bytes long. The
        // cases below start from a fresh copy of it, so one case's damage does not carry over into
        // the next.
        const int32_t fullSize = static_cast<int32_t>(base.size());
        loadFile(base, 14);
        loadFile(base, fullSize - 1);
        std::vector<uint8_t> broken = base;
        broken[1] = 'X';
        loadFile(broken, fullSize);
        broken = base;
        // 13 places the pixels inside the 14-byte file header.
        put32(broken, 10, 13);
        loadFile(broken, fullSize);
        broken = base;
        // One past the end of the file: 151 for these 150 bytes.
        put32(broken, 10, static_cast<uint32_t>(fullSize) + 1);
        loadFile(broken, fullSize);
        broken = base;
        put32(broken, 30, 1);  // run-length encoded
        loadFile(broken, fullSize);
        loadFile(broken, fullSize - 1);  // too short beats compressed
        digest_.step("bmp refusals");

        // Round trips through the writer: a written file loads again and is
        // written the same way once more.
        for (int32_t bytesPerPixel : {1, 3}) {
            Pixwell* image = load(makeRows(21, 11, bytesPerPixel, 2, false, 300 + bytesPerPixel));
            const std::vector<uint8_t> written = readBackFile(image);
            Pixwell* reloaded = lib_.CreatePixwell();
            observe(lib_.SetBitmapImage(reloaded, written.data(),
                                        static_cast<int32_t>(written.size())));
            // readBack writes the file once more, so the second writing enters the digest along
            // with the reloaded pixels.
            readBack(reloaded);
            lib_.DestroyPixwell(reloaded);
            lib_.DestroyPixwell(image);
        }
        digest_.step("bmp round trips");
    }

    // ---- Geometry and filters ------------------------------------------------

    void resampling() {
        struct Turn {
            float centerX, centerY, windowWidth, windowHeight, angle, scale;
        };
        // The windows mix plain copies, small and large turns, and scales above and below 1. A new
        // object is loaded for each combination of turn and method, so a difference in one of them
        // does not spread to the next picture.
        const Turn turns[] = {
            {32.0f, 24.0f, 40.0f, 30.0f, 0.0f, 1.0f},
            {31.5f, 23.25f, 41.0f, 29.0f, 0.3f, 1.0f},
            {30.0f, 20.0f, 36.0f, 24.0f, -0.7f, 1.5f},
            {33.0f, 25.0f, 50.0f, 40.0f, 1.2f, 0.6f},
            {32.0f, 24.0f, 20.0f, 30.0f, kPi / 2, 2.0f},
            {5.0f, 4.0f, 30.0f, 20.0f, 0.05f, 0.8f},  // reaches outside the picture
            {60.0f, 45.0f, 16.0f, 16.0f, 3.0f, 1.25f},
            {32.0f, 24.0f, 64.0f, 48.0f, 0.0f, 0.5f},
            {10.7f, 30.2f, 12.0f, 9.0f, 0.0f, 1.0f},
            // Angles far from zero, where a cosine's argument reduction shows.
            {32.0f, 24.0f, 40.0f, 30.0f, 12345.678f, 1.0f},
            {32.0f, 24.0f, 40.0f, 30.0f, 1.0e20f, 0.75f},
        };
        const int32_t methods[] = {PIXWELL_WINDOW_COPY, PIXWELL_NEAREST, PIXWELL_BILINEAR,
                                   PIXWELL_QUADRATIC, PIXWELL_CUBIC};
        for (int32_t bytesPerPixel : {3, 1}) {
            const Rows rows = makeRows(64, 48, bytesPerPixel, 0, false, 500 + bytesPerPixel);
            for (int32_t method : methods) {
                for (const Turn& turn : turns) {
                    Pixwell* image = load(rows);
                    observe(lib_.Resample(image, turn.centerX, turn.centerY, turn.windowWidth,
                                          turn.windowHeight, turn.angle, turn.scale, method));
                    readBack(image);
                    lib_.DestroyPixwell(image);
                }
            }
        }
        Pixwell* image = load(makeRows(20, 10, 3, 0, false, 9));
        // A scale of zero. Its result code is recorded and the same object goes on into the loop
        // below.
        observe(lib_.Resample(image, 10.0f, 5.0f, 8.0f, 8.0f, 0.2f, 0.0f, PIXWELL_CUBIC));
        // Repeated turns of one object, each working on the last one's output.
        for (int i = 0; i < 4; ++i) {
            // The angles are -0.5, -0.1, 0.3 and 0.7, and the method runs through three
            // consecutive values before returning to bilinear. The window is fixed while the
            // picture may change size, so it can reach beyond what is left of it.
            observe(lib_.Resample(image, 9.0f, 5.0f, 18.0f, 9.0f, 0.4f * i - 0.5f, 1.1f,
                                  PIXWELL_BILINEAR + i % 3));
            readBack(image);
        }
        lib_.DestroyPixwell(image);
        digest_.step("resampling");
    }

    void sharpening() {
        const float amounts[] = {0.0f, 0.5f, 1.0f, -0.75f, 3.3f};
        struct Size {
            int32_t width, height, bytesPerPixel;
        };
        // Pictures of 1 by 1 and 2 by 2 have no pixel with neighbours on all sides, and 3 by 3 has
        // exactly one, so border handling decides these results. The larger ones have an interior.
        const Size sizes[] = {{1, 1, 3}, {2, 2, 1}, {3, 3, 3}, {17, 9, 2}, {40, 30, 3}};
        for (const Size& size : sizes) {
            const Rows rows = makeRows(size.width, size.height, size.bytesPerPixel, 1, false,
                                       700 + size.width);
            for (float amount : amounts) {
                Pixwell* image = load(rows);
                // Sharpen9 first works on the output of Sharpen5, then on a fresh load further
                // down. If only the first differs between builds, the cause lies in the picture it
                // was given.
                observe(lib_.Sharpen5(image, amount));
                readBack(image);
                observe(lib_.Sharpen9(image, amount));
                readBack(image);
                lib_.DestroyPixwell(image);
                image = load(rows);
                observe(lib_.Sharpen9(image, amount));
                readBack(image);
                lib_.DestroyPixwell(image);
            }
        }
        digest_.step("sharpening");
    }

    void measure(Pixwell* image, float centerX, float centerY, float windowWidth,
                 float windowHeight, float angle) {
        // The value is observed whatever the result code says, so a refused call that writes its
        // output differs from one that leaves -1.
        int32_t value = -1;
        observe(lib_.GetSharpness(image, centerX, centerY, windowWidth, windowHeight, angle,
                                  &value));
        observe(value);
    }

    void sharpness() {
        struct Window {
            float centerX, centerY, windowWidth, windowHeight, angle;
        };
        // Besides windows well inside the 128 by 96 picture there are some that cross its edge,
        // one that covers it exactly, and one centred at x = -100 that spans -130 to -70 and
        // misses it entirely.
        const Window windows[] = {
            {64.0f, 48.0f, 64.0f, 40.0f, 0.0f},   {64.0f, 48.0f, 64.0f, 40.0f, 0.4f},
            {64.0f, 48.0f, 64.0f, 40.0f, -0.4f},  {64.0f, 48.0f, 40.0f, 64.0f, kPi / 2},
            {10.0f, 10.0f, 80.0f, 30.0f, 0.1f},   {120.0f, 90.0f, 70.0f, 50.0f, 0.0f},
            {64.0f, 48.0f, 30.0f, 20.0f, 0.0f},   {64.0f, 48.0f, 128.0f, 96.0f, 0.0f},
            {-100.0f, 48.0f, 60.0f, 20.0f, 0.0f}, {64.0f, 48.0f, 31.0f, 8.0f, 0.0f},
            // Angles far from zero, where a cosine's argument reduction shows.
            {64.0f, 48.0f, 64.0f, 40.0f, 12345.678f}, {64.0f, 48.0f, 64.0f, 40.0f, 1.0e20f},
            {64.0f, 48.0f, 64.0f, 40.0f, -3.0e38f},
        };
        for (int32_t bytesPerPixel : {3, 1, 2}) {
            Pixwell* image = load(makeRows(128, 96, bytesPerPixel, 0, false, 800 + bytesPerPixel));
            for (const Window& window : windows) {
                measure(image, window.centerX, window.centerY, window.windowWidth,
                        window.windowHeight, window.angle);
            }
            // The same windows are measured again on the sharpened picture, so both sets of
            // numbers come from one object and the second depends on the filter as well as on the
            // measure.
            observe(lib_.Sharpen5(image, 1.5f));
            for (const Window& window : windows) {
                measure(image, window.centerX, window.centerY, window.windowWidth,
                        window.windowHeight, window.angle);
            }
            observe(lib_.GetSharpness(image, 64.0f, 48.0f, 64.0f, 40.0f, 0.0f, nullptr));
            lib_.DestroyPixwell(image);
        }
        digest_.step("sharpness");
    }

    void marginRemoval() {
        struct Case {
            int32_t width, height, bytesPerPixel;
            int32_t frame[4];  // black columns left, rows top, columns right, rows bottom
        };
        // Among these are a picture without a frame, one that is black throughout (16 columns of
        // 16), and one with a frame on only two sides. In the 9 by 7 case a frame of 2 leaves 5 by
        // 3 pixels.
        const Case cases[] = {
            {40, 30, 3, {5, 3, 9, 6}},   {40, 30, 1, {0, 0, 0, 0}},  {33, 21, 3, {1, 2, 3, 4}},
            {24, 24, 2, {12, 0, 0, 12}}, {16, 16, 3, {16, 0, 0, 0}}, {50, 12, 1, {8, 1, 8, 1}},
            {9, 7, 3, {2, 2, 2, 2}},
        };
        uint32_t seed = 900;
        for (const Case& c : cases) {
            Pixwell* image = load(makeRows(c.width, c.height, c.bytesPerPixel, 2, false, seed++,
                                           c.frame));
            observe(lib_.RemoveBlackMargin(image));
            readBack(image);
            // A second call on the trimmed picture records whether it finds anything more to
            // remove.
            observe(lib_.RemoveBlackMargin(image));
            readBack(image);
            lib_.DestroyPixwell(image);
        }
        digest_.step("margin removal");
    }

    // ---- Conversions -----------------------------------------------------------

    // The whole block, padding included: the library zero-fills it.
    void observeBlock(uint8_t* block, int32_t rowStride, int32_t height) {
        // Whether there is a block is recorded first, so a refusal and a block of zero bytes do
        // not look alike. A block is owned by the caller here and is released only after its bytes
        // have been hashed.
        observe(block != nullptr);
        if (block == nullptr) {
            return;
        }
        // The size is computed by the host, not asked of the library, so a wrong stride passed in
        // would read the wrong number of bytes. On Windows releaseBlock also compares it with the
        // real size of the block.
        const uint32_t bytes = static_cast<uint32_t>(rowStride) * static_cast<uint32_t>(height);
        digest_.bytes(block, bytes);
        lib_.releaseBlock(block, bytes);
    }

    void conversions() {
        for (int32_t width : {1, 5, 8, 10, 33}) {
            for (int32_t height : {1, 4}) {
                for (int32_t padding : {0, 1, 7}) {
                    const uint32_t seed = 1000 + width * 31 + height * 7 + padding;
                    // Rows of the result are padded to 4 bytes. Width 5 gives 8 bytes of gray. For
                    // one bit a pixel, width 10 needs 2 bytes and takes 4, while width 33 needs 5
                    // and takes 8.
                    const int32_t grayStride = (width + 3) & ~3;
                    const int32_t bitStride = (((width + 7) >> 3) + 3) & ~3;

                    const Rows color = makeRows(width, height, 3, padding, false, seed);
                    Rows source = color;
                    observeBlock(lib_.ConvertBmp24bpp_to_8bpp(width, height, source.stride, 3,
                                                              source.first()),
                                 grayStride, height);
                    observeBlock(lib_.ConvertBmp24bpp_to_1bpp(width, height, source.stride, 3,
                                                              source.first()),
                                 bitStride, height);
                    // Records 1 when both colour conversions left the source rows, padding
                    // included, as they were. The gray conversion below is treated differently
                    // because it writes into its source.
                    observe(source.memory == color.memory);

                    Rows gray = makeRows(width, height, 1, padding, false, seed + 1);
                    observeBlock(lib_.ConvertBmp8bpp_to_1bpp(width, height, gray.stride, 1,
                                                             gray.first()),
                                 bitStride, height);
                    // The source rows were the accumulator.
                    digest_.bytes(gray.memory.data(), gray.memory.size());
                }
            }
        }
        // Flat sources and the wrap of the accumulator.
        for (uint8_t level : {0, 16, 128, 129, 239, 255}) {
            // Built anew for each level, since the conversion changes it. Twelve pixels need 2
            // bytes, padded to 4, hence the block of 4 by 3 bytes.
            std::vector<uint8_t> flat(12 * 3, level);
            observeBlock(lib_.ConvertBmp8bpp_to_1bpp(12, 3, 12, 1, flat.data()), 4, 3);
            digest_.bytes(flat.data(), flat.size());
        }
        uint8_t wrapping[] = {128, 250};
        observeBlock(lib_.ConvertBmp8bpp_to_1bpp(2, 1, 2, 1, wrapping), 4, 1);
        digest_.bytes(wrapping, sizeof wrapping);
        digest_.step("conversions");

        // Refused arguments give no block.
        uint8_t pixels[64] = {};
        // The numbers are width, height, stride and bytes per pixel; each row makes one of them
        // zero or negative.
        const int32_t refused[][4] = {{0, 1, 3, 1}, {1, 0, 3, 1}, {1, 1, 0, 1},
                                      {1, 1, 3, 0}, {-2, 1, 3, 1}, {1, 1, -3, 1}};
        for (const auto& a : refused) {
            // The zero size fits the expected null. Should a block come back after all, the 1
            // recorded for it changes the digest, and the size check on Windows fails too.
            observeBlock(lib_.ConvertBmp24bpp_to_8bpp(a[0], a[1], a[2], a[3], pixels), 0, 0);
            observeBlock(lib_.ConvertBmp24bpp_to_1bpp(a[0], a[1], a[2], a[3], pixels), 0, 0);
            observeBlock(lib_.ConvertBmp8bpp_to_1bpp(a[0], a[1], a[2], a[3], pixels), 0, 0);
        }
        observeBlock(lib_.ConvertBmp24bpp_to_8bpp(1, 1, 3, 3, nullptr), 0, 0);
        observeBlock(lib_.ConvertBmp24bpp_to_1bpp(1, 1, 3, 3, nullptr), 0, 0);
        observeBlock(lib_.ConvertBmp8bpp_to_1bpp(1, 1, 1, 1, nullptr), 0, 0);
        digest_.step("conversion refusals");
    }

    // A picture's usual road: file in, turned, sharpened, rated, file out.
    void typicalRoad() {
        const std::vector<uint8_t> file = makeFile(96, 72, 24, false, 3780, 3780, true, 4242);
        Pixwell* image = lib_.CreatePixwell();
        observe(lib_.SetBitmapImage(image, file.data(), static_cast<int32_t>(file.size())));
        observe(lib_.Resample(image, 48.0f, 36.0f, 80.0f, 60.0f, 0.15f, 1.2f, PIXWELL_CUBIC));
        observe(lib_.Sharpen5(image, 0.8f));
        measure(image, 40.0f, 30.0f, 64.0f, 48.0f, -0.1f);
        observe(lib_.Sharpen9(image, 0.4f));
        measure(image, 40.0f, 30.0f, 64.0f, 48.0f, 0.0f);
        observe(lib_.RemoveBlackMargin(image));
        readBack(image);
        lib_.DestroyPixwell(image);
        digest_.step("typical road");
    }

    // ---- Seeded calls ----------------------------------------------------------

    // Calls of every export in a seeded order on a few objects at once, with
    // sizes, strides and windows that the fixed cases do not reach. Each
    // argument is drawn into a variable of its own before the call: the order
    // in which a call's arguments are evaluated differs between compilers.
    void randomCalls() {
        // One generator decides everything below, so adding, removing or reordering a single draw
        // changes all the calls after it, not just the one at hand.
        Noise draw(20261224);
        Pixwell* objects[3] = {lib_.CreatePixwell(), lib_.CreatePixwell(), lib_.CreatePixwell()};
        for (int call = 0; call < 3000; ++call) {
            const int32_t operation = draw.below(11);
            // A reference into the array, so that the case that replaces an object stores the new
            // pointer where later calls will find it.
            Pixwell*& image = objects[draw.below(3)];
            int32_t width = 0, height = 0;
            // Not observed: the size only sets the range of the windows drawn below. It stays 0 if
            // the call writes nothing, and the 16 added there keeps the number of steps above
            // zero.
            lib_.GetBitmapInfo(image, &width, &height);
            switch (operation) {
            case 0: {
                const int32_t newWidth = 1 + draw.below(70);
                const int32_t newHeight = 1 + draw.below(40);
                const int32_t bytesPerPixel = 1 + draw.below(4);
                const int32_t padding = draw.below(5);
                const bool bottomUp = draw.below(2) == 1;
                const uint32_t seed = draw.next32();
                // A braced list is evaluated from left to right, so these four draws have a fixed
                // order, unlike the arguments of a call.
                const int32_t frame[4] = {draw.below(6), draw.below(6), draw.below(6),
                                          draw.below(6)};
                // The frame has been drawn by now whether it is used or not, so the number of
                // draws here does not depend on the outcome.
                const bool framed = draw.below(3) == 0;
                Rows rows = makeRows(newWidth, newHeight, bytesPerPixel, padding, bottomUp, seed,
                                     framed ? frame : nullptr);
                // Only the result code is recorded. The loaded picture enters the digest through a
                // later read-back, either in this loop or in the one at the end.
                observe(lib_.SetBitmap(image, rows.width, rows.height, rows.stride,
                                       rows.bytesPerPixel, rows.first()));
                break;
            }
            case 1: {
                // Centres run from 8 pixels before the picture to just under 8 after it. For a
                // width of 40 there are 224 steps, from -8 to 47.75.
                const float centerX = draw.grid(-8.0f, 0.25f, 4 * (width + 16));
                const float centerY = draw.grid(-8.0f, 0.25f, 4 * (height + 16));
                const float windowWidth = draw.grid(0.5f, 0.5f, 128);
                const float windowHeight = draw.grid(0.5f, 0.5f, 128);
                // From -3.25 to 3.21875 in steps of 1/32, a little more than a full turn. The
                // scale that follows runs from 0.25 to 1.5625.
                const float angle = draw.grid(-3.25f, 0.03125f, 208);
                const float scale = draw.grid(0.25f, 0.0625f, 22);
                const int32_t method = draw.below(6) - 1;  // 4 is outside the kernels
                observe(lib_.Resample(image, centerX, centerY, windowWidth, windowHeight, angle,
                                      scale, method));
                break;
            }
            case 2:
                observe(lib_.RemoveBlackMargin(image));
                break;
            case 3: {
                const float amount = draw.grid(-1.0f, 0.0625f, 64);
                observe(lib_.Sharpen5(image, amount));
                break;
            }
            case 4: {
                const float amount = draw.grid(-1.0f, 0.0625f, 64);
                observe(lib_.Sharpen9(image, amount));
                break;
            }
            case 5: {
                const float centerX = draw.grid(-8.0f, 0.5f, 2 * (width + 16));
                const float centerY = draw.grid(-8.0f, 0.5f, 2 * (height + 16));
                const float windowWidth = draw.grid(1.0f, 1.0f, 96);
                const float windowHeight = draw.grid(1.0f, 1.0f, 96);
                // From -1.625 to 1.59375, so slightly beyond a quarter turn either way.
                const float angle = draw.grid(-1.625f, 0.03125f, 104);
                measure(image, centerX, centerY, windowWidth, windowHeight, angle);
                break;
            }
            case 6: {
                // The picture of one object written and loaded into another.
                Pixwell* other = objects[draw.below(3)];
                // The other object may be the same one, which then loads its own file. The vector
                // is separate memory, so the load does not depend on the object that wrote it.
                const std::vector<uint8_t> file = readBackFile(other);
                // About half the time the file is stated one byte short. An object without a
                // picture gives an empty file, so the stated length is then 0 or -1.
                const int32_t statedLength = static_cast<int32_t>(file.size()) - draw.below(2);
                observe(lib_.SetBitmapImage(image, file.data(), statedLength));
                break;
            }
            case 7: {
                const int32_t fileWidth = 1 + draw.below(40);
                const int32_t fileHeight = 1 + draw.below(20);
                const int bitCounts[] = {1, 4, 8, 16, 24, 32};
                const int bitCount = bitCounts[draw.below(6)];
                const bool topDown = draw.below(2) == 1;
                const int32_t pelsX = draw.below(40000);
                const int32_t pelsY = draw.below(40000);
                const bool statesImageSize = draw.below(2) == 1;
                const uint32_t seed = draw.next32();
                const std::vector<uint8_t> file = makeFile(fileWidth, fileHeight, bitCount,
                                                           topDown, pelsX, pelsY,
                                                           statesImageSize, seed);
                observe(lib_.SetBitmapImage(image, file.data(),
                                            static_cast<int32_t>(file.size())));
                break;
            }
            case 8: {
                const int32_t rowWidth = 1 + draw.below(80);
                const int32_t rowCount = 1 + draw.below(12);
                const int32_t padding = draw.below(9);
                const uint32_t seed = draw.next32();
                const Rows color = makeRows(rowWidth, rowCount, 3, padding, false, seed);
                const Rows gray = makeRows(rowWidth, rowCount, 1, padding, false, seed + 1);
                // This case leaves the chosen object alone; the conversions take plain rows and no
                // object.
                randomConversions(color, gray);
                break;
            }
            case 9:
                lib_.DestroyPixwell(image);
                // Stored through the reference, so the slot never keeps the destroyed pointer.
                image = lib_.CreatePixwell();
                observe(image != nullptr);
                break;
            default:
                readBack(image);
                break;
            }
        }
        // Brings the final state of all three objects into the digest, including changes that no
        // read-back inside the loop came round to.
        for (Pixwell* image : objects) {
            readBack(image);
            lib_.DestroyPixwell(image);
        }
        digest_.step("seeded calls");
    }

    void randomConversions(const Rows& color, const Rows& gray) {
        const int32_t width = color.width;
        const int32_t height = color.height;
        const int32_t grayStride = (width + 3) & ~3;
        const int32_t bitStride = (((width + 7) >> 3) + 3) & ~3;
        // Both colour conversions share this one copy, so if the first changed the rows, the
        // second would see it and its block would differ.
        Rows source = color;
        observeBlock(lib_.ConvertBmp24bpp_to_8bpp(width, height, source.stride, 3, source.first()),
                     grayStride, height);
        observeBlock(lib_.ConvertBmp24bpp_to_1bpp(width, height, source.stride, 3, source.first()),
                     bitStride, height);
        // A copy because the conversion writes into the rows it is given. What it leaves there is
        // hashed after the block.
        Rows accumulator = gray;
        observeBlock(lib_.ConvertBmp8bpp_to_1bpp(width, height, accumulator.stride, 1,
                                                 accumulator.first()),
                     bitStride, height);
        digest_.bytes(accumulator.memory.data(), accumulator.memory.size());
    }
};

}  // namespace

uint64_t runScenario(const Library& library, bool trace) {
    // A new Scenario starts from a fresh hash, so repeated runs in one process can be compared
    // directly, as the host does for its stack offsets. The temporary lives until run has returned
    // its number.
    return Scenario(library, trace).run();
}

}  // namespace host
