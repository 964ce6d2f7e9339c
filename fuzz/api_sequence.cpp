// A sequence of up to 32 calls on two image objects, decoded from the input:
// loads of every shape and depth, reads into tight buffers at any stride,
// and failing allocations at any point. After every call both objects are
// checked for agreement between their sizes and planes and read back whole,
// so a call that leaves an object inconsistent is caught by the sanitizers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "fuzz_input.h"
#include "image/image.h"

namespace {

using pixwell_fuzz::Input;
using pixwell_fuzz::require;

constexpr int kObjects = 2;
constexpr int kMaxCalls = 32;

struct Session {
    Input input;
    Pixwell* objects[kObjects] = {};

    Pixwell*& pick() { return objects[input.byte() % kObjects]; }
};

// Every byte the object writes for its picture, into a buffer that holds
// exactly those bytes, at a positive or negative stride.
void readBack(Pixwell* image, int32_t extraStride, bool bottomUp) {
    int32_t width = 0, height = 0;
    GetBitmap(image, &width, &height, 0, 0, nullptr);
    if (width <= 0 || height <= 0) {
        return;
    }
    const int64_t rowBytes = int64_t{width} * image->channelCount;
    const int64_t stride = rowBytes + extraStride;
    std::vector<uint8_t> buffer(size_t(stride * (height - 1) + rowBytes));
    uint8_t* firstRow = bottomUp ? buffer.data() + stride * (height - 1) : buffer.data();
    require(GetBitmap(image, nullptr, nullptr, int32_t(bottomUp ? -stride : stride), 0,
                      firstRow) == 0);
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
        require(int64_t{width} * height <= image->pixelCount);
        for (int32_t* plane : image->planes) {
            require(plane != nullptr);
        }
        require(image->channelCount >= 1 && image->channelCount <= 3);
    }
    readBack(image, 0, false);
}

void callSetBitmap(Session& session) {
    Pixwell* image = session.pick();
    if (image == nullptr) {
        return;
    }
    Input& input = session.input;
    const uint8_t shape = input.byte();
    if (shape >= 0xF0) {
        // Sizes that must be refused without reading a pixel.
        static const int32_t kRefused[][3] = {
            {-1, 5, 3},         {5, -1, 3},    {INT32_MIN, 1, 1}, {46341, 46341, 1},
            {65536, 65536, 3},  {3, 3, 0},     {3, 3, -1},        {INT32_MAX, INT32_MAX, 4},
            {INT32_MIN, -1, 3}, {0, 1 << 30, 3},
        };
        const int32_t* refused = kRefused[shape % (sizeof kRefused / sizeof kRefused[0])];
        require(SetBitmap(image, refused[0], refused[1], input.i32(), refused[2], nullptr) == 0);
        return;
    }
    const int32_t width = input.byte() + (shape & 1);
    const int32_t height = input.byte() + ((shape >> 1) & 1);
    const int32_t bytesPerPixel = 1 + (shape >> 2) % 4;  // 1..4
    const int32_t padding = (shape >> 4) % 8;
    const bool bottomUp = input.byte() & 1;
    const uint32_t seed = input.u32();
    const uint8_t mode = input.byte();
    const int64_t stride = int64_t{width} * bytesPerPixel + padding;
    const size_t length = height == 0 ? 0 : size_t(stride * (height - 1) + width * bytesPerPixel);
    std::vector<uint8_t> pixels(length);
    pixwell_fuzz::fillPixels(pixels.data(), pixels.size(), seed, mode);
    const uint8_t* firstRow =
        bottomUp && height > 0 ? pixels.data() + stride * (height - 1) : pixels.data();
    require(SetBitmap(image, width, height, int32_t(bottomUp ? -stride : stride),
                      bytesPerPixel, firstRow) == 0);
}

void callGetBitmap(Session& session) {
    Pixwell* image = session.pick();
    if (image == nullptr) {
        return;
    }
    Input& input = session.input;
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

// Copies one object's picture into the other through raw rows.
void callTransfer(Session& session) {
    Pixwell* source = session.objects[0];
    Pixwell* target = session.objects[1];
    if (session.input.byte() & 1) {
        std::swap(source, target);
    }
    if (source == nullptr || target == nullptr) {
        return;
    }
    int32_t width = 0, height = 0;
    GetBitmapInfo(source, &width, &height);
    if (width <= 0 || height <= 0) {
        return;
    }
    const int32_t channels = source->channelCount;
    std::vector<uint8_t> rows(size_t(width) * height * channels);
    GetBitmap(source, nullptr, nullptr, width * channels, channels, rows.data());
    require(SetBitmap(target, width, height, width * channels, channels, rows.data()) == 0);
}

void callLifecycle(Session& session) {
    Pixwell*& image = session.pick();
    DestroyPixwell(image);
    image = CreatePixwell();  // may be null under failure injection
    DestroyPixwell(nullptr);
}

void callInjectFailure(Session& session) {
    pixwell::setAllocationFailureCountdown(session.input.byte() % 12);
}

// The call numbers are fixed so that committed inputs keep their meaning.
using Call = void (*)(Session&);
const Call kCalls[16] = {
    callLifecycle,      // 0
    callSetBitmap,      // 1
    callGetBitmap,      // 2
    callInfo,           // 3
    callTransfer,       // 4
    callInjectFailure,  // 5
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session session{Input{data, size}};
    for (Pixwell*& image : session.objects) {
        image = CreatePixwell();
    }
    const int calls = session.input.byte() % (kMaxCalls + 1);
    for (int i = 0; i < calls && !session.input.exhausted(); ++i) {
        const uint8_t choice = session.input.byte();
        if (const Call call = kCalls[choice % 16]) {
            call(session);
        }
        for (Pixwell* image : session.objects) {
            checkObject(image);
        }
    }
    pixwell::setAllocationFailureCountdown(0);
    for (Pixwell* image : session.objects) {
        DestroyPixwell(image);
    }
    return 0;
}
