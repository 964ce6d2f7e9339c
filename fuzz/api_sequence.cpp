// A sequence of up to 32 calls on two image objects, decoded from the input:
// loads of every shape and depth, reads into tight buffers at any stride,
// the operations with any floats (NaN, infinities, huge, negative, denormal),
// the conversions, and failing allocations at any point. After every call both objects are
// checked for agreement between their sizes and planes and read back whole,
// so a call that leaves an object inconsistent is caught by the sanitizers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "fuzz_input.h"
#include "image/image.h"
#include "resample_size.h"
#include "support/bmp_headers.h"
#include "support/object_snapshot.h"

namespace {

using pixwell_fuzz::Input;
using pixwell_fuzz::resampleIsTractable;
using pixwell_fuzz::require;
using support::Snapshot;

// Both indices are also written out by hand in touchBoth and pickSourceAndTarget, so a third
// object would need more than a larger number here.
constexpr int kObjects = 2;
constexpr int kMaxCalls = 32;

struct Session {
    Input input;
    // The session owns these objects. An entry is null after CreatePixwell has failed, and stays
    // null until a later callLifecycle on that slot succeeds, so each call has to allow for it.
    Pixwell* objects[kObjects] = {};

    // Set by pick and touchBoth, read and cleared by the main loop, which runs checkObject only on
    // the marked objects.
    bool touched[kObjects] = {};

    // Returns a reference to the slot, not a copy of the pointer, because callLifecycle stores a
    // new object through it. The slot is marked even if the call then returns early.
    Pixwell*& pick() {
        const int which = input.byte() % kObjects;
        touched[which] = true;
        return objects[which];
    }

