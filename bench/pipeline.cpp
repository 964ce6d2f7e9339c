// Our pipeline through the public header only, as a host calls it.
#include "pipeline.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "image_object.h"

namespace bench::pipeline {
namespace {

// The host releases a conversion's block as the header says.
void releaseBlock(uint8_t* block) {
#if defined(_WIN32)
    GlobalFree(block);
#else
    // Null arrives here too, after a conversion that failed; free ignores it.
    std::free(block);
#endif
}

int32_t turn(Pixwell* image, const Picture& page, const Variant& variant) {
    // The window is the page's size times variant.window: at 1.02 a page 2480 wide gets a window
    // 2529.6 wide. A result other than 0 counts as failure in runOurs.
    return Resample(image, page.width * 0.5f, page.height * 0.5f, page.width * variant.window,
                    page.height * variant.window, variant.angle, 1.0f, variant.method);
}

int32_t sharpen(Pixwell* image, const Variant& variant) {
    // Any value other than 9 selects the 5-point filter.
    return variant.sharpen == 9 ? Sharpen9(image, variant.amount)
                                : Sharpen5(image, variant.amount);
}

uint8_t* oneBit(int32_t width, int32_t height, int32_t stride, int32_t channels, uint8_t* rows) {
    // The caller owns the block returned and passes it to releaseBlock; null means failure. The
    // rows are not const because the 8-bit conversion writes into them.
    return channels == 3 ? ConvertBmp24bpp_to_1bpp(width, height, stride, 3, rows)
                         : ConvertBmp8bpp_to_1bpp(width, height, stride, 1, rows);
}

// The object's picture as packed rows.
Picture readBack(Pixwell* image, int32_t channels) {
    Picture picture;
    // The first call passes no buffer and only fetches the size; the second fills rows allocated
    // from it.
    GetBitmap(image, &picture.width, &picture.height, 0, channels, nullptr);
    picture.channels = channels;
    picture.stride = picture.width * channels;
    picture.bytes.resize(static_cast<size_t>(picture.stride) * picture.height);
    GetBitmap(image, nullptr, nullptr, picture.stride, channels, picture.bytes.data());
    return picture;
}

}  // namespace

const std::vector<Variant>& variants() {
    // The order matters: warmOurs takes entry 0 as the cubic variant and entry 1 as the bilinear
    // one. The list is static, so pointers from findVariant stay valid.
    static const std::vector<Variant> list = {{"cubic5", PIXWELL_CUBIC, 5},
                                              {"bilinear9", PIXWELL_BILINEAR, 9}};
    return list;
}

const Variant* findVariant(const std::string& name) {
    for (const Variant& variant : variants()) {
        if (name == variant.name) {
            return &variant;
        }
    }
    // An unknown name gives null, which the caller has to check.
    return nullptr;
}

std::string stepName(Step step, const Variant& variant, int32_t channels) {
    switch (step) {
        case kLoad: return "SetBitmap";
        case kTurn: return variant.method == PIXWELL_CUBIC ? "Resample cubic" : "Resample bilinear";
        case kTrim: return "RemoveBlackMargin";
        case kSharpen: return variant.sharpen == 9 ? "Sharpen9" : "Sharpen5";
        case kStore: return "GetBitmap";
        case kOneBit: return channels == 3 ? "ConvertBmp24bpp_to_1bpp" : "ConvertBmp8bpp_to_1bpp";
        default: return "?";
    }
}

PageTimes runOurs(Pixwell* image, const Picture& page, const Variant& variant,
                  std::vector<uint8_t>* keptRows) {
    PageTimes times;
    const auto pageStart = Clock::now();
    auto start = Clock::now();
    // Ends a step: stores the time since the last restart, names the step if it failed, and
    // restarts the clock last, so that this bookkeeping falls in no step. Returns whether the
    // pipeline may go on.
    auto finish = [&](Step step, bool failed) {
        times.step[step] = millisecondsSince(start);
        if (failed) {
            times.failed = stepName(step, variant, page.channels);
        }
        start = Clock::now();
        return !failed;
    };
    // SetBitmap reports no failure but leaves the object without a picture.
    SetBitmap(image, page.width, page.height, page.stride, page.channels, page.bytes.data());
    int32_t width = 0, height = 0;
    GetBitmapInfo(image, &width, &height);
    // Each operation is an argument of finish, so it has run by the time finish reads the clock.
    // The first failure stops the chain, and the steps not reached keep a time of 0.
    if (finish(kLoad, width == 0) && finish(kTurn, turn(image, page, variant) != 0) &&
        finish(kTrim, RemoveBlackMargin(image) != 0) &&
        finish(kSharpen, sharpen(image, variant) != 0)) {
        // The 1-bit block is new for every page, and so are the host's rows
        // unless it keeps them.
        GetBitmapInfo(image, &width, &height);
        // The size is asked for again because turning and trimming change it.
        times.width = width;
        times.height = height;
        const int32_t stride = width * page.channels;
        const size_t length = static_cast<size_t>(stride) * height;
        std::unique_ptr<uint8_t[]> newRows;
        uint8_t* rows = nullptr;
        if (keptRows != nullptr) {
            // A kept buffer allocates only when a page needs more than its capacity. Either way,
            // obtaining the rows counts in the GetBitmap step.
            keptRows->resize(length);
            rows = keptRows->data();
        } else {
            // The nothrow form turns a lack of memory into a null pointer, reported below as a
            // failed GetBitmap step instead of an exception.
            newRows.reset(new (std::nothrow) uint8_t[length]);
            rows = newRows.get();
        }
        if (rows != nullptr) {
            GetBitmap(image, nullptr, nullptr, stride, page.channels, rows);
        }
        if (finish(kStore, rows == nullptr)) {
            uint8_t* bits = oneBit(width, height, stride, page.channels, rows);
            // Noted before the release, after which the pointer must not be used.
            const bool failed = bits == nullptr;
            releaseBlock(bits);
            // Freeing both blocks belongs to the last step's time; with kept rows there is nothing
            // to free here.
            newRows.reset();
            finish(kOneBit, failed);
        }
    }
    // Also covers the bookkeeping between steps, so it can exceed their sum a little.
    times.page = millisecondsSince(pageStart);
    return times;
}

std::vector<WarmTime> warmOurs(const Picture& page, int calls) {
    const int32_t channels = page.channels;
    // Each step's input, from one pass of the cubic pipeline.
    Picture turned, trimmed, sharpened;
    {
        ImageObject object;
        load(object.image, page);
        turn(object.image, page, variants()[0]);
        turned = readBack(object.image, channels);
        RemoveBlackMargin(object.image);
        trimmed = readBack(object.image, channels);
        Sharpen5(object.image, kAmount);
        sharpened = readBack(object.image, channels);
    }
    auto nothing = [] {};
    std::vector<WarmTime> list;
    // Times an operation that changes the object's picture: the input is loaded again, untimed,
    // before each call. With calls = 4 the operation runs five times, the first one uncounted.
    auto onObject = [&](const std::string& name, const Picture& input, auto run) {
        ImageObject object;
        Pixwell* image = object.image;
        const double ms = timeCalls(calls, [&] { load(image, input); }, [&] { run(image); });
        list.push_back({name, ms});
    };
    {
        ImageObject object;
        // Here the load itself is timed, into an object that already holds a page from the untimed
        // call.
        list.push_back({"SetBitmap", timeCalls(calls, nothing, [&] { load(object.image, page); })});
    }
    onObject("Resample cubic", page, [&](Pixwell* image) { turn(image, page, variants()[0]); });
    onObject("Resample bilinear", page,
             [&](Pixwell* image) { turn(image, page, variants()[1]); });
    onObject("RemoveBlackMargin", turned, [](Pixwell* image) { RemoveBlackMargin(image); });
    onObject("Sharpen5", trimmed, [](Pixwell* image) { Sharpen5(image, kAmount); });
    // Both filters start from the trimmed page, so their times compare directly.
    onObject("Sharpen9", trimmed, [](Pixwell* image) { Sharpen9(image, kAmount); });
    {
        ImageObject object;
        // Reading back leaves the picture in place, so one load serves all calls and there is
        // nothing to prepare.
        load(object.image, sharpened);
        std::vector<uint8_t> rows(sharpened.bytes.size());
        list.push_back({"GetBitmap", timeCalls(calls, nothing, [&] {
                            GetBitmap(object.image, nullptr, nullptr, sharpened.stride, channels,
                                      rows.data());
                        })});
    }
    {
        // The 8-bit conversion diffuses in its source rows: a fresh copy each.
        std::vector<uint8_t> rows(sharpened.bytes.size());
        // Without the copy, each call after the first would convert rows already altered by the
        // one before. It runs as the untimed preparation.
        auto restore = [&] {
            std::memcpy(rows.data(), sharpened.bytes.data(), rows.size());
        };
        list.push_back({stepName(kOneBit, variants()[0], channels),
                        timeCalls(calls, restore, [&] {
                            // The release is inside the timed call, as it is in runOurs.
                            releaseBlock(oneBit(sharpened.width, sharpened.height,
                                                sharpened.stride, channels, rows.data()));
                        })});
    }
    return list;
}

}  // namespace bench::pipeline
