// Calls on different objects may run at the same time (all but the two that
// share process-wide scratch buffers). Several threads each drive their own
// object through the same work as a serial run, all at once; every thread
// must see exactly the serial results. Its real value is under
// ThreadSanitizer, which reports any shared state the calls touch.
#include <cstddef>  // brings in the library configuration macros
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"

// Toolchains without a thread library (MinGW's win32 thread model) have no
// std::thread; there the test reports itself skipped.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define PIXWELL_TEST_HAS_THREADS 0
#else
#define PIXWELL_TEST_HAS_THREADS 1
#include <latch>
#include <thread>
#endif

namespace {

#if PIXWELL_TEST_HAS_THREADS

struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int32_t below(int32_t limit) { return int32_t(next() % uint32_t(limit)); }
};

// What a host observes of an object, appended to a running record.
void record(Pixwell* image, std::vector<uint8_t>& out) {
    int32_t width = 0, height = 0, dpiX = 0, dpiY = 0;
    GetBitmapInfo(image, &width, &height);
    GetBitmapInfoDpi(image, &dpiX, &dpiY);
    for (const int32_t value : {width, height, dpiX, dpiY}) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        out.insert(out.end(), bytes, bytes + sizeof value);
    }
    if (width <= 0 || height <= 0) {
        return;
    }
    std::vector<uint8_t> rows(size_t(width) * height * 3, 0xEE);
    GetBitmap(image, nullptr, nullptr, width * 3, 3, rows.data());
    out.insert(out.end(), rows.begin(), rows.end());
}

std::vector<uint8_t> randomRows(Random& random, size_t length) {
    std::vector<uint8_t> rows(length);
    for (uint8_t& byte : rows) {
        byte = uint8_t(random.next());
    }
    return rows;
}

void appendBlock(uint8_t* block, size_t length, std::vector<uint8_t>& out) {
    out.push_back(block != nullptr);
    if (block != nullptr) {
        out.insert(out.end(), block, block + length);
        std::free(block);
    }
}

// The conversions touch no object; each thread converts rows of its own.
void recordConversions(Random& random, std::vector<uint8_t>& out) {
    const int32_t width = 8 + random.below(60);
    const int32_t height = 4 + random.below(30);
    const size_t grayLength = size_t((width + 3) & ~3) * height;
    const size_t bitLength = size_t((((width + 7) >> 3) + 3) & ~3) * height;
    const std::vector<uint8_t> color = randomRows(random, size_t(width) * 3 * height);
    std::vector<uint8_t> gray = randomRows(random, size_t(width) * height);
    appendBlock(ConvertBmp24bpp_to_8bpp(width, height, width * 3, 3, color.data()), grayLength,
                out);
    appendBlock(ConvertBmp24bpp_to_1bpp(width, height, width * 3, 3, color.data()), bitLength,
                out);
    appendBlock(ConvertBmp8bpp_to_1bpp(width, height, width, 1, gray.data()), bitLength, out);
    out.insert(out.end(), gray.begin(), gray.end());  // the accumulated source
}

// BMP files of every written depth, made serially beforehand: the writer
// shares a process-wide buffer and must not run on several threads.
std::vector<std::vector<uint8_t>> makeFiles() {
    std::vector<std::vector<uint8_t>> files;
    Random random{99};
    for (const int32_t bytesPerPixel : {1, 3}) {
        const int32_t width = 37, height = 29;
        const std::vector<uint8_t> rows =
            randomRows(random, size_t(width) * height * size_t(bytesPerPixel));
        Pixwell* image = CreatePixwell();
        SetBitmap(image, width, height, width * bytesPerPixel, bytesPerPixel, rows.data());
        uint32_t length = 0;
        GetBitmapImage(image, &length, nullptr);
        std::vector<uint8_t> file(length);
        GetBitmapImage(image, &length, file.data());
        files.push_back(file);
        DestroyPixwell(image);
    }
    return files;
}

// One object's life: loads of raw rows and of BMP files, and every
// operation that may run concurrently (all but GetBitmapImage and
// GetSharpness), with everything observable recorded after each call.
std::vector<uint8_t> runWorkload(uint32_t seed,
                                 const std::vector<std::vector<uint8_t>>& files) {
    Random random{seed * 2654435761u + 1};
    std::vector<uint8_t> out;
    Pixwell* image = CreatePixwell();
    if (image == nullptr) {
        return out;
    }
    for (int round = 0; round < 12; ++round) {
        const int32_t width = 24 + random.below(40);
        const int32_t height = 16 + random.below(40);
        const int32_t bytesPerPixel = 1 + random.below(4);
        const int32_t stride = width * bytesPerPixel + random.below(5);
        const std::vector<uint8_t> rows = randomRows(random, size_t(stride) * height);
        if (random.below(3) == 0) {
            const std::vector<uint8_t>& file = files[size_t(random.below(int32_t(files.size())))];
            out.push_back(uint8_t(SetBitmapImage(image, file.data(), int32_t(file.size()))));
        } else {
            SetBitmap(image, width, height, stride, bytesPerPixel, rows.data());
        }
        record(image, out);
        const float amount = float(random.below(200) - 60) / 100.0f;
        out.push_back(uint8_t(random.below(2) ? Sharpen5(image, amount) : Sharpen9(image, amount)));
        record(image, out);
        const float angle = float(random.below(700) - 350) / 100.0f;
        const float scale = float(20 + random.below(200)) / 100.0f;
        const int32_t method = random.below(5) - 1;
        out.push_back(uint8_t(Resample(image, float(random.below(width)),
                                       float(random.below(height)), float(10 + random.below(60)),
                                       float(10 + random.below(60)), angle, scale, method)));
        record(image, out);
        out.push_back(uint8_t(RemoveBlackMargin(image)));
        record(image, out);
        recordConversions(random, out);
    }
    DestroyPixwell(image);
    return out;
}

TEST(Threads, OperationsOnDifferentObjectsMatchTheSerialResults) {
    const unsigned threadCount = 8;
    const std::vector<std::vector<uint8_t>> files = makeFiles();
    std::vector<std::vector<uint8_t>> serial(threadCount);
    for (unsigned i = 0; i < threadCount; ++i) {
        serial[i] = runWorkload(i, files);
        ASSERT_FALSE(serial[i].empty());
    }

    std::vector<std::vector<uint8_t>> concurrent(threadCount);
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();  // all threads begin together
            concurrent[i] = runWorkload(i, files);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (unsigned i = 0; i < threadCount; ++i) {
        EXPECT_TRUE(concurrent[i] == serial[i]) << "thread " << i;
    }
}

#else

TEST(Threads, OperationsOnDifferentObjectsMatchTheSerialResults) {
    GTEST_SKIP() << "no thread support in this toolchain";
}

#endif

}  // namespace