    // For the calls that use both objects.
    void touchBoth() { touched[0] = touched[1] = true; }
};

// Every byte the object writes for its picture, into a buffer that holds
// exactly those bytes, at a positive or negative stride.
void readBack(Pixwell* image, int32_t extraStride, bool bottomUp) {
    int32_t width = 0, height = 0;
    // With a null buffer GetBitmap serves as a size query here, so the zero strides do not matter.
    GetBitmap(image, &width, &height, 0, 0, nullptr);
    if (width <= 0 || height <= 0) {
        return;
    }
    const int64_t rowBytes = int64_t{width} * image->channelCount;
    const int64_t stride = rowBytes + extraStride;
    // The last row carries no padding, so one byte written after it is already out of bounds.
    // Width 5, 3 channels, extraStride 2 and height 4 give rows of 15 bytes, a stride of 17 and 17
    // * 3 + 15 = 66 bytes.
    std::vector<uint8_t> buffer(size_t(stride * (height - 1) + rowBytes));
    // Bottom-up, the first row sits at the highest address and the negative stride walks down to
    // the start of the buffer.
    uint8_t* firstRow = bottomUp ? buffer.data() + stride * (height - 1) : buffer.data();
    // The call passes 0 for the bytes per pixel while the buffer was sized from channelCount, so
    // the object must write exactly that many for each pixel.
    require(GetBitmap(image, nullptr, nullptr, int32_t(bottomUp ? -stride : stride), 0,
                      firstRow) == 0);
}

// The documented results of an operation on an object; a refusal or a
// failed allocation leaves the object as it was.
void checkResult(int32_t result, const Snapshot& before, Pixwell* image) {
    require(result == 0 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    // Success may change the object in any way here. Callers that know more about a success check
    // it themselves afterwards.
    if (result != 0) {
        require(Snapshot(*image) == before);
    }
}

// What every object must satisfy between calls.
void checkObject(Pixwell* image) {
    if (image == nullptr) {
        return;
    }
    int32_t width = -1, height = -1, dpiX = 0, dpiY = 0;
    require(GetBitmapInfo(image, &width, &height) == 0);
    require(GetBitmapInfoDpi(image, &dpiX, &dpiY) == 0);
    require(image->pixelCount >= 0);
    if (width > 0 && height > 0) {
        // An inequality, because pixelCount may be larger than the current picture. The product is
        // taken in 64 bits so that it cannot overflow before the comparison.
        require(int64_t{width} * height <= image->pixelCount);
        // All planes must exist once the object has a size, even when channelCount is below 3.
        for (const void* plane : image->planes) {
            require(plane != nullptr);
        }
        // 0 after a file below 8 bits per pixel: sized, but no channel.
        require(image->channelCount >= 0 && image->channelCount <= 3);
    }
    readBack(image, 0, false);
}

void callSetBitmap(Session& session) {
    Pixwell* image = session.pick();
    if (image == nullptr) {
        return;
    }
    Input& input = session.input;
    // One byte holds several choices. Below 0xF0, 0x5A for example gives no extra column, one
    // extra row, 1 + 22 % 4 = 3 bytes per pixel and a padding of 5.
    const uint8_t shape = input.byte();
    if (shape >= 0xF0) {
        // Sizes that must be refused without reading a pixel.
        static const int32_t kRefused[][3] = {
            {-1, 5, 3},         {5, -1, 3},    {INT32_MIN, 1, 1}, {46341, 46341, 1},
            {65536, 65536, 3},  {3, 3, 0},     {3, 3, -1},        {INT32_MAX, INT32_MAX, 4},
            {INT32_MIN, -1, 3}, {0, 1 << 30, 3},
        };
        // The shapes 240 to 255 modulo the ten entries reach each of them. 46341 * 46341 is just
        // above INT32_MAX, and 65536 * 65536 wraps to 0 in 32 bits, so a size check done in 32
        // bits would miss them.
        const int32_t* refused = kRefused[shape % (sizeof kRefused / sizeof kRefused[0])];
        // A refused size returns 0 just as a successful load does, so the result alone proves
        // little. The null pixel pointer is what exposes a call that goes on to read.
        require(SetBitmap(image, refused[0], refused[1], input.i32(), refused[2], nullptr) == 0);
        return;
    }
    // The added bit extends the range to 0..256, one past what a byte can hold.
    const int32_t width = input.byte() + (shape & 1);
    const int32_t height = input.byte() + ((shape >> 1) & 1);
    const int32_t bytesPerPixel = 1 + (shape >> 2) % 4;  // 1..4
    const int32_t padding = (shape >> 4) % 8;
    const bool bottomUp = input.byte() & 1;
    const uint32_t seed = input.u32();
    const uint8_t mode = input.byte();
    const int64_t stride = int64_t{width} * bytesPerPixel + padding;
    // Without the test for height 0 the formula would give minus the padding, which becomes a huge
    // size_t.
    const size_t length = height == 0 ? 0 : size_t(stride * (height - 1) + width * bytesPerPixel);
    std::vector<uint8_t> pixels(length);
    pixwell_fuzz::fillPixels(pixels.data(), pixels.size(), seed, mode);
    // For height 0 the bottom-up offset would point before the buffer, so the start is used
    // instead.
    const uint8_t* firstRow =
        bottomUp && height > 0 ? pixels.data() + stride * (height - 1) : pixels.data();
    // 0 is required even while an allocation failure is armed. A failed load therefore shows only
    // in the state of the object, which checkObject examines after the call.
    require(SetBitmap(image, width, height, int32_t(bottomUp ? -stride : stride),
                      bytesPerPixel, firstRow) == 0);
}

void callGetBitmap(Session& session) {
    Pixwell* image = session.pick();
    if (image == nullptr) {
        return;
    }
    Input& input = session.input;
    // Bit 0 chooses between a size query and a full read. Bit 1 means something different in each:
    // whether the width is asked for, or whether the rows go bottom-up.
    const uint8_t mode = input.byte();
    if (mode & 1) {
        // A size query: any stride, no buffer.
        int32_t width = -1;
        require(GetBitmap(image, (mode & 2) ? &width : nullptr, nullptr, input.i32(),
                          input.i32(), nullptr) == 0);
        return;
    }
    readBack(image, input.byte() % 9, mode & 2);
}

void callInfo(Session& session) {
    Pixwell* image = session.pick();
    if (image == nullptr) {
        return;
    }
    const uint8_t mode = session.input.byte();
    int32_t width = 0, height = 0;
    require(GetBitmapInfo(image, (mode & 1) ? &width : nullptr,
                          (mode & 2) ? &height : nullptr) == 0);
}

// Which of the two objects gives and which takes, from the input; false
// when either is missing.
bool pickSourceAndTarget(Session& session, Pixwell*& source, Pixwell*& target) {
    source = session.objects[0];
    target = session.objects[1];
    // Both are marked before the null test, and the source too, so that a call which damages the
    // object it only reads from is also noticed.
    session.touchBoth();
    if (session.input.byte() & 1) {
        std::swap(source, target);
    }
    return source != nullptr && target != nullptr;
}

// Copies one object's picture into the other through raw rows.
void callTransfer(Session& session) {
    Pixwell* source = nullptr;
    Pixwell* target = nullptr;
    if (!pickSourceAndTarget(session, source, target)) {
        return;
    }
    int32_t width = 0, height = 0;
    GetBitmapInfo(source, &width, &height);
    if (width <= 0 || height <= 0) {
        return;
    }
    const int32_t channels = source->channelCount;
    // channelCount can be 0 for a picture that has a size. The rows are then empty, and both calls
    // below receive a stride and a pixel size of 0.
    std::vector<uint8_t> rows(size_t(width) * height * channels);
    GetBitmap(source, nullptr, nullptr, width * channels, channels, rows.data());
    require(SetBitmap(target, width, height, width * channels, channels, rows.data()) == 0);
}

void callSharpen(Session& session, int32_t (*sharpen)(Pixwell*, float)) {
    Pixwell* image = session.pick();
    // Read before the null test, so the call uses up the same input bytes whether or not the
    // object exists.
    const float amount = session.input.real();
    if (image == nullptr) {
        return;
    }
    const Snapshot before(*image);
    const int32_t result = sharpen(image, amount);
    checkResult(result, before, image);
    // Zero is tested first because it must succeed without any change even on an object with no
    // picture. Negative zero also compares equal and takes this branch, while NaN goes to the next
    // one.
    if (amount == 0.0f) {
        require(result == 0 && Snapshot(*image) == before);
    } else if (image->pixelCount == 0) {
        require(result == E_INVALIDARG);
    }
}

void callSharpen5(Session& session) {
    callSharpen(session, Sharpen5);
}

void callSharpen9(Session& session) {
    callSharpen(session, Sharpen9);
}

void callSharpness(Session& session) {
    Pixwell* image = session.pick();
    Input& input = session.input;
    const float centerX = input.real(), centerY = input.real();
    const float windowWidth = input.real(), windowHeight = input.real();
    const float angle = input.real();
    const bool measured = !(input.byte() & 1);
    if (image == nullptr) {
        return;
    }
    const Snapshot before(*image);
    // A start value outside the accepted results: if GetSharpness returns 0 without storing
    // anything, the check for sharpness >= 0 fails.
    int32_t sharpness = -1;
    require(GetSharpness(image, centerX, centerY, windowWidth, windowHeight, angle,
                         measured ? &sharpness : nullptr) == 0);
    require(measured ? sharpness >= 0 : sharpness == -1);
    // Measuring must leave the object untouched, whatever floats were given.
    require(Snapshot(*image) == before);
}

// A conversion of rows taken from the input, beside the objects.
void callConvert(Session& session) {
    Input& input = session.input;
    const uint8_t function = input.byte() % 3;
    const int32_t width = 1 + input.byte();
    const int32_t height = 1 + input.byte();
    const int32_t padding = input.byte() % 8;
    // Read as signed, so it covers -128..127 and need not match the real pixel size of the rows.
    const int32_t bytesPerPixel = int8_t(input.byte());
    const uint32_t seed = input.u32();
    const int32_t pixelBytes = function == 1 ? 1 : 3;
    const int32_t stride = width * pixelBytes + padding;
    // Sized from pixelBytes, not from the bytesPerPixel argument, so a conversion that steps by a
    // larger argument runs off the end. Width 10, 3 bytes, padding 2 and height 4 give 32 * 3 + 30
    // = 126 bytes.
    std::vector<uint8_t> rows(size_t(stride) * (height - 1) + size_t(width) * pixelBytes);
    pixwell_fuzz::fillPixels(rows.data(), rows.size(), seed, uint8_t(seed));
    uint8_t* const pixels = rows.data();
    uint8_t* block = nullptr;
    if (function == 0) {
        block = ConvertBmp24bpp_to_8bpp(width, height, stride, bytesPerPixel, pixels);
    } else if (function == 1) {
        block = ConvertBmp8bpp_to_1bpp(width, height, stride, bytesPerPixel, pixels);
    } else {
        block = ConvertBmp24bpp_to_1bpp(width, height, stride, bytesPerPixel, pixels);
    }
    // Only this direction is checked: a null block is also accepted for a valid bytesPerPixel, as
    // an allocation may fail.
    if (bytesPerPixel < 1) {
        require(block == nullptr);
    }
    // The block belongs to the caller and is released with free, which accepts null.
    std::free(block);
}

void callDpi(Session& session) {
    Pixwell* image = session.pick();
    if (image != nullptr) {
        int32_t dpiX = 0, dpiY = 0;
        require(GetBitmapInfoDpi(image, &dpiX, &dpiY) == 0);
    }
}

// A BMP file built from a few input bytes: any depth, either row order,
// and optionally damaged (compressed, cut short, a tiny stated block, a gap
// before the rows).
std::vector<uint8_t> makeBmp(Input& input) {
    static const uint16_t kBitCounts[] = {24, 8, 32, 16, 1, 4, 0, 12};
    const uint16_t bitCount = kBitCounts[input.byte() % 8];
    const int32_t width = input.byte();
    const int32_t height = input.byte();
    const uint8_t flags = input.byte();
    const uint32_t seed = input.u32();
    // Four bytes for each of the 2^bitCount colours: 1024 at 8 bits, 8 at 1 bit. Depths above 8
    // get no palette.
    const uint32_t palette = bitCount <= 8 ? 4u << bitCount : 0;
    const uint32_t gap = (flags & 0x10) ? seed % 16 : 0;
    // The file header takes 14 bytes and the info header 40, which makes 54 before the palette.
    const uint32_t pixelOffset = 54 + palette + gap;
    // Rows are rounded up to whole groups of 4 bytes: width 5 at 24 bits is 120 bits, (120 + 31) /
    // 32 = 4, so 16 bytes. The 64-bit operand keeps the sum in 64 bits.
    const uint64_t rowLength = ((uint64_t{bitCount} * width + 31) / 32) * 4;
    std::vector<uint8_t> file(pixelOffset + rowLength * height);
    // Palette, gap and rows are all filled from the seed, and the 54 header bytes are left for
    // putBmpHeaders.
    pixwell_fuzz::fillPixels(file.data() + 54, file.size() - 54, seed, uint8_t(seed >> 4));
    support::putBmpHeaders(file, {.width = width,
                                  .height = (flags & 1) ? -height : height,
                                  .bitCount = bitCount,
                                  .compression = (flags & 2) ? 1u : 0u,
                                  .sizeImage = (flags & 8) ? 1u : 0u,
                                  .offBits = pixelOffset,
                                  .xPels = int32_t(seed),
                                  .yPels = int32_t(seed >> 3)});
    if (flags & 4) {
        // Cuts 1 to 8 bytes off the end, the number coming from the top three bits of flags. The
        // sizes in the headers stay as they were, so they promise more than the file holds.
        file.resize(file.size() - std::min<size_t>(file.size(), 1 + (flags >> 5)));
    }
    return file;
}

void loadBmp(Pixwell* image, const std::vector<uint8_t>& file) {
    const Snapshot before(*image);
    const int32_t result = SetBitmapImage(image, file.data(), int32_t(file.size()));
    require(result == 0 || result == 1 || result == 2);
    if (result != 0) {
        require(Snapshot(*image) == before);
    }
}

void callSetBitmapImage(Session& session) {
    Pixwell* image = session.pick();
    // Built even when the object is null, so that the input bytes are used up in the same way.
    const std::vector<uint8_t> file = makeBmp(session.input);
    if (image != nullptr) {
        loadBmp(image, file);
    }
}

// GetBitmapImage as a host calls it: a size query, then a buffer of the
// length, a larger one or one too small. Returns the file when written.
std::vector<uint8_t> writeBmp(Pixwell* image, uint8_t mode, uint8_t extra) {
    const Snapshot before(*image);
    uint32_t length = 0;
    require(GetBitmapImage(image, &length, nullptr) == 0);
    require(Snapshot(*image) == before);
    if (length == 0 || mode % 4 == 0) {
        return {};
    }
    // With length 1000 and extra 9, mode 1 gives 1000 bytes, mode 2 gives 1009 and mode 3 gives
    // 990. The minimum keeps the last case from wrapping below 0.
    const uint32_t capacity = mode % 4 == 1   ? length
                              : mode % 4 == 2 ? length + extra
                                              : length - std::min<uint32_t>(length, 1u + extra);
    // The filler is not zero, so the later test for zeros past the length proves that
    // GetBitmapImage cleared the surplus itself.
    std::vector<uint8_t> buffer(capacity, 0xA5);
    uint32_t stated = capacity;
    const int32_t written = GetBitmapImage(image, &stated, buffer.data());
    require(Snapshot(*image) == before);
    if (capacity < length) {
        // A buffer that is too small must return 0 and store the needed length, whereas success
        // leaves the stated capacity unchanged.
        require(written == 0 && stated == length);
        return {};
    }
    require(written == int32_t(length) && stated == capacity);
    for (uint32_t i = length; i < capacity; ++i) {
        require(buffer[i] == 0);
    }
    buffer.resize(length);
    return buffer;
}

void callGetBitmapImage(Session& session) {
    Pixwell* image = session.pick();
    const uint8_t mode = session.input.byte();
    const uint8_t extra = session.input.byte();
    if (image != nullptr) {
        writeBmp(image, mode, extra);
    }
}

// One object's picture as a BMP file, loaded into the other object.
void callRoundTrip(Session& session) {
    Pixwell* source = nullptr;
    Pixwell* target = nullptr;
    if (!pickSourceAndTarget(session, source, target)) {
        return;
    }
    // Mode 1 asks for a buffer of exactly the reported length. An empty result means there was no
    // file to load.
    const std::vector<uint8_t> file = writeBmp(source, 1, 0);
    if (file.empty()) {
        return;
    }
    const int32_t result = SetBitmapImage(target, file.data(), int32_t(file.size()));
    if (result == 0) {
        int32_t width = 0, height = 0, targetWidth = 0, targetHeight = 0;
        GetBitmapInfo(source, &width, &height);
        GetBitmapInfo(target, &targetWidth, &targetHeight);
        // Only the dimensions are compared, not the pixels.
        require(width == targetWidth && height == targetHeight);
    } else {
        require(result == 1);  // only for want of memory
    }
}

void callResample(Session& session) {
    Pixwell* image = session.pick();
    Input& input = session.input;
    float args[6];
    for (float& arg : args) {
        arg = input.real();
    }
    const int32_t method = int8_t(input.byte());
    if (image == nullptr || !resampleIsTractable(image, args)) {
        return;
    }
    const Snapshot before(*image);
    // Taken before the call, since a successful Resample may change pixelCount.
    const bool hadPicture = image->pixelCount != 0;
    const int32_t result =
        Resample(image, args[0], args[1], args[2], args[3], args[4], args[5], method);
    checkResult(result, before, image);
    // These cases must give E_INVALIDARG even while an allocation failure is armed, so running out
    // of memory must not be reported in its place.
    if (args[5] == 0.0f || !hadPicture) {
        require(result == E_INVALIDARG);
    }
    int32_t dpiX = 0, dpiY = 0;
    GetBitmapInfoDpi(image, &dpiX, &dpiY);
    // The resolution must survive every outcome, including a successful change of size.
    require(dpiX == before.dpiX && dpiY == before.dpiY);
}

void callRemoveBlackMargin(Session& session) {
    Pixwell* image = session.pick();
    if (image == nullptr) {
        return;
    }
    const Snapshot before(*image);
    const bool hadPicture = image->pixelCount != 0;
    const int32_t result = RemoveBlackMargin(image);
    checkResult(result, before, image);
    require(hadPicture || result == E_INVALIDARG);
    if (result == 0) {
        const Snapshot after(*image);
        // Success has three accepted outcomes: the same picture, no picture left, or both sides a
        // multiple of 4. A result of 96 by 64 passes, a changed one of 98 by 64 does not.
        require(after.samePicture(before) || image->pixelCount == 0 ||
                (after.width % 4 == 0 && after.height % 4 == 0));
    }
}

void callLifecycle(Session& session) {
    Pixwell*& image = session.pick();
    // The slot may already hold null from an earlier failed creation, so destroying null is
    // exercised here as well as below.
    DestroyPixwell(image);
    image = CreatePixwell();  // may be null under failure injection
    DestroyPixwell(nullptr);
}

void callInjectFailure(Session& session) {
    // Gives 0 to 11. No object is picked, so the effect can only show in the calls that follow.
    pixwell::setAllocationFailureCountdown(session.input.byte() % 12);
}

// The call numbers are fixed so that committed inputs keep their meaning.
using Call = void (*)(Session&);
const Call kCalls[16] = {
    callLifecycle,          // 0
    callSetBitmap,          // 1
    callGetBitmap,          // 2
    callInfo,               // 3
    callTransfer,           // 4
    callInjectFailure,      // 5
    callSetBitmapImage,     // 6
    callGetBitmapImage,     // 7
    callResample,           // 8
    callRemoveBlackMargin,  // 9
    callSharpen5,           // 10
    callSharpen9,           // 11
    callSharpness,          // 12
    callConvert,            // 13
    callDpi,                // 14
    callRoundTrip,          // 15
};

}  // namespace

// Creates both objects, runs the decoded calls with a check after each, then releases everything.
// A broken rule ends the run through require or a sanitizer, so the return value is always 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session session{Input{data, size}};
    for (Pixwell*& image : session.objects) {
        image = CreatePixwell();
    }
    // The modulus is 33, so the count runs from 0 to 32. The loop also stops early once the input
    // is used up.
    const int calls = session.input.byte() % (kMaxCalls + 1);
    for (int i = 0; i < calls && !session.input.exhausted(); ++i) {
        const uint8_t choice = session.input.byte();
        // All sixteen entries are filled. If one were dropped from the end of the table it would
        // be null, and its number would do nothing.
        if (const Call call = kCalls[choice % 16]) {
            call(session);
        }
        // Only a call's own objects can have changed.
        for (int k = 0; k < kObjects; ++k) {
            if (session.touched[k]) {
                checkObject(session.objects[k]);
                session.touched[k] = false;
            }
        }
    }
    // The countdown lives outside the session. Left armed, it would carry over to the next input
    // in the same process, and that input would behave differently when run alone.
    pixwell::setAllocationFailureCountdown(0);
    for (Pixwell* image : session.objects) {
        DestroyPixwell(image);
    }
    return 0;
}
