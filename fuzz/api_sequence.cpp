// A sequence of up to 32 calls on two image objects, decoded from the input:
// loads of every shape and depth, reads into tight buffers at any stride,
// the operations with any floats (NaN, infinities, huge, negative, denormal),
// the conversions, and failing allocations at any point. After every call both objects are
// checked for agreement between their sizes and planes and read back whole,
// so a call that leaves an object inconsistent is caught by the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// What a host can observe of an object: sizes, resolution and every byte.
struct Snapshot {
    int32_t width = 0, height = 0, dpiX = 0, dpiY = 0, channels = 0;
    std::vector<uint8_t> rows;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(Pixwell* image) {
    Snapshot shot;
    GetBitmapInfo(image, &shot.width, &shot.height);
    GetBitmapInfoDpi(image, &shot.dpiX, &shot.dpiY);
    shot.channels = image->channelCount;
    if (shot.width > 0 && shot.height > 0) {
        shot.rows.resize(size_t(shot.width) * shot.height * 3);
        GetBitmap(image, nullptr, nullptr, shot.width * 3, 3, shot.rows.data());
    }
    return shot;
}

// The documented results of an operation on an object; a refusal or a
// failed allocation leaves the object as it was.
void checkResult(int32_t result, const Snapshot& before, Pixwell* image) {
    require(result == 0 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    if (result != 0) {
        require(snapshot(image) == before);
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

void callSharpen(Session& session, int32_t (*sharpen)(Pixwell*, float)) {
    Pixwell* image = session.pick();
    const float amount = session.input.real();
    if (image == nullptr) {
        return;
    }
    const Snapshot before = snapshot(image);
    const int32_t result = sharpen(image, amount);
    checkResult(result, before, image);
    if (amount == 0.0f) {
        require(result == 0 && snapshot(image) == before);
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
    const Snapshot before = snapshot(image);
    int32_t sharpness = -1;
    require(GetSharpness(image, centerX, centerY, windowWidth, windowHeight, angle,
                         measured ? &sharpness : nullptr) == 0);
    require(measured ? sharpness >= 0 : sharpness == -1);
    require(snapshot(image) == before);
}

// A conversion of rows taken from the input, beside the objects.
void callConvert(Session& session) {
    Input& input = session.input;
    const uint8_t function = input.byte() % 3;
    const int32_t width = 1 + input.byte();
    const int32_t height = 1 + input.byte();
    const int32_t padding = input.byte() % 8;
    const int32_t bytesPerPixel = int8_t(input.byte());
    const uint32_t seed = input.u32();
    const int32_t pixelBytes = function == 1 ? 1 : 3;
    const int32_t stride = width * pixelBytes + padding;
    std::vector<uint8_t> rows(size_t(stride) * (height - 1) + size_t(width) * pixelBytes);
    pixwell_fuzz::fillPixels(rows.data(), rows.size(), seed, uint8_t(seed));
    uint8_t* block = nullptr;
    switch (function) {
        case 0: block = ConvertBmp24bpp_to_8bpp(width, height, stride, bytesPerPixel, rows.data()); break;
        case 1: block = ConvertBmp8bpp_to_1bpp(width, height, stride, bytesPerPixel, rows.data()); break;
        default: block = ConvertBmp24bpp_to_1bpp(width, height, stride, bytesPerPixel, rows.data()); break;
    }
    if (bytesPerPixel < 1) {
        require(block == nullptr);
    }
    std::free(block);
}

void callDpi(Session& session) {
    Pixwell* image = session.pick();
    if (image != nullptr) {
        int32_t dpiX = 0, dpiY = 0;
        require(GetBitmapInfoDpi(image, &dpiX, &dpiY) == 0);
    }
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
    nullptr,            // 6
    nullptr,            // 7
    nullptr,            // 8
    nullptr,            // 9
    callSharpen5,       // 10
    callSharpen9,       // 11
    callSharpness,      // 12
    callConvert,        // 13
    callDpi,            // 14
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
