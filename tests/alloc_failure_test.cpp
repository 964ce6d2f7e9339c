// Exhausted memory: every operation that allocates is run once for each of
// its allocations with exactly that allocation failing. The call must report
// its failure, leave the object exactly as it was and usable, and release
// whatever it had obtained (the sanitizer build checks for leaks at exit).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "image/bmp.h"
#include "image/image.h"
#include "support/object_snapshot.h"

namespace {

using support::Snapshot;

std::vector<uint8_t> patternRows(int32_t width, int32_t height, int32_t bytesPerPixel,
                                 int32_t stride, uint32_t seed) {
    std::vector<uint8_t> rows(size_t(stride) * height);
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width * bytesPerPixel; ++x) {
            state = state * 1664525u + 1013904223u;
            rows[size_t(y) * stride + x] = uint8_t(state >> 24);
        }
    }
    return rows;
}

// A picture with a black frame around its content, so that margin removal
// has something to crop.
Pixwell* loadFramed(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t frame) {
    const int32_t stride = width * bytesPerPixel + 3;
    std::vector<uint8_t> rows = patternRows(width, height, bytesPerPixel, stride, 7);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool inFrame = x < frame || y < frame || x >= width - frame ||
                                 y >= height - frame;
            if (inFrame) {
                std::memset(&rows[size_t(y) * stride + size_t(x) * bytesPerPixel], 0,
                            size_t(bytesPerPixel));
            }
        }
    }
    Pixwell* image = CreatePixwell();
    EXPECT_NE(image, nullptr);
    SetBitmap(image, width, height, stride, bytesPerPixel, rows.data());
    return image;
}

// The framed color picture, with spare planes left by earlier calls.
Pixwell* loadFramedWithSpares(bool smallerSpares) {
    Pixwell* image = loadFramed(23, 17, 3, 2);
    const int32_t stride = 23 * 3 + 3;
    const std::vector<uint8_t> rows = [&] {
        Pixwell* framed = loadFramed(23, 17, 3, 2);
        std::vector<uint8_t> back(size_t(stride) * 17);
        GetBitmap(framed, nullptr, nullptr, stride, 3, back.data());
        DestroyPixwell(framed);
        return back;
    }();
    if (smallerSpares) {
        // Three spares of 16 x 12, which the crop to 16 x 12 takes (the
        // framed picture's planes, less than half as large, do not serve it).
        const std::vector<uint8_t> small = patternRows(16, 12, 3, 48, 9);
        SetBitmap(image, 16, 12, 48, 3, small.data());
    } else {
        // One spare of the picture's own size, as Sharpen5 leaves it.
        Sharpen5(image, 0.5f);
    }
    SetBitmap(image, 23, 17, stride, 3, rows.data());
    return image;
}

struct Fixture {
    const char* name;
    std::function<Pixwell*()> make;
    bool holdsSpares;  // an operation may then need no new memory at all
};

const Fixture kFixtures[] = {
    {"Color", [] { return loadFramed(23, 17, 3, 2); }, false},
    {"Gray", [] { return loadFramed(18, 21, 1, 1); }, false},
    {"TwoChannel", [] { return loadFramed(13, 14, 2, 2); }, false},
    {"ColorWithOneSpare", [] { return loadFramedWithSpares(false); }, true},
    {"ColorWithSmallerSpares", [] { return loadFramedWithSpares(true); }, true},
};

// An uncompressed bottom-up BMP file of the given depth (8 or 24 bits).
std::vector<uint8_t> bmpFile(int32_t width, int32_t height, int32_t bitCount) {
    const uint32_t palette = bitCount == 8 ? 1024 : 0;
    const uint32_t rowLength = uint32_t(width * bitCount / 8 + 3) & ~3u;
    const uint32_t pixelOffset = 54 + palette;
    std::vector<uint8_t> file = patternRows(int32_t(pixelOffset + rowLength * height), 1, 1,
                                            int32_t(pixelOffset + rowLength * height), 5);
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            file[at + i] = uint8_t(value >> (8 * i));
        }
    };
    put(0, 0x4D42, 2);
    put(2, uint32_t(file.size()), 4);
    put(10, pixelOffset, 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, uint32_t(bitCount), 2);
    put(30, 0, 4);
    put(34, 0, 4);
    put(38, 3780, 4);
    put(42, 2835, 4);
    return file;
}

struct Operation {
    const char* name;
    std::function<int32_t(Pixwell*)> run;
    int32_t failure;  // the documented result when an allocation fails
};

