// The extension exports on small pictures of 1 to 3 channels with any
// contents (noise, flat, sparse, bilevel, or a page with a dark border and
// slanted lines), with any arguments (out of range, NaN, infinities) and
// failing allocations. A sequence of up to 16 calls on one object; after
// each call the object is checked against the documented promises: result
// codes, out-values, a box inside the picture, a crop that is the box, an
// unchanged object after a refusal, blocks of the documented size released
// with free, and the 24-bit binarization equal to the 8-bit one on the gray
// rows. A copy of the object checks that ResampleFill with fill 0 is Resample.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "fuzz_input.h"
#include "image/image.h"
#include "resample_size.h"
#include "support/lined_page.h"
#include "support/object_snapshot.h"

namespace {

using pixwell_fuzz::Input;
using pixwell_fuzz::TurnSize;
using pixwell_fuzz::turnSize;
using support::Snapshot;

// A broken promise, with the line that states it.
#define require(holds)                                                                      \
    ((holds) ? void()                                                                       \
             : (std::fprintf(stderr, "extensions.cpp:%d: %s\n", __LINE__, #holds),         \
                pixwell_fuzz::fail()))

constexpr int kMaxCalls = 16;

struct Session {
    Input input;
    Pixwell* image = nullptr;
    Pixwell* twin = nullptr;  // a copy of the picture, for Resample beside ResampleFill
    // The countdown for the next call: 0 when no allocation may fail.
    uint8_t countdown = 0;
};

// A light page with a dark border of its own width on each side and dark
// lines of a slope, so that the skew and margin code leave their early exits.
void fillPage(uint8_t* pixels, int32_t width, int32_t height, int64_t stride,
              int32_t bytesPerPixel, Input& input) {
    support::LinedPage page;
    page.width = width;
    page.height = height;
    page.bytesPerPixel = bytesPerPixel;
    page.stride = stride;
    page.frameLeft = input.byte() % 16;
    page.frameTop = input.byte() % 16;
    page.frameRight = input.byte() % 16;
    page.frameBottom = input.byte() % 16;
    page.paper = 160 + input.byte() % 96;
    page.frame = input.byte() % 128;
    page.ink = page.paper / 4;
    // Lines one row thick, 3 to 14 rows apart, rising a signed byte's rows
    // every 64 columns, in words of 15 columns and gaps of 5.
    page.pitch = 3 + input.byte() % 12;
    page.thickness = 1;
    page.rise = -int8_t(input.byte());
    page.run = 64;
    page.wordColumns = 5;
    page.wordGroup = 4;
    support::drawLinedPage(page, pixels);
}

void loadPicture(Session& session) {
    Input& input = session.input;
    const uint8_t shape = input.byte();
    const int32_t width = input.byte() % 160 + (shape & 1);
    const int32_t height = input.byte() % 160 + ((shape >> 1) & 1);
    const int32_t bytesPerPixel = 1 + (shape >> 2) % 4;  // 4: three channels and a spare byte
    const int32_t padding = (shape >> 4) % 4;
    const bool bottomUp = shape & 0x40;
    const int64_t stride = int64_t{width} * bytesPerPixel + padding;
    const size_t length = height == 0 ? 0 : size_t(stride * (height - 1) + width * bytesPerPixel);
    std::vector<uint8_t> pixels(length);
    if (shape & 0x80) {
        fillPage(pixels.data(), width, height, stride, bytesPerPixel, input);
    } else {
        const uint32_t seed = input.u32();
        pixwell_fuzz::fillPixels(pixels.data(), pixels.size(), seed, input.byte());
    }
    const uint8_t* firstRow =
        bottomUp && height > 0 ? pixels.data() + stride * (height - 1) : pixels.data();
    const int32_t signedStride = int32_t(bottomUp ? -stride : stride);
    require(SetBitmap(session.image, width, height, signedStride, bytesPerPixel, firstRow) == 0);
}

// Thresholds and windows near and past their limits, or any 32-bit value.
int32_t pickInt(Input& input, const int32_t* special, size_t count) {
    const uint8_t selector = input.byte();
    if (selector < count) {
        return special[selector];
    }
    if (selector < 64) {
        return input.i32();
    }
    return selector < 160 ? input.byte() : int32_t(int8_t(input.byte()));
}

int32_t pickThreshold(Input& input) {
    static const int32_t kSpecial[] = {0, 1, 128, 254, 255, 256, -1, INT32_MIN, INT32_MAX};
    return pickInt(input, kSpecial, sizeof kSpecial / sizeof kSpecial[0]);
}

// A call that failed left the object as it was.
void checkRefusal(int32_t result, const Snapshot& before, Pixwell* image) {
    if (result != 0) {
        require(Snapshot(*image) == before);
    }
}

void callMeasureSkew(Session& session) {
    Input& input = session.input;
    const float maxAngle = input.byte() & 1 ? input.real() : float(input.byte() + 1) / 326.0f;
    const uint8_t nulls = input.byte();
    Pixwell* image = session.image;
    const Snapshot before(*image);
    float angle = 12345.0f;
    int32_t confidence = -7;
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result = MeasureSkew(image, maxAngle, (nulls & 1) ? nullptr : &angle,
                                       (nulls & 2) ? nullptr : &confidence);
    pixwell::setAllocationFailureCountdown(0);
    require(result == 0 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    require(Snapshot(*image) == before);  // the picture is only read
    const bool validAngle = maxAngle > 0.0f && maxAngle <= 0.785398163397448f;
    if (!validAngle || image->pixelCount == 0) {
        require(result == E_INVALIDARG);
    } else {
        require(result != E_INVALIDARG);
    }
    if (result == E_OUTOFMEMORY) {
        require(session.countdown != 0);
    }
    if (result != 0) {
        require(angle == 12345.0f && confidence == -7);
        return;
    }
    if (!(nulls & 1)) {
        require(std::isfinite(angle) && std::fabs(angle) <= maxAngle);
    }
    // A picture a window copy left 0 wide or high has nothing line-like.
    if (before.width == 0 || before.height == 0) {
        require((nulls & 1) || angle == 0.0f);
        require((nulls & 2) || confidence == 0);
    }
    if (!(nulls & 2)) {
        require(confidence >= 0 && confidence <= 1000);
        if (!(nulls & 1) && confidence == 0) {
            require(angle == 0.0f);
        }
    }
}

struct Box {
    int32_t left = -1, top = -1, width = -1, height = -1;
};

int32_t findBox(Pixwell* image, int32_t threshold, Box& box) {
    return FindContentBox(image, threshold, &box.left, &box.top, &box.width, &box.height);
}

// hasPicture: pixelCount is not 0. A window copy that starts past the far
// border leaves such a picture 0 wide or high: its whole box is then empty.
void checkBox(int32_t result, const Box& box, const Snapshot& picture, bool hasPicture,
              int32_t threshold) {
    const bool refused = threshold < 0 || threshold > 255 || !hasPicture;
    require(refused == (result == E_INVALIDARG));
    if (refused) {
        require(box.left == -1 && box.top == -1 && box.width == -1 && box.height == -1);
        return;
    }
    require(result == 0 || result == 1);
    require(box.left >= 0 && box.top >= 0);
    require(box.width >= 1 || picture.width == 0);
    require(box.height >= 1 || picture.height == 0);
    require(int64_t{box.left} + box.width <= picture.width);
    require(int64_t{box.top} + box.height <= picture.height);
    const bool whole = box.left == 0 && box.top == 0 && box.width == picture.width &&
                       box.height == picture.height;
    if (result == 1 || threshold == 0) {
        require(whole);
    }
    if (threshold == 0 && picture.width > 0 && picture.height > 0) {
        require(result == 0);  // no pixel is dark (the lines of an empty picture are all border)
    }
}

void callFindContentBox(Session& session) {
    Input& input = session.input;
    const int32_t threshold = pickThreshold(input);
    const uint8_t nulls = input.byte();
    Pixwell* image = session.image;
    const Snapshot before(*image);
    Box box;
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result = findBox(image, threshold, box);  // obtains no memory: cannot fail
    pixwell::setAllocationFailureCountdown(0);
    checkBox(result, box, before, image->pixelCount != 0, threshold);
    require(Snapshot(*image) == before);
    // Any out-pointer may be NULL; the result does not depend on them.
    Box partial;
    const int32_t again = FindContentBox(image, threshold, (nulls & 1) ? nullptr : &partial.left,
                                         (nulls & 2) ? nullptr : &partial.top,
                                         (nulls & 4) ? nullptr : &partial.width,
                                         (nulls & 8) ? nullptr : &partial.height);
    require(again == result);
    if (result >= 0) {
        require((nulls & 1) || partial.left == box.left);
        require((nulls & 2) || partial.top == box.top);
        require((nulls & 4) || partial.width == box.width);
        require((nulls & 8) || partial.height == box.height);
    }
}

void callRemoveDarkMargin(Session& session) {
    const int32_t threshold = pickThreshold(session.input);
    Pixwell* image = session.image;
    const Snapshot before(*image);
    Box box;
    const int32_t expected = findBox(image, threshold, box);
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result = RemoveDarkMargin(image, threshold);
    pixwell::setAllocationFailureCountdown(0);
    require(result == expected);  // obtains no memory, so a failing allocation changes nothing
    checkRefusal(result, before, image);
    if (result != 0) {
        return;
    }
    // Exactly the box, cut out of the picture before, at its resolution.
    const Snapshot after(*image);
    require(after.width == box.width && after.height == box.height);
    require(after.dpiX == before.dpiX && after.dpiY == before.dpiY);
    require(after.channelCount == before.channelCount);
    for (int k = 0; k < before.channelCount; ++k) {
        for (int32_t y = 0; y < box.height; ++y) {
            for (int32_t x = 0; x < box.width; ++x) {
                require(after.at(k, x, y) == before.at(k, box.left + x, box.top + y));
            }
        }
    }
}

int64_t grayStride(int32_t width) {
    return (int64_t{width} + 3) & ~int64_t{3};
}

int64_t bitStride(int32_t width) {
    return (((int64_t{width} + 7) >> 3) + 3) & ~int64_t{3};
}

// A block as documented: exactly bitStride x height bytes, zero after the
// last pixel of every row.
void checkBits(uint8_t* block, int32_t width, int32_t height) {
    const int64_t rowStride = bitStride(width);
    require(__sanitizer_get_allocated_size(block) == size_t(rowStride * height));
    const int64_t usedBytes = (int64_t{width} + 7) >> 3;
    const uint8_t lastMask = uint8_t(0xFF >> (width % 8 == 0 ? 8 : width % 8));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = block + y * rowStride;
        require((row[usedBytes - 1] & lastMask) == 0);
        for (int64_t x = usedBytes; x < rowStride; ++x) {
            require(row[x] == 0);
        }
    }
}

bool bitAt(const uint8_t* block, int32_t width, int32_t x, int32_t y) {
    return (block[y * bitStride(width) + (x >> 3)] >> (7 - (x & 7))) & 1;
}

struct BinarizeArgs {
    int32_t method, threshold, window;
    float strength;
};

// Each method checks only the arguments it looks at: Otsu's and the local
// one none of them, the fixed one its threshold, the adaptive one all three.
bool argumentsValid(const BinarizeArgs& args) {
    const bool threshold = args.threshold >= 0 && args.threshold <= 255;
    switch (args.method) {
        case PIXWELL_THRESHOLD_FIXED: return threshold;
        case PIXWELL_THRESHOLD_OTSU:
        case PIXWELL_THRESHOLD_LOCAL: return true;
        case PIXWELL_THRESHOLD_ADAPTIVE:
            return threshold && args.window >= 3 && args.window <= 255 && args.window % 2 == 1 &&
                   args.strength >= 0.0f && args.strength <= 1.0f;
        default: return false;
    }
}

BinarizeArgs pickBinarizeArgs(Input& input) {
    static const int32_t kMethods[] = {0, 1, 2, 3, -1, 4, INT32_MIN, 3};
    static const int32_t kWindows[] = {3, 5, 15, 31, 255, 253, 1, 2, 4, 257, 0, -3};
    BinarizeArgs args;
    const uint8_t method = input.byte();
    args.method = method < 240 ? method % 4 : kMethods[method % 8];
    args.threshold = pickThreshold(input);
    args.window = pickInt(input, kWindows, sizeof kWindows / sizeof kWindows[0]);
    const uint8_t strength = input.byte();
    args.strength = strength < 200 ? float(strength % 101) / 100.0f : input.real();
    return args;
}

// Rows of 1 or 3 bytes a pixel at a tight, padded or overlapping stride; a
// few refused shapes. The buffer holds exactly the bytes a caller provides.
void callBinarize(Session& session, bool color) {
    Input& input = session.input;
    const uint8_t shape = input.byte();
    const BinarizeArgs args = pickBinarizeArgs(input);
    // Working rows past 32 bits: refused before the one row is read.
    if (shape == 0xF6 && (args.method == PIXWELL_THRESHOLD_ADAPTIVE ||
                          args.method == PIXWELL_THRESHOLD_LOCAL)) {
        const int32_t wide = 214748365;
        uint8_t source[16] = {};
        uint8_t* block = color ? BinarizeBmp24bpp_to_1bpp(wide, 1, 3 * wide, 3, source,
                                                          args.method, args.threshold,
                                                          args.window, args.strength)
                               : BinarizeBmp8bpp_to_1bpp(wide, 1, wide, 1, source, args.method,
                                                         args.threshold, args.window,
                                                         args.strength);
        require(block == nullptr);
        return;
    }
    if (shape >= 0xF8) {
        static const int32_t kRefused[][4] = {
            {0, 1, 3, 3}, {1, 0, 3, 3}, {1, 1, 0, 3}, {1, 1, 3, 0},
            {-1, 1, 3, 3}, {1, 1, -3, 3}, {INT32_MAX, 32, 1, 3}, {1 << 29, 1 << 10, 1, 1},
        };
        const int32_t* refused = kRefused[shape % 8];
        uint8_t source[16] = {};
        uint8_t* block = color ? BinarizeBmp24bpp_to_1bpp(refused[0], refused[1], refused[2],
                                                          refused[3], source, args.method,
                                                          args.threshold, args.window,
                                                          args.strength)
                               : BinarizeBmp8bpp_to_1bpp(refused[0], refused[1], refused[2],
                                                         refused[3], source, args.method,
                                                         args.threshold, args.window,
                                                         args.strength);
        require(block == nullptr);
        return;
    }
    const int32_t width = 1 + input.byte() % 128;
    const int32_t height = 1 + input.byte() % 64;
    const int32_t bytesPerPixel = 1 + (shape & 3);  // no effect on the layout
    const int32_t pixelBytes = color ? 3 : 1;
    const int64_t rowBytes = int64_t{width} * pixelBytes;
    int64_t stride = rowBytes;
    switch ((shape >> 2) % 4) {
        case 1: stride = rowBytes + input.byte() % 8; break;
        case 2: stride = 1 + input.byte() % rowBytes; break;  // rows overlap
        default: break;
    }
    std::vector<uint8_t> source(size_t(stride * (height - 1) + rowBytes));
    if (shape & 0x10) {
        fillPage(source.data(), width, height, stride, pixelBytes, input);
    } else {
        const uint32_t seed = input.u32();
        pixwell_fuzz::fillPixels(source.data(), source.size(), seed, input.byte());
    }
    const std::vector<uint8_t> original = source;
    const bool useNull = shape == 0xF7;

    pixwell::setAllocationFailureCountdown(session.countdown);
    const uint8_t* pixels = useNull ? nullptr : source.data();
    uint8_t* block =
        color ? BinarizeBmp24bpp_to_1bpp(width, height, int32_t(stride), bytesPerPixel, pixels,
                                         args.method, args.threshold, args.window, args.strength)
              : BinarizeBmp8bpp_to_1bpp(width, height, int32_t(stride), bytesPerPixel, pixels,
                                        args.method, args.threshold, args.window, args.strength);
    pixwell::setAllocationFailureCountdown(0);
    require(source == original);  // only read
    if (!argumentsValid(args) || useNull) {
        require(block == nullptr);
        return;
    }
    if (block == nullptr) {
        require(session.countdown != 0);
        return;
    }
    checkBits(block, width, height);
    // The gray rows of the documented formula, tightly at grayStride.
    std::vector<uint8_t> gray(size_t(grayStride(width) * height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = source.data() + y * stride + int64_t{x} * pixelBytes;
            gray[size_t(y * grayStride(width) + x)] =
                color ? uint8_t((pixel[0] + pixel[1] + pixel[2]) / 3) : pixel[0];
        }
    }
    if (args.method == PIXWELL_THRESHOLD_FIXED) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                require(bitAt(block, width, x, y) ==
                        (gray[size_t(y * grayStride(width) + x)] > args.threshold));
            }
        }
    } else if (color) {
        uint8_t* fromGray = BinarizeBmp8bpp_to_1bpp(width, height, int32_t(grayStride(width)), 1,
                                                    gray.data(), args.method, args.threshold,
                                                    args.window, args.strength);
        require(fromGray != nullptr);
        require(std::memcmp(fromGray, block, size_t(bitStride(width) * height)) == 0);
        std::free(fromGray);
    }
    std::free(block);
}

