// The depth conversions: gray next to cv::cvtColor, the 1-bit ones next to a
// copy of their source (the memory limit) and to a plain error-diffusion
// loop written the obvious way.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "harness.h"
#include "pictures.h"
#include "plain_diffusion.h"

namespace bench {
namespace {

// Times the conversions from 24-bit to 8-bit and from both depths to 1-bit. The library's calls
// return new blocks that are freed within the timing, while the peers write to buffers they own,
// which are reused unless a fresh one is asked for. Sources belong to shared pictures and stay
// unchanged: the 8-bit dithering bodies work on a private copy that they refill before every call.
// All bodies return the picture's pixel count, whatever the depth.
int64_t grayOurs(benchmark::State& state, const Picture& picture) {
    for (auto _ : state) {
        uint8_t* gray = ConvertBmp24bpp_to_8bpp(picture.width, picture.height, picture.stride, 3,
                                                 picture.bytes.data());
        benchmark::DoNotOptimize(gray);
        std::free(gray);
    }
    return picture.pixels();
}

// `fresh`: a new output every call, as ours returns a new block.
int64_t grayPeer(benchmark::State& state, const Picture& picture, bool fresh) {
    const cv::Mat source = picture.mat();
    cv::Mat gray;
    for (auto _ : state) {
        if (fresh) {
            gray.release();
        }
        cv::cvtColor(source, gray, cv::COLOR_BGR2GRAY);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

// The 8-bit source is the accumulator, so every call starts from a copy.
int64_t ditherOurs(benchmark::State& state, const Picture& picture) {
    std::vector<uint8_t> rows(picture.bytes);
    for (auto _ : state) {
        // The refill is kept out of the timing. Without it, the second iteration would dither rows
        // that the first had already altered.
        state.PauseTiming();
        std::memcpy(rows.data(), picture.bytes.data(), rows.size());
        state.ResumeTiming();
        uint8_t* bits = ConvertBmp8bpp_to_1bpp(picture.width, picture.height, picture.stride, 1,
                                                rows.data());
        benchmark::DoNotOptimize(bits);
        std::free(bits);
    }
    return picture.pixels();
}

// The same refill scheme as ditherOurs, but with an output buffer that lives across iterations.
// Clearing that buffer is timed as part of producing the result.
int64_t ditherPlain(benchmark::State& state, const Picture& picture) {
    std::vector<uint8_t> rows(picture.bytes);
    const int32_t bitStride = bitStrideOf(picture.width);
    std::vector<uint8_t> bits(static_cast<size_t>(bitStride) * picture.height);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(rows.data(), picture.bytes.data(), rows.size());
        state.ResumeTiming();
        std::memset(bits.data(), 0, bits.size());
        plainDiffusion(rows.data(), picture.width, picture.height, picture.stride, bits.data(),
                       bitStride);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

int64_t colorDitherOurs(benchmark::State& state, const Picture& picture) {
    for (auto _ : state) {
        uint8_t* bits = ConvertBmp24bpp_to_1bpp(picture.width, picture.height, picture.stride, 3,
                                                 picture.bytes.data());
        benchmark::DoNotOptimize(bits);
        std::free(bits);
    }
    return picture.pixels();
}

// Does the color case in two passes, a gray page first and then the diffusion. The gray rows are
// rebuilt from the color source in every iteration, so the diffusion may overwrite them and no
// untimed refill is needed.
int64_t colorDitherPlain(benchmark::State& state, const Picture& picture) {
    const int32_t grayStride = grayStrideOf(picture.width);
    const int32_t bitStride = bitStrideOf(picture.width);
    std::vector<uint8_t> gray(static_cast<size_t>(grayStride) * picture.height);
    std::vector<uint8_t> bits(static_cast<size_t>(bitStride) * picture.height);
    for (auto _ : state) {
        for (int32_t y = 0; y < picture.height; ++y) {
            const uint8_t* source = picture.bytes.data() + static_cast<size_t>(y) * picture.stride;
            uint8_t* target = gray.data() + static_cast<size_t>(y) * grayStride;
            for (int32_t x = 0; x < picture.width; ++x) {
                // An unweighted mean, rounded down: channels 10, 20 and 40 give 70 / 3 = 23. The
                // sum is at most 765 and is formed in int, so it can't wrap before the division.
                target[x] = static_cast<uint8_t>((source[3 * x] + source[3 * x + 1] + source[3 * x + 2]) / 3);
            }
        }
        std::memset(bits.data(), 0, bits.size());
        plainDiffusion(gray.data(), picture.width, picture.height, grayStride, bits.data(),
                       bitStride);
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

// Copies the whole buffer, including any row padding. A color source has about three times the
// bytes of the gray one, so each conversion is set against a copy of its own source.
int64_t sourceCopy(benchmark::State& state, const Picture& picture) {
    // Filling the target with zeros touches its memory before the loop, so the first timed copy
    // does not pay for mapping new pages.
    std::vector<uint8_t> copy(picture.bytes.size(), 0);
    for (auto _ : state) {
        std::memcpy(copy.data(), picture.bytes.data(), copy.size());
        benchmark::ClobberMemory();
    }
    return picture.pixels();
}

bool registerAll() {
    for (const Shape& shape : shapes()) {
        // Each 3-channel shape registers the gray-source entries too, so letting other shapes
        // through would feed gray pictures to the color conversions and could add the gray entries
        // twice.
        if (shape.channels != 3) {
            continue;
        }
        // The explicit return type matters: without it the lambda would return a copy of the
        // picture instead of a reference. The shape is captured by value, so the getter does not
        // depend on the loop variable.
        auto color = [shape]() -> const Picture& {
            return naturalPicture(shape.width, shape.height, 3);
        };
        auto gray = [shape]() -> const Picture& {
            return naturalPicture(shape.width, shape.height, 1);
        };
        const std::string size = sizeName(shape.width, shape.height, 3);
        const std::string graySize = sizeName(shape.width, shape.height, 1);
        add("ConvertBmp24bpp_to_8bpp " + size, kOurs,
            [color](benchmark::State& s) { return grayOurs(s, color()); });
        add("ConvertBmp24bpp_to_8bpp " + size, "cvtColor BGR2GRAY warm",
            [color](benchmark::State& s) { return grayPeer(s, color(), false); });
        add("ConvertBmp24bpp_to_8bpp " + size, "cvtColor BGR2GRAY fresh",
            [color](benchmark::State& s) { return grayPeer(s, color(), true); });
        add("ConvertBmp8bpp_to_1bpp " + graySize, kOurs,
            [gray](benchmark::State& s) { return ditherOurs(s, gray()); });
        add("ConvertBmp8bpp_to_1bpp " + graySize, "memcpy source",
            [gray](benchmark::State& s) { return sourceCopy(s, gray()); });
        add("ConvertBmp8bpp_to_1bpp " + graySize, "plain loop",
            [gray](benchmark::State& s) { return ditherPlain(s, gray()); });
        add("ConvertBmp24bpp_to_1bpp " + size, kOurs,
            [color](benchmark::State& s) { return colorDitherOurs(s, color()); });
        add("ConvertBmp24bpp_to_1bpp " + size, "memcpy source",
            [color](benchmark::State& s) { return sourceCopy(s, color()); });
        add("ConvertBmp24bpp_to_1bpp " + size, "plain loop",
            [color](benchmark::State& s) { return colorDitherPlain(s, color()); });
    }
    return true;
}

// Runs the registration during static initialization. The unnamed namespace lets every benchmark
// source use these same two names without clashing at link time.
const bool registered = registerAll();

}  // namespace
}  // namespace bench