// The operations that replace or rewrite the picture and promise to keep it
// when memory runs out.
// The files are small enough that no fixture's planes can take them, so
// every load obtains memory.
const std::vector<Operation> kOperations = {
    {"SetBitmapImageColor",
     [](Pixwell* image) {
         static const std::vector<uint8_t> file = bmpFile(7, 5, 24);
         return SetBitmapImage(image, file.data(), int32_t(file.size()));
     },
     1},
    {"SetBitmapImageGray",
     [](Pixwell* image) {
         static const std::vector<uint8_t> file = bmpFile(9, 4, 8);
         return SetBitmapImage(image, file.data(), int32_t(file.size()));
     },
     1},
    // The same files into planes of bytes (the form loading will take).
    {"SetBitmapImageColorNarrow",
     [](Pixwell* image) {
         static const std::vector<uint8_t> file = bmpFile(7, 5, 24);
         return pixwell::setBitmapImageInForm(*image, file.data(), int32_t(file.size()),
                                              pixwell::kNarrowSample);
     },
     1},
    {"SetBitmapImageGrayNarrow",
     [](Pixwell* image) {
         static const std::vector<uint8_t> file = bmpFile(9, 4, 8);
         return pixwell::setBitmapImageInForm(*image, file.data(), int32_t(file.size()),
                                              pixwell::kNarrowSample);
     },
     1},
    {"ResampleTurnedCubic",
     [](Pixwell* image) { return Resample(image, 8, 6, 30, 30, 0.4f, 1.3f, PIXWELL_CUBIC); },
     E_OUTOFMEMORY},
    {"ResampleUnturnedCubic",
     [](Pixwell* image) { return Resample(image, 9, 7, 1e6f, 1e6f, 0, 1.5f, PIXWELL_CUBIC); },
     E_OUTOFMEMORY},
    {"ResampleShrunkBilinear",
     [](Pixwell* image) { return Resample(image, 9, 7, 1e6f, 1e6f, 0, 0.6f, PIXWELL_BILINEAR); },
     E_OUTOFMEMORY},
    // The whole picture, same size: one spare may serve, the rest is new.
    {"ResampleSameSize",
     [](Pixwell* image) { return Resample(image, 11, 8, 23, 17, 0, 1, PIXWELL_WINDOW_COPY); },
     E_OUTOFMEMORY},
    {"ResampleWindowCopy",
     [](Pixwell* image) { return Resample(image, 5, 4, 6, 4, 0, 1, PIXWELL_QUADRATIC); },
     E_OUTOFMEMORY},
    {"RemoveBlackMargin", [](Pixwell* image) { return RemoveBlackMargin(image); }, E_OUTOFMEMORY},
    {"Sharpen5", [](Pixwell* image) { return Sharpen5(image, 0.75f); }, E_OUTOFMEMORY},
    {"Sharpen9", [](Pixwell* image) { return Sharpen9(image, -0.2f); }, E_OUTOFMEMORY},
    {"ResampleFillTurnedBilinear",
     [](Pixwell* image) {
         return ResampleFill(image, 8, 6, 1e6f, 1e6f, 0.2f, 1.0f, PIXWELL_BILINEAR, 255);
     },
     E_OUTOFMEMORY},
    {"ResampleFillUnturnedCubic",
     [](Pixwell* image) {
         return ResampleFill(image, 9, 7, 1e6f, 1e6f, 0, 1.5f, PIXWELL_CUBIC, 128);
     },
     E_OUTOFMEMORY},
};

struct Case {
    const Fixture* fixture;
    const Operation* operation;
};

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Operation& operation : kOperations) {
        for (const Fixture& fixture : kFixtures) {
            cases.push_back({&fixture, &operation});
        }
    }
    return cases;
}

void PrintTo(const Case& param, std::ostream* out) {
    *out << param.operation->name << " on " << param.fixture->name;
}

class AllocationFailure : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { pixwell::setAllocationFailureCountdown(0); }
};