void callBinarize8(Session& session) {
    callBinarize(session, false);
}

void callBinarize24(Session& session) {
    callBinarize(session, true);
}

// The whole state a turn reads, plane values beyond 0..255 included (a
// round trip through GetBitmap would keep only their low bytes).
bool copyPicture(Pixwell* from, Pixwell* to) {
    const size_t count = size_t(from->width) * size_t(from->height);
    if (from->pixelCount == 0 || count == 0) {
        return false;
    }
    const int32_t bytesPerPixel = std::max(from->channelCount, 1);
    const std::vector<uint8_t> rows(count * bytesPerPixel);
    require(SetBitmap(to, from->width, from->height, from->width * bytesPerPixel, bytesPerPixel,
                      rows.data()) == 0);
    require(size_t(to->pixelCount) >= count);
    to->channelCount = from->channelCount;
    // The copy takes the source's storage form, so both take the same paths.
    require(pixwell::isNarrow(*from) ? pixwell::narrowPicture(*to)
            : pixwell::isMid(*from)  ? pixwell::midPicture(*to)
                                     : pixwell::widenPicture(*to));
    for (int k = 0; k < 3; ++k) {
        std::memcpy(to->planes[k], from->planes[k], size_t(from->sampleSize) * count);
    }
    to->dpiX = from->dpiX;
    to->dpiY = from->dpiY;
    to->resolutionScale = from->resolutionScale;
    return true;
}

