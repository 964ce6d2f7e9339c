// The photo exports, FindPageQuad and WarpQuad, on small pictures of 1 to 3
// channels (noise, flat, or a light quadrilateral the input places on a
// grainy table), with found, given and hostile corners (NaN, infinities,
// far outside), sizes and methods in and out of range, and failing
// allocations. After each call: the documented result codes, a confidence
// of 0..1000 with the picture's own corners at 0, an unchanged picture
// after FindPageQuad and after a refusal, and a warp of the size asked
// for (or the quadrilateral's), in bytes, with its channels kept; the
// identity quadrilateral through nearest is the copy.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "fuzz_input.h"
#include "image/image.h"
#include "support/drawing.h"
#include "support/object_snapshot.h"

namespace {

using pixwell_fuzz::Input;
using support::insideQuad;
using support::Snapshot;

#define require(holds)                                                               \
    ((holds) ? void()                                                                \
             : (std::fprintf(stderr, "page.cpp:%d: %s\n", __LINE__, #holds),         \
                pixwell_fuzz::fail()))

constexpr int kMaxCalls = 12;
// Larger warps than this the fuzzer does not ask for: memory, not logic.
constexpr int64_t kMaxWarpValues = 1 << 20;

struct Session {
    Input input;
    Pixwell* image = nullptr;
    uint8_t countdown = 0;
};

void loadPicture(Session& session) {
    Input& input = session.input;
    const int32_t width = input.byte() % 250 + 1;
    const int32_t height = input.byte() % 250 + 1;
    const int32_t channels = input.byte() % 3 + 1;
    const uint8_t mode = input.byte() % 3;
    int32_t quad[8];
    for (int32_t& value : quad) value = int32_t(input.byte()) - 20;
    // Clockwise from the top-left, as a page lies: top-left toward the origin.
    const int32_t page[8] = {quad[0] / 2, quad[1] / 2, width - quad[2] / 2, quad[3] / 2,
                             width - quad[4] / 2, height - quad[5] / 2, quad[6] / 2,
                             height - quad[7] / 2};
    const uint8_t paper = uint8_t(150 + input.byte() % 106);
    uint32_t state = input.u32();
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t value = uint8_t(state >> 24);
            if (mode == 1) value = paper;
            if (mode == 2) value = insideQuad(page, x, y) ? paper : uint8_t(60 + (state >> 26));
            for (int32_t c = 0; c < channels; ++c) {
                pixels[(size_t(y) * width + x) * channels + c] = value;
            }
        }
    }
    require(SetBitmap(session.image, width, height, width * channels, channels, pixels.data()) ==
            0);
}

void callFindPageQuad(Session& session) {
    const uint8_t nulls = session.input.byte();
    Pixwell* image = session.image;
    const Snapshot before(*image);
    int32_t corners[8];
    std::fill(corners, corners + 8, -7);
    int32_t confidence = -7;
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result = FindPageQuad(image, (nulls & 1) ? nullptr : corners,
                                        (nulls & 2) ? nullptr : &confidence);
    pixwell::setAllocationFailureCountdown(0);
    require(result == 0 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    require(Snapshot(*image) == before);
    require((result == E_INVALIDARG) == (image->pixelCount == 0));
    if (result != 0) {
        require(corners[0] == -7 && confidence == -7);
        return;
    }
    if (!(nulls & 2)) require(confidence >= 0 && confidence <= 1000);
    if ((nulls & 3) == 0 && confidence == 0) {
        const int32_t w = image->width - 1;
        const int32_t h = image->height - 1;
        const int32_t own[8] = {0, 0, w, 0, w, h, 0, h};
        require(std::equal(corners, corners + 8, own));
    }
}

// The size the quadrilateral gives, when it is one the fuzzer asks for.
bool smallQuad(const float* corners) {
    for (int k = 0; k < 8; ++k) {
        if (!std::isfinite(corners[k]) || std::fabs(corners[k]) > 400.0f) return false;
    }
    return true;
}

void callWarpQuad(Session& session) {
    Input& input = session.input;
    Pixwell* image = session.image;
    const uint8_t how = input.byte();
    float corners[8] = {};
    if ((how & 3) == 0) {
        int32_t found[8] = {};
        if (image->pixelCount > 0) require(FindPageQuad(image, found, nullptr) == 0);
        for (int k = 0; k < 8; ++k) corners[k] = float(found[k]);
    } else if ((how & 3) == 1) {
        const float w = float(image->width - 1);
        const float h = float(image->height - 1);
        const float own[8] = {0, 0, w, 0, w, h, 0, h};
        if (image->pixelCount > 0) std::copy(own, own + 8, corners);
    } else {
        for (float& value : corners) value = input.real();
    }
    int32_t width = (how & 8) ? int32_t(input.byte()) : 0;
    int32_t height = (how & 16) ? int32_t(input.byte()) : 0;
    if (how & 32) width = -width - 1;
    const int32_t method = (how & 64) ? int32_t(input.byte() % 6) - 1 : PIXWELL_NEAREST;
    const int32_t fill = (how & 128) ? int32_t(input.u16()) - 8 : 255;
    if ((width == 0 || height == 0) && !smallQuad(corners)) return;
    if (int64_t{std::abs(width)} * std::abs(height) > kMaxWarpValues) return;
    const Snapshot before(*image);
    pixwell::setAllocationFailureCountdown(session.countdown);
    const int32_t result = WarpQuad(image, (how & 4) ? nullptr : corners, width, height, method,
                                    fill);
    pixwell::setAllocationFailureCountdown(0);
    require(result == 0 || result == E_INVALIDARG || result == E_OUTOFMEMORY);
    if (result != 0) {
        require(Snapshot(*image) == before);
        return;
    }
    require(before.pixelCount > 0 && method >= 0 && method <= 3 && fill >= 0 && fill <= 255);
    require(image->channelCount == before.channelCount && image->sampleSize == 1);
    require(image->dpiX == before.dpiX && image->dpiY == before.dpiY);
    if (width > 0) require(image->width == width);
    if (height > 0) require(image->height == height);
    require(image->pixelCount == image->width * image->height);
    if ((how & 3) == 1 && width == 0 && height == 0 && method == PIXWELL_NEAREST) {
        require(image->width == before.width && image->height == before.height);
        for (int k = 0; k < before.channelCount; ++k) {
            for (int64_t i = 0; i < image->pixelCount; ++i) {
                require(pixwell::planeValue(*image, k, i) == before.values[k][size_t(i)]);
            }
        }
    }
}

void callInjectFailure(Session& session) {
    session.countdown = session.input.byte() % 8;
}

// The call numbers are fixed so that committed inputs keep their meaning.
using Call = void (*)(Session&);
const Call kCalls[4] = {
    loadPicture,        // 0
    callFindPageQuad,   // 1
    callWarpQuad,       // 2
    callInjectFailure,  // 3
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session session{Input{data, size}};
    session.image = CreatePixwell();
    require(session.image != nullptr);
    const int calls = session.input.byte() % (kMaxCalls + 1);
    for (int i = 0; i < calls && !session.input.exhausted(); ++i) {
        const Call call = kCalls[session.input.byte() % 4];
        call(session);
        if (call != callInjectFailure) session.countdown = 0;
    }
    pixwell::setAllocationFailureCountdown(0);
    DestroyPixwell(session.image);
    return 0;
}