TEST_P(AllocationFailure, EveryFailingAllocationLeavesThePictureAndTheObjectUsable) {
    const Case& param = GetParam();
    Pixwell* reference = param.fixture->make();
    const uint64_t before = pixwell::allocationCount();
    const int32_t expectedResult = param.operation->run(reference);
    const uint64_t allocations = pixwell::allocationCount() - before;
    const Snapshot expected(*reference);
    DestroyPixwell(reference);
    if (!param.fixture->holdsSpares) {
        EXPECT_GT(allocations, 0u) << "the operation should allocate";
    }

    for (uint64_t failing = 1; failing <= allocations; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " +
                     std::to_string(allocations) + " fails");
        Pixwell* image = param.fixture->make();
        const Snapshot original(*image);
        pixwell::setAllocationFailureCountdown(failing);
        const int32_t result = param.operation->run(image);
        pixwell::setAllocationFailureCountdown(0);
        EXPECT_EQ(result, param.operation->failure);
        EXPECT_TRUE(Snapshot(*image) == original);
        // Still whole: the same call now does what it did without the
        // failure, with as many allocations (the spares it took came back).
        const uint64_t rerunFrom = pixwell::allocationCount();
        EXPECT_EQ(param.operation->run(image), expectedResult);
        EXPECT_EQ(pixwell::allocationCount() - rerunFrom, allocations);
        EXPECT_TRUE(Snapshot(*image).samePicture(expected));
        EXPECT_EQ(image->pixelCount, expected.pixelCount);
        DestroyPixwell(image);
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationFailure, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.operation->name) +
                                    info.param.fixture->name;
                         });

class AllocationFailureOfLoads : public ::testing::Test {
protected:
    void TearDown() override { pixwell::setAllocationFailureCountdown(0); }
};

TEST_F(AllocationFailureOfLoads, CreatePixwellReturnsNullWhenTheObjectCannotBeHad) {
    pixwell::setAllocationFailureCountdown(1);
    EXPECT_EQ(CreatePixwell(), nullptr);
}

// SetBitmap has no failure result: a load whose planes cannot be had leaves
// the object empty, and the object takes the next load as usual.
TEST_F(AllocationFailureOfLoads, SetBitmapOfANewSizeLeavesAnEmptyUsableObject) {
    const std::vector<uint8_t> rows = patternRows(6, 5, 3, 18, 3);
    for (const Fixture& fixture : kFixtures) {
        for (uint64_t failing = 1; failing <= 3; ++failing) {
            SCOPED_TRACE(std::string(fixture.name) + ", allocation " +
                         std::to_string(failing) + " fails");
            Pixwell* image = fixture.make();
            pixwell::setAllocationFailureCountdown(failing);
            EXPECT_EQ(SetBitmap(image, 6, 5, 18, 3, rows.data()), 0);
            pixwell::setAllocationFailureCountdown(0);
            int32_t width = -1, height = -1;
            GetBitmapInfo(image, &width, &height);
            EXPECT_EQ(width, 0);
            EXPECT_EQ(height, 0);
            EXPECT_EQ(image->pixelCount, 0);

            EXPECT_EQ(SetBitmap(image, 6, 5, 18, 3, rows.data()), 0);
            std::vector<uint8_t> back(rows.size());
            GetBitmap(image, &width, &height, 18, 3, back.data());
            EXPECT_EQ(width, 6);
            EXPECT_EQ(height, 5);
            EXPECT_EQ(back, rows);
            DestroyPixwell(image);
        }
    }
}

// The BMP writer packs through a process-wide buffer that only grows. When
// it cannot grow, the call writes nothing and reports 0, the stated
// capacity and the object stay as they were, and the next call works.
TEST_F(AllocationFailureOfLoads, GetBitmapImageThatCannotGrowItsBufferWritesNothing) {
    for (int32_t width = 640;; width *= 2) {
        ASSERT_LE(width, 640 * 16) << "the scratch buffer never had to grow";
        const int32_t height = 300;
        Pixwell* image = loadFramed(width, height, 3, 1);
        const Snapshot original(*image);
        const uint32_t length = 54 + uint32_t(width) * 3 * height;  // rows need no padding
        std::vector<uint8_t> file(length, 0xA5);
        uint32_t stated = length;
        const uint64_t before = pixwell::allocationCount();
        pixwell::setAllocationFailureCountdown(1);
        const int32_t written = GetBitmapImage(image, &stated, file.data());
        pixwell::setAllocationFailureCountdown(0);
        if (pixwell::allocationCount() == before) {
            // An earlier picture left the buffer large enough; try a larger one.
            DestroyPixwell(image);
            continue;
        }
        EXPECT_EQ(written, 0);
        EXPECT_EQ(stated, length);
        EXPECT_EQ(file, std::vector<uint8_t>(length, 0xA5));
        EXPECT_TRUE(Snapshot(*image) == original);

        uint32_t query = 0;
        EXPECT_EQ(GetBitmapImage(image, &query, nullptr), 0);
        EXPECT_EQ(query, length);
        EXPECT_EQ(GetBitmapImage(image, &stated, file.data()), int32_t(length));
        EXPECT_EQ(file[0], 'B');
        DestroyPixwell(image);
        break;
    }
}

}  // namespace