int32_t pickFill(Input& input) {
    static const int32_t kSpecial[] = {0, 255, 128, 256, -1, INT32_MIN, INT32_MAX};
    return pickInt(input, kSpecial, sizeof kSpecial / sizeof kSpecial[0]);
}

void callResampleFill(Session& session) {
    Input& input = session.input;
    float args[6];
    for (float& arg : args) {
        arg = input.real();
    }
    const int32_t method = int8_t(input.byte());
    const int32_t fill = pickFill(input);
    Pixwell* image = session.image;
    const TurnSize size = turnSize(image, args);
    if (size == TurnSize::large) {
        return;
    }
    const Snapshot before(*image);
    const bool hadPicture = image->pixelCount != 0;
    const bool cloned = fill == 0 && session.countdown == 0 && copyPicture(image, session.twin);
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result = ResampleFill(image, args[0], args[1], args[2], args[3], args[4],
                                        args[5], method, fill);
    pixwell::setAllocationFailureCountdown(0);
    require(result == 0 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    checkRefusal(result, before, image);
    if (fill < 0 || fill > 255 || args[5] == 0.0f || !hadPicture) {
        require(result == E_INVALIDARG);
    }
    if (result == E_OUTOFMEMORY) {
        require(session.countdown != 0 || size == TurnSize::tooLarge);
    }
    int32_t dpiX = 0, dpiY = 0;
    GetBitmapInfoDpi(image, &dpiX, &dpiY);
    require(dpiX == before.dpiX && dpiY == before.dpiY);
    // Resample is ResampleFill with fill 0: the twin, a copy of the object
    // before the call, turned by Resample, must give the same result and picture.
    if (cloned) {
        require(Resample(session.twin, args[0], args[1], args[2], args[3], args[4], args[5],
                         method) == result);
        require(Snapshot(*session.twin).samePicture(Snapshot(*image)));
    }
}

// The document-page exports: refusals and failures leave the object as it
// was; a bed removal or a page job only shrinks the picture; the page job
// leaves one channel and a report that matches the picture.
int32_t pickLevel(Input& input) {
    static const int32_t kSpecial[] = {-1, 0, 1, 128, 255, 256, -2, INT32_MIN};
    return pickInt(input, kSpecial, sizeof kSpecial / sizeof kSpecial[0]);
}

int32_t pickCellSize(Input& input) {
    static const int32_t kSpecial[] = {-1, 0, 4, 8, 16, 128, 2, 6, 256};
    return pickInt(input, kSpecial, sizeof kSpecial / sizeof kSpecial[0]);
}

void callMeasureBorderLevel(Session& session) {
    Pixwell* image = session.image;
    const Snapshot before = Snapshot(*image);
    int32_t level = -7, paper = -7;
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result = MeasureBorderLevel(image, &level, &paper);
    pixwell::setAllocationFailureCountdown(0);
    require(Snapshot(*image) == before);  // the picture is only read
    require(result == 0 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    if (image->pixelCount == 0) require(result == E_INVALIDARG);
    if (result == 0) {
        require(level >= 0 && level <= 255 && paper >= 0 && paper <= 255);
        require(level == 0 || level < paper);
    } else {
        require(level == -7 && paper == -7);
    }
}

void callRemoveBed(Session& session) {
    const int32_t level = pickLevel(session.input);
    Pixwell* image = session.image;
    const Snapshot before = Snapshot(*image);
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result = RemoveBed(image, level);
    pixwell::setAllocationFailureCountdown(0);
    require(result == 0 || result == 1 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    checkRefusal(result, before, image);
    if (level < 0 || level > 255 || image->pixelCount == 0) require(result == E_INVALIDARG);
    const Snapshot after = Snapshot(*image);
    require(after.width <= before.width && after.height <= before.height);
    require(after.width > 0 || before.width == 0);
}

void callFlattenBackground(Session& session) {
    const int32_t cellSize = pickCellSize(session.input);
    Pixwell* image = session.image;
    const Snapshot before = Snapshot(*image);
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result = FlattenBackground(image, cellSize);
    pixwell::setAllocationFailureCountdown(0);
    require(result == 0 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    checkRefusal(result, before, image);
    const bool validCell = cellSize == -1 || (cellSize >= 4 && cellSize <= 128 &&
                                              (cellSize & (cellSize - 1)) == 0);
    if (!validCell || image->pixelCount == 0) require(result == E_INVALIDARG);
    const Snapshot after = Snapshot(*image);
    require(after.width == before.width && after.height == before.height);
}

void callCleanPage(Session& session) {
    Input& input = session.input;
    const int32_t borderLevel = pickLevel(input);
    const int32_t cellSize = pickCellSize(input);
    const float maxAngle = input.byte() & 1 ? input.real() : float(input.byte() % 4) / 10.0f;
    // 0..1020 in steps of 4 (1001 and up refused), or the threshold's specials as they are.
    const int32_t picked = pickThreshold(input);
    const int32_t minConfidence = picked >= 0 && picked <= 255 ? picked * 4 : picked;
    Pixwell* image = session.image;
    const Snapshot before = Snapshot(*image);
    int32_t report[PIXWELL_CLEAN_REPORT_COUNT];
    std::fill(report, report + PIXWELL_CLEAN_REPORT_COUNT, -7);
    float angle = 12345.0f;
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result =
        CleanPage(image, borderLevel, cellSize, maxAngle, minConfidence, report, &angle);
    pixwell::setAllocationFailureCountdown(0);
    require(result == 0 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    checkRefusal(result, before, image);
    if (result != 0) {
        require(report[0] == -7 && angle == 12345.0f);
        return;
    }
    const Snapshot after = Snapshot(*image);
    require(after.channelCount == 1);
    // The turn keeps the size except on pictures too small for its window.
    if (report[6] == 0) require(after.width == report[2] && after.height == report[3]);
    require(after.width <= before.width && after.height <= before.height);
    require(report[0] >= 0 && report[0] <= 255 && (report[1] == 0 || report[1] == 1));
    require(report[5] >= 0 && report[5] <= 1000 && (report[6] == 0 || report[6] == 1));
    require(std::fabs(angle) <= maxAngle);
}

void callMeasureOrientation(Session& session) {
    const uint8_t nulls = session.input.byte();
    Pixwell* image = session.image;
    const Snapshot before(*image);
    int32_t turn = -7;
    int32_t confidence = -7;
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result = MeasureOrientation(image, (nulls & 1) ? nullptr : &turn,
                                              (nulls & 2) ? nullptr : &confidence);
    pixwell::setAllocationFailureCountdown(0);
    require(result == 0 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    require(Snapshot(*image) == before);  // the picture is only read
    require((result == E_INVALIDARG) == (image->pixelCount == 0));
    if (result != 0) {
        require(turn == -7 && confidence == -7);
        return;
    }
    if (!(nulls & 1)) require(turn == 0 || turn == 90 || turn == 180 || turn == 270);
    if (!(nulls & 2)) require(confidence >= 0 && confidence <= 1000);
    if (!(nulls & 3)) require(confidence > 0 || turn == 0);
}

void callInjectFailure(Session& session) {
    session.countdown = session.input.byte() % 6;
}

// The call numbers are fixed so that committed inputs keep their meaning.
using Call = void (*)(Session&);
const Call kCalls[8] = {
    loadPicture,           // 0
    callMeasureSkew,       // 1
    callFindContentBox,    // 2
    callRemoveDarkMargin,  // 3
    callBinarize8,         // 4
    callBinarize24,        // 5
    callResampleFill,      // 6
    callInjectFailure,     // 7
};
// Added later, behind the highest choices, so the inputs committed before
// keep the meaning of every other choice.
const Call kPaperCalls[4] = {
    callMeasureBorderLevel,  // 0xF0 + 4n
    callRemoveBed,           // 0xF1 + 4n
    callFlattenBackground,   // 0xF2 + 4n
    callCleanPage,           // 0xF3 + 4n
};
// MeasureOrientation took 0xEF, the highest choice below those (before, one
// of the eight callInjectFailure choices of kCalls).

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session session{Input{data, size}};
    session.image = CreatePixwell();
    session.twin = CreatePixwell();
    require(session.image != nullptr && session.twin != nullptr);
    const int calls = session.input.byte() % (kMaxCalls + 1);
    for (int i = 0; i < calls && !session.input.exhausted(); ++i) {
        const uint8_t choice = session.input.byte();
        const Call call = choice >= 0xF0   ? kPaperCalls[choice % 4]
                          : choice == 0xEF ? callMeasureOrientation
                                           : kCalls[choice % 8];
        call(session);
        if (call != callInjectFailure) {
            session.countdown = 0;
        }
    }
    pixwell::setAllocationFailureCountdown(0);
    DestroyPixwell(session.image);
    DestroyPixwell(session.twin);
    return 0;
}
