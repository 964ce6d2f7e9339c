// BMP files in memory: loading (result codes, stored row order, resolution,
// hostile headers that must never make the reader leave the file) and
// writing (size query, layouts, zeroing, resolution, PixelScratch).
#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PixwellAPI.h"
#include "common/alloc.h"
#include "image/bmp.h"
#include "image/bmp_format.h"
#include "image/image.h"
#include "image/pixel_scratch.h"
#include "image/raw_rows.h"
#include "reference/image_reference.h"
#include "support/bmp_headers.h"
#include "support/image_model.h"
#include "support/image_ptr.h"
#include "support/object_snapshot.h"
#include "support/plane_access.h"

namespace {

using support::expectSameObject;
using support::ImagePtr;
using support::makeImage;
using support::Snapshot;

using reference::put32;
using reference::u32;

// A test sets just the fields it cares about and passes the whole set to makeFile, so the header
// fields and the length of the pixel block come from one description and agree unless a test then
// edits the bytes or cuts the file.
struct FileFields : support::BmpHeaders {
    bool headersOnly = false;  // for dimensions whose rows could not be held
};

// A file of the headers, `offBits` - 54 bytes of palette or padding, and the
// padded rows; pixel byte i of the block is i * 7 + 1.
std::vector<uint8_t> makeFile(const FileFields& fields) {
    // The widening to 64 bits comes before abs because the tests pass INT32_MIN, whose absolute
    // value does not fit in 32 bits. The sign plays no part in the size of the file.
    const uint64_t width = static_cast<uint64_t>(std::abs(static_cast<int64_t>(fields.width)));
    const uint64_t height = static_cast<uint64_t>(std::abs(static_cast<int64_t>(fields.height)));
    // Bits are rounded up to whole bytes, then bytes up to a multiple of four: 3 pixels of 24 bits
    // are 72 bits, 9 bytes, a row of 12. The 64-bit width keeps the product exact even for 65535
    // bits times INT32_MAX pixels.
    const uint64_t rowLength = ((fields.bitCount * width + 7) / 8 + 3) / 4 * 4;
    // An offset inside the headers still gets whole headers.
    std::vector<uint8_t> file(std::max<uint64_t>(fields.offBits, 54) +
                              (fields.headersOnly ? 0 : rowLength * height));
    // When offBits lies inside the headers this loop also runs over header bytes, which is why the
    // headers are put in afterwards. The values wrap at 256, but because 7 is odd any 256
    // neighbouring bytes are all different, so a read from a slightly wrong position shows up.
    for (size_t i = fields.offBits; i < file.size(); ++i) {
        file[i] = static_cast<uint8_t>((i - fields.offBits) * 7 + 1);
    }
    // This has to follow the fill: with an offset of 13, for example, the pattern has just been
    // written over bytes 13 to 53.
    support::putBmpHeaders(file, fields);
    return file;
}

// Holds bytes so that the last one sits just before an inaccessible page:
// a read past the end faults at once.
class GuardedBytes {
public:
    // The bytes are pushed to the end of their pages, not placed at the start. With 4096-byte
    // pages, 78 bytes take one data page plus the guard page, and data_ lands at offset 4018.
    // Empty input gets no data page at all, so data_ is then the first byte of the guard page and
    // even a one-byte read faults. Reads before data_ are not caught as long as they stay in the
    // same mapping.
    explicit GuardedBytes(const std::vector<uint8_t>& bytes) {
        const size_t page = pageSize();
        dataPages_ = (bytes.size() + page - 1) / page;
        mappedLength_ = (dataPages_ + 1) * page;
        base_ = mapPages(mappedLength_);
        EXPECT_NE(base_, nullptr);
        // The guard page is closed first, while the data pages stay writable for the copy below.
        // They become read-only only after it, so a loader that wrote into its input would fault
        // too.
        EXPECT_TRUE(protectPages(base_ + dataPages_ * page, page, false));
        data_ = base_ + dataPages_ * page - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
        EXPECT_TRUE(protectPages(base_, dataPages_ * page, true));
    }
    ~GuardedBytes() { unmapPages(base_, mappedLength_); }
    // The object owns its mapping and releases it in the destructor; a copy would release the same
    // pages a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const uint8_t* data() const { return data_; }

private:
#ifdef _WIN32
    static size_t pageSize() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
    }
    static uint8_t* mapPages(size_t length) {
        return static_cast<uint8_t*>(
            VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    }
    // Empty input has no data pages, so the length can be 0; that counts as success without a
    // system call. VirtualProtect insists on a place to store the old protection, which is the
    // sole use of previous.
    static bool protectPages(uint8_t* start, size_t length, bool readable) {
        DWORD previous;
        return length == 0 ||
               VirtualProtect(start, length, readable ? PAGE_READONLY : PAGE_NOACCESS, &previous);
    }
    // MEM_RELEASE accepts just the address VirtualAlloc returned together with a size of 0, so the
    // length is ignored here, while the POSIX version below needs it.
    static void unmapPages(uint8_t* start, size_t) { VirtualFree(start, 0, MEM_RELEASE); }
#else
    static size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
    // mmap reports failure as MAP_FAILED, not as null. Turning it into nullptr lets the
    // constructor use one check on both platforms.
    static uint8_t* mapPages(size_t length) {
        void* mapped =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
    }
    static bool protectPages(uint8_t* start, size_t length, bool readable) {
        // qemu-user refuses an empty range next to an inaccessible page.
        return length == 0 || mprotect(start, length, readable ? PROT_READ : PROT_NONE) == 0;
    }
    static void unmapPages(uint8_t* start, size_t length) { munmap(start, length); }
#endif

    // Start of the whole mapping and the address to unmap. It differs from data_ unless the input
    // is empty or fills its pages exactly.
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t dataPages_ = 0;
    size_t mappedLength_ = 0;
};

// Loads the first `length` bytes of the file, which must not exceed its size. They are copied to a
// buffer of their own so that the guard page follows the shortened end: a loader that trusts the
// headers and reads on into the cut-off part faults instead of finding the bytes still there.
int32_t loadGuarded(Pixwell* image, const std::vector<uint8_t>& file, size_t length) {
    std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
    GuardedBytes guarded(prefix);
    return SetBitmapImage(image, guarded.data(), static_cast<int32_t>(length));
}

// A loaded object that a rejected file must leave exactly as it is.
ImagePtr loadedImage() {
    // Starting from an object that already holds pixels gives a failed load something to damage:
    // planes, dimensions and resolution that were set before it.
    ImagePtr image = makeImage();
    FileFields fields;
    fields.width = 3;
    fields.height = 1;
    std::vector<uint8_t> file = makeFile(fields);
    EXPECT_EQ(SetBitmapImage(image.get(), file.data(), static_cast<int32_t>(file.size())), 0);
    image->resolutionScale = 3.0f;  // a value no load would leave
    return image;
}

// ---- Loading ---------------------------------------------------------------

TEST(BmpLoad, TakesRowsInStoredOrderWhateverTheHeightSign) {
    // In the BMP format a positive height means bottom-up rows and a negative one top-down. The
    // same expectations hold for both signs here, so the loader must not reverse anything.
    for (int32_t height : {2, -2}) {
        SCOPED_TRACE(height);
        FileFields fields;
        fields.width = -2;  // the sign of the width is not used either
        fields.height = height;
        std::vector<uint8_t> file = makeFile(fields);
        ImagePtr image = makeImage();
        ASSERT_EQ(SetBitmapImage(image.get(), file.data(), static_cast<int32_t>(file.size())), 0);
        EXPECT_EQ(image->width, 2);
        EXPECT_EQ(image->height, 2);
        EXPECT_EQ(image->channelCount, 3);
        // Stored row 0 is pixel bytes 0..5, row 1 starts at byte 8 (padded).
        auto byte = [](int i) { return static_cast<uint8_t>(i * 7 + 1); };
        EXPECT_EQ(pixwell::planeValue(*image, 0, 0), byte(2));  // third stored byte: red
        EXPECT_EQ(pixwell::planeValue(*image, 1, 0), byte(1));
        EXPECT_EQ(pixwell::planeValue(*image, 2, 0), byte(0));
        EXPECT_EQ(pixwell::planeValue(*image, 0, 1), byte(5));
        EXPECT_EQ(pixwell::planeValue(*image, 2, 2), byte(8));
        // Plane index 3 is x = 1, y = 1. Its pixel starts at stored byte 8 + 3 = 11 and plane 0
        // takes the third byte of the pixel, number 13, which holds 13 * 7 + 1 = 92.
        EXPECT_EQ(pixwell::planeValue(*image, 0, 3), byte(13));
        EXPECT_EQ(image->resolutionScale, 1.0f);
    }
}

struct DepthCase {
    uint16_t bitCount;
    int32_t channelCount;
    int32_t bytesPerPixel;
};

// The table follows two steps: bytes per pixel are bitCount / 8 rounded down, and channels are
// that number limited to 3. So 12 bits count as one byte and one channel, 40 bits as five bytes of
// which three are used, and anything under 8 bits loads successfully with no channels.
TEST(BmpLoad, BitCountGivesBytesPerPixelAndChannels) {
    const DepthCase cases[] = {
        {32, 3, 4}, {24, 3, 3}, {16, 2, 2}, {8, 1, 1}, {4, 0, 0},
        {1, 0, 0},  {12, 1, 1}, {40, 3, 5}, {7, 0, 0},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.bitCount);
        FileFields fields;
        fields.width = 3;
        fields.height = 2;
        fields.bitCount = c.bitCount;
        // 8-bit: a palette sits between the headers and the rows; it is ignored.
        fields.offBits = c.bitCount == 8 ? 54 + 1024 : 54;
        std::vector<uint8_t> file = makeFile(fields);
        ImagePtr image = makeImage();
        ASSERT_EQ(SetBitmapImage(image.get(), file.data(), static_cast<int32_t>(file.size())), 0);
        EXPECT_EQ(image->channelCount, c.channelCount);
        EXPECT_EQ(image->width, 3);
        EXPECT_EQ(image->height, 2);
        // The dimensions and the pixel count are set even when the channel count is 0, and the
        // three planes exist whatever the channel count, so neither can be used to tell whether a
        // picture has channels.
        ASSERT_EQ(image->pixelCount, 6);
        for (int k = 0; k < 3; ++k) EXPECT_NE(image->planes[k], nullptr);
        const uint8_t* rows = file.data() + fields.offBits;
        // The stride comes from whole bytes per pixel, which is how the loader steps through the
        // rows, and can be less than the row length makeFile used. At 12 bits makeFile lays rows 8
        // bytes apart (36 bits, 5 bytes, padded), while the loader steps by 4; the expected bytes
        // must be looked up with the loader's step.
        const int32_t stride = (3 * c.bytesPerPixel + 3) / 4 * 4;
        // Index 4 is x = 1, y = 1 in a picture 3 wide. Channels are stored in reverse, so at 24
        // bits plane 0 is byte 12 + 3 + 2 = 17 of the block. At 32 and 40 bits the bytes after the
        // third of each pixel are skipped.
        for (int32_t k = 0; k < c.channelCount; ++k) {
            // Second pixel of the second row.
            EXPECT_EQ(pixwell::planeValue(*image, k, 4),
                      rows[stride + c.bytesPerPixel + (c.channelCount - 1 - k)]) << k;
        }
    }
}

TEST(BmpLoad, ComputedBlockLengthCoversPaddedRows) {
    FileFields fields;
    fields.width = 3;  // 9 bytes a row, stored as 12
    fields.height = 2;
    std::vector<uint8_t> file = makeFile(fields);
    ASSERT_EQ(file.size(), 54u + 24u);
    ImagePtr image = makeImage();
    ASSERT_EQ(SetBitmapImage(image.get(), file.data(), static_cast<int32_t>(file.size())), 0);
    // Index 3 is the first pixel of row 1 and plane 2 holds the first stored byte of a pixel, so
    // this finds byte 12 only if the loader skipped the 3 padding bytes of row 0.
    EXPECT_EQ(pixwell::planeValue(*image, 2, 3), file[54 + 12]);
    ImagePtr shorter = makeImage();
    // The missing byte is padding, since the pixels of row 1 end at byte 21 of the 24-byte block.
    // The file is refused all the same: the block has to be complete, padding included.
    EXPECT_EQ(SetBitmapImage(shorter.get(), file.data(), static_cast<int32_t>(file.size() - 1)), 1);
}

struct ResolutionCase {
    int32_t pelsPerMetre;
    int32_t dpi;
};

// One inch is 0.0254 m, so 3780 gives 96.01 and becomes 96, while 3779 gives 95.99 and becomes 95.
// Truncation goes toward zero: -3780 gives -96, where rounding down would give -97. The two
// extremes show that the product is not formed in 32-bit integers.
TEST(BmpLoad, ResolutionIsPelsPerMetreTimesInchTruncated) {
    const ResolutionCase cases[] = {
        {3780, 96}, {3779, 95}, {-3780, -96}, {2835, 72}, {2834, 71}, {0, 0},
        {INT32_MAX, 54546084}, {INT32_MIN, -54546084},
    };
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(c.pelsPerMetre);
        FileFields fields;
        fields.xPels = c.pelsPerMetre;
        fields.yPels = 3780;
        std::vector<uint8_t> file = makeFile(fields);
        ImagePtr image = makeImage();
        ASSERT_EQ(SetBitmapImage(image.get(), file.data(), static_cast<int32_t>(file.size())), 0);
        int32_t dpiX = 0, dpiY = 0;
        GetBitmapInfoDpi(image.get(), &dpiX, &dpiY);
        EXPECT_EQ(dpiX, c.dpi);
        EXPECT_EQ(dpiY, 96);
    }
}

// The file is built from `fields` first and its length changed afterwards, so a case can combine
// consistent headers with a file that ends too early. sizeChange must not be positive, because
// loadGuarded takes a prefix of the file.
struct HostileCase {
    const char* name;
    FileFields fields;
    int64_t sizeChange;  // added to the file's real length
    int32_t result;
};

// Lets a table row name just the fields that differ from the defaults. The parameter is a plain
// function pointer, so the lambdas passed in cannot capture anything.
FileFields with(void (*change)(FileFields&)) {
    FileFields fields;
    change(fields);
    return fields;
}

// Result 1 stands for a file whose sizes or offsets do not hold, 2 for a compression the loader
// does not take. The case that is both compressed and one byte short expects 1, so the length
// checks have to come before the compression check.
TEST(BmpLoad, RejectsHostileHeadersWithoutLeavingTheFile) {
    const HostileCase cases[] = {
        {"offset below the headers", with([](FileFields& s) { s.offBits = 53; }), 0, 1},
        {"offset below the file header", with([](FileFields& s) { s.offBits = 13; }), 0, 1},
        {"offset past the end", with([](FileFields& s) { s.offBits = 54; }), -17, 1},
        {"stated block past the end", with([](FileFields& s) { s.sizeImage = 17; }), 0, 1},
        {"stated block too short for the rows", with([](FileFields& s) { s.sizeImage = 4; }), -10, 1},
        {"computed block past the end", FileFields{}, -1, 1},
        // 57 bytes: the last row's pixels are there, its padding is not.
        {"1 x 1 24-bit without the last row's padding",
         with([](FileFields& s) { s.width = s.height = 1; }), -1, 1},
        {"compressed", with([](FileFields& s) { s.compression = 1; }), 0, 2},
        {"bit fields", with([](FileFields& s) { s.compression = 3; }), 0, 2},
        {"compressed and short", with([](FileFields& s) { s.compression = 1; }), -1, 1},
        {"width -2^31", with([](FileFields& s) { s.width = INT32_MIN; s.headersOnly = true; }), 0, 1},
        {"height -2^31", with([](FileFields& s) { s.height = INT32_MIN; s.headersOnly = true; }), 0, 1},
        {"huge 24-bit picture",
         with([](FileFields& s) { s.width = s.height = 50000; s.headersOnly = true; }), 0, 1},
        {"row length past 32 bits", with([](FileFields& s) {
             // The row alone would take about 1.76 * 10^13 bytes. A loader that computed it in 32
             // bits would get some small remainder and might accept the file.
             s.bitCount = 65535; s.width = INT32_MAX; s.height = 1; s.headersOnly = true; }), 0, 1},
        {"block length past 32 bits", with([](FileFields& s) {
             // The block would be 65536 * 50000 = 3,276,800,000 bytes, above INT32_MAX. In signed
             // 32-bit arithmetic that turns negative and would pass a simple "not longer than the
             // file" test.
             s.bitCount = 8; s.width = 65536; s.height = 50000; s.headersOnly = true; }), 0, 1},
        {"stride past 31 bits without rows", with([](FileFields& s) {
             // Four bytes for each of 2^29 pixels make a stride of 2^31, one more than INT32_MAX.
             // With a height of 0 the block is empty and fits in any file, so the stride has to be
             // checked by itself.
             s.bitCount = 32; s.width = 1 << 29; s.height = 0; s.headersOnly = true; }), 0, 1},
        // 8191 bytes a pixel; the stated block fits, the rows it implies do not.
        {"odd bit count", with([](FileFields& s) { s.bitCount = 65535; s.sizeImage = 1; }),
         -32668, 1},
    };
    // Each case gets a freshly loaded object and its own snapshot, so one that wrongly changes the
    // object cannot affect those after it. Besides the result code, a rejection must leave the
    // object unchanged.
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = makeFile(c.fields);
        const int64_t length = static_cast<int64_t>(file.size()) + c.sizeChange;
        ImagePtr image = loadedImage();
        const Snapshot before(*image);
        EXPECT_EQ(loadGuarded(image.get(), file, static_cast<size_t>(length)), c.result);
        EXPECT_TRUE(Snapshot(*image) == before);
    }
}

TEST(BmpLoad, RejectsPicturesPastTheLargestPlanes) {
    // A 1-bit file claiming 2^31 pixels: neither its rows nor planes of that
    // many values would fit.
    FileFields fields;
    // The stated block of 4 bytes is what lets the file look complete; one real row of 65536
    // one-bit pixels would already need 8192 bytes. The product 65536 * 32768 is one more than
    // INT32_MAX, so a 32-bit pixel count would come out negative.
    fields.bitCount = 1;
    fields.sizeImage = 4;
    fields.width = 65536;
    fields.height = -32768;  // 2^31 pixels
    fields.headersOnly = true;
    std::vector<uint8_t> file = makeFile(fields);
    // Adds the 4 bytes of the stated block after the 54 bytes of headers, so that the file is not
    // turned down merely for ending before its stated block does.
    file.resize(58);
    ImagePtr image = loadedImage();
    const Snapshot before(*image);
    EXPECT_EQ(loadGuarded(image.get(), file, file.size()), 1);
    EXPECT_TRUE(Snapshot(*image) == before);
}

TEST(BmpLoad, EveryTruncationIsRejectedWithoutOverread) {
    FileFields fields;
    fields.width = 5;
    fields.height = -3;
    std::vector<uint8_t> file = makeFile(fields);
    ImagePtr image = loadedImage();
    const Snapshot before(*image);
    // Rows of 15 bytes are padded to 16, so the file is 54 + 48 = 102 bytes and lengths 0 to 101
    // are tried. These cut the file inside both headers, inside each row and inside the final
    // padding byte. One object serves all attempts because each must leave it as the snapshot has
    // it.
    for (size_t length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(loadGuarded(image.get(), file, length), 1);
        EXPECT_TRUE(Snapshot(*image) == before);
    }
    // The whole file loads, which shows that the rejections above were due to the length and not
    // to some other fault in the file.
    EXPECT_EQ(loadGuarded(image.get(), file, file.size()), 0);
}

TEST(BmpLoad, UnobtainablePlanesKeepTheOldPicture) {
    FileFields fields;
    fields.width = 4;
    fields.height = 4;
    std::vector<uint8_t> file = makeFile(fields);
    // Fails the first, second and third allocation in turn. The later rounds matter most: by then
    // some new planes have been obtained, and they must be given up without having replaced the
    // old ones.
    for (uint64_t failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        ImagePtr image = loadedImage();
        const Snapshot before(*image);
        pixwell::setAllocationFailureCountdown(failing);
        const int32_t result = SetBitmapImage(image.get(), file.data(), static_cast<int32_t>(file.size()));
        // The countdown is cleared before any check runs, so that neither the checks nor the next
        // round's loadedImage meets a simulated failure.
        pixwell::setAllocationFailureCountdown(0);
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(Snapshot(*image) == before);
    }
    // A file of the picture's own size needs no memory at all.
    ImagePtr image = makeImage();
    ASSERT_EQ(SetBitmapImage(image.get(), file.data(), static_cast<int32_t>(file.size())), 0);
    // The first load of this file has already given the object planes of the right size; the
    // second must fill those in place, so the count may not move.
    const uint64_t allocations = pixwell::allocationCount();
    EXPECT_EQ(SetBitmapImage(image.get(), file.data(), static_cast<int32_t>(file.size())), 0);
    EXPECT_EQ(pixwell::allocationCount(), allocations);
}

// ---- Writing ---------------------------------------------------------------

// An object holding a picture loaded from raw rows with `channels` bytes
// per pixel; pixel byte i is i * 3 + 5.
ImagePtr rawImage(int32_t width, int32_t height, int32_t channels) {
    ImagePtr image = makeImage();
    // The extra byte keeps the vector from being empty when a dimension is 0, since data() of an
    // empty vector may be null. Rows are passed without padding, so channel c of pixel (x, y) is
    // raw byte (y * width + x) * channels + c.
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * channels) + 1);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 3 + 5);
    SetBitmap(image.get(), width, height, width * channels, channels, pixels.data());
    return image;
}

struct QueryCase {
    int32_t width, height, channels;
    uint32_t total;
};

// A total is the headers, a 1024-byte palette for one channel, and padded rows. 3 x 2 in colour is
// 54 + 2 * 12 = 78; 5 x 1 in gray is 54 + 1024 + 8 = 1086. Two channels are stored as three bytes
// a pixel, so 3 x 1 needs 9 bytes, padded to 12.
TEST(BmpWrite, SizeQueryStoresTheFileLengthAndReturnsZero) {
    const QueryCase cases[] = {
        {3, 2, 3, 78}, {5, 1, 1, 1086}, {640, 480, 3, 640 * 480 * 3 + 54},
        {4, 3, 1, 1078 + 12}, {3, 1, 2, 54 + 12},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.total);
        ImagePtr image = rawImage(c.width, c.height, c.channels);
        uint32_t capacity = 0;
        EXPECT_EQ(GetBitmapImage(image.get(), &capacity, nullptr), 0);
        EXPECT_EQ(capacity, c.total);
        // A buffer one byte too small is answered like a query: the result is 0, the needed length
        // replaces the stated capacity, and not one byte of the buffer is touched.
        capacity = c.total - 1;
        std::vector<uint8_t> buffer(c.total - 1, 0xAA);
        EXPECT_EQ(GetBitmapImage(image.get(), &capacity, buffer.data()), 0);
        EXPECT_EQ(capacity, c.total);
        EXPECT_EQ(buffer, std::vector<uint8_t>(c.total - 1, 0xAA));
    }
}

// A size query makes sure the shared buffer can be had, as a write would,
// but leaves it unfilled: packing the picture is work the answer does not
// need.
TEST(BmpWrite, SizeQueryReservesTheSharedBufferWithoutPackingThePicture) {
    for (const int32_t channels : {1, 2, 3}) {
        SCOPED_TRACE(channels);
        ImagePtr image = rawImage(37, 11, channels);
        // The shared buffer holds the pixels without row padding, so its need is the plain
        // product, 37 * 11 * 3 = 1221 bytes for three channels, and not the length of the file's
        // pixel block.
        const int64_t need = int64_t{37} * 11 * channels;
        // Reserving the full need first means the query has no reason to replace the block, so the
        // marker bytes written next can only disappear if the query packs the picture into it.
        ASSERT_TRUE(pixwell::reservePixelScratch(need));
        std::memset(pixwell::pixelScratch().block, 0x5A, static_cast<size_t>(need));
        uint32_t capacity = 0;
        EXPECT_EQ(GetBitmapImage(image.get(), &capacity, nullptr), 0);
        EXPECT_GT(capacity, 0u);
        EXPECT_EQ(std::vector<uint8_t>(pixwell::pixelScratch().block,
                                       pixwell::pixelScratch().block + need),
                  std::vector<uint8_t>(static_cast<size_t>(need), 0x5A));
        // The write that follows packs and stores the picture as ever.
        std::vector<uint8_t> file(capacity);
        EXPECT_EQ(GetBitmapImage(image.get(), &capacity, file.data()),
                  static_cast<int32_t>(capacity));
        // Shows that the marker check above means something: a real write does go through this
        // block and replaces the markers.
        EXPECT_NE(std::vector<uint8_t>(pixwell::pixelScratch().block,
                                       pixwell::pixelScratch().block + need),
                  std::vector<uint8_t>(static_cast<size_t>(need), 0x5A));
    }
}

TEST(BmpWrite, ZeroesTheWholeStatedCapacityAndKeepsIt) {
    ImagePtr image = rawImage(3, 2, 3);
    // 78 is the exact length of the file, 200 leaves 122 bytes over. The result and the length in
    // the file header are 78 both times, while the stated capacity comes back as it was given, so
    // callers must take the length from the result.
    for (uint32_t capacity : {78u, 200u}) {
        SCOPED_TRACE(capacity);
        std::vector<uint8_t> buffer(capacity, 0xAA);
        uint32_t stated = capacity;
        EXPECT_EQ(GetBitmapImage(image.get(), &stated, buffer.data()), 78);
        EXPECT_EQ(stated, capacity);
        // Row 0 fills offsets 54 to 62 with padding at 63 to 65, and row 1 fills 66 to 74 with
        // padding at 75 to 77. The buffer started as 0xAA, so zeros there were written and not
        // left over.
        EXPECT_EQ(u32(&buffer[2]), 78u);
        // Row padding and everything past the file are zero.
        for (size_t i : {54 + 9, 54 + 10, 54 + 11, 54 + 21, 54 + 23}) EXPECT_EQ(buffer[i], 0) << i;
        for (size_t i = 78; i < capacity; ++i) ASSERT_EQ(buffer[i], 0) << i;
    }
}

TEST(BmpWrite, PictureWithoutPixelsOrChannelsWritesNothing) {
    ImagePtr empty = makeImage();
    ImagePtr noRows = rawImage(4, 0, 3);
    ImagePtr oneBit = makeImage();
    FileFields fields;
    fields.bitCount = 1;
    std::vector<uint8_t> file = makeFile(fields);
    ASSERT_EQ(SetBitmapImage(oneBit.get(), file.data(), static_cast<int32_t>(file.size())), 0);
    ASSERT_EQ(oneBit->channelCount, 0);
    // Three ways to have nothing to write: no picture yet, a picture without rows, and a one-bit
    // picture that has pixels but no channels.
    for (Pixwell* image : {empty.get(), noRows.get(), oneBit.get()}) {
        for (uint32_t capacity : {0u, 100u, 5000u}) {
            // The spare byte gives a capacity of 0 a real pointer, which matters because a null
            // pointer asks for the size. It also sits past the stated capacity and must survive.
            std::vector<uint8_t> buffer(capacity + 1, 0xAA);
            uint32_t stated = capacity;
            EXPECT_EQ(GetBitmapImage(image, &stated, buffer.data()), 0);
            // The capacity stays as given, unlike with a buffer that is merely too small. A caller
            // that starts from 0 therefore still reads 0 and can tell that there is no file to
            // write.
            EXPECT_EQ(stated, capacity);
            EXPECT_EQ(buffer, std::vector<uint8_t>(capacity + 1, 0xAA));
        }
    }
}

// The usual pair of calls: ask for the length, then write into a buffer of just that size. For a
// picture with nothing to write both calls give 0 and the result is an empty vector.
std::vector<uint8_t> writeFile(Pixwell* image) {
    uint32_t capacity = 0;
    GetBitmapImage(image, &capacity, nullptr);
    std::vector<uint8_t> file(capacity);
    EXPECT_EQ(GetBitmapImage(image, &capacity, file.data()), static_cast<int32_t>(capacity));
    return file;
}

TEST(BmpWrite, ColorFileIsTopDownWithPlaneZeroFirstInEveryPixel) {
    ImagePtr image = rawImage(3, 2, 3);
    // The two resolutions differ on purpose. The header expected below carries 3779 in both
    // fields, so the vertical one is taken from dpiX as well and dpiY is not used.
    image->dpiX = 96;
    image->dpiY = 300;
    std::vector<uint8_t> file = writeFile(image.get());
    ASSERT_EQ(file.size(), 78u);
    // Numbers are little-endian: the height bytes FE FF FF FF are -2, which marks top-down rows,
    // and C3 0E is 0x0EC3 = 3779. The image size of 24 counts the padding, two rows of 12.
    const uint8_t header[54] = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,           // file header
        40, 0, 0, 0, 3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0,    // size, width, -height, planes
        24, 0, 0, 0, 0, 0, 24, 0, 0, 0,                           // bits, compression, image size
        0xC3, 0x0E, 0, 0, 0xC3, 0x0E, 0, 0,                       // 3779 pels per metre, twice
        0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(file.data(), header, 54));
    // Raw pixel bytes (5, 8, 11) come out reversed: plane 0 first.
    EXPECT_EQ(file[54], 11);
    EXPECT_EQ(file[55], 8);
    EXPECT_EQ(file[56], 5);
    // Raw rows are 9 bytes, so the first pixel of row 1 is raw bytes 9 to 11, and reversed it
    // begins with byte 11: 11 * 3 + 5 = 38. In the file it starts at 12, after the padding of row
    // 0.
    EXPECT_EQ(file[54 + 12], static_cast<uint8_t>(9 * 3 + 5 + 6));  // row 1, first pixel
}

TEST(BmpWrite, GrayFileCarriesARampPaletteAndPaddedRows) {
    // Width 5 needs three bytes of padding a row and width 8 none, so adding four bytes to rows
    // that already fit would show as a wrong file size.
    for (int32_t width : {5, 8}) {
        SCOPED_TRACE(width);
        ImagePtr image = rawImage(width, 3, 1);
        std::vector<uint8_t> file = writeFile(image.get());
        const uint32_t padded = (static_cast<uint32_t>(width) + 3) / 4 * 4;
        ASSERT_EQ(file.size(), 1078u + padded * 3);
        // Offset 10 holds the start of the pixel data, which must lie past the palette: 54 + 256 *
        // 4 = 1078. Offset 28 is the bit count and offset 46 the number of palette entries.
        EXPECT_EQ(u32(&file[10]), 1078u);
        EXPECT_EQ(file[28], 8);
        EXPECT_EQ(u32(&file[46]), 256u);
        // Equal parts in each entry make index and gray level the same number, so the pixel bytes
        // can be stored as they are and still display as gray.
        for (uint32_t level = 0; level < 256; ++level) {
            const uint8_t entry[4] = {static_cast<uint8_t>(level), static_cast<uint8_t>(level),
                                      static_cast<uint8_t>(level), 0};
            ASSERT_EQ(0, std::memcmp(&file[54 + 4 * level], entry, 4)) << level;
        }
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                EXPECT_EQ(file[1078 + y * padded + x], static_cast<uint8_t>((y * width + x) * 3 + 5));
            }
            for (uint32_t x = static_cast<uint32_t>(width); x < padded; ++x) {
                EXPECT_EQ(file[1078 + y * padded + x], 0);
            }
        }
    }
}

TEST(BmpWrite, TwoChannelPictureIsStoredAsPlaneZeroPlaneOneAndZero) {
    ImagePtr image = rawImage(2, 1, 2);  // raw bytes 5, 8 | 11, 14
    std::vector<uint8_t> file = writeFile(image.get());
    ASSERT_EQ(file.size(), 54u + 8u);
    EXPECT_EQ(file[28], 24);
    // Raw pixel (5, 8) puts 8 in plane 0 and 5 in plane 1; the missing third channel is written as
    // 0. Two pixels make 6 bytes, and the last two zeros are padding to 8.
    const uint8_t rows[8] = {8, 5, 0, 14, 11, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&file[54], rows, 8));
}

TEST(BmpWrite, PlaneValuesAreWrittenAsTheirLowEightBits) {
    ImagePtr image = rawImage(3, 1, 1);
    // Planes can hold values beyond a byte. They are cut to their low eight bits, not limited to
    // 0..255: 256 becomes 0, -1 becomes 255 and 300 becomes 300 - 256 = 44.
    support::writablePlane(*image, 0)[0] = 256;
    support::writablePlane(*image, 0)[1] = -1;
    support::writablePlane(*image, 0)[2] = 300;
    std::vector<uint8_t> file = writeFile(image.get());
    EXPECT_EQ(file[1078], 0);
    EXPECT_EQ(file[1079], 255);
    EXPECT_EQ(file[1080], 44);
}

TEST(BmpWrite, LoadedColorFileComesBackFlippedWithRedAndBlueExchanged) {
    FileFields fields;
    fields.width = 2;
    fields.height = 2;  // bottom-up
    std::vector<uint8_t> source = makeFile(fields);
    ImagePtr image = makeImage();
    ASSERT_EQ(SetBitmapImage(image.get(), source.data(), static_cast<int32_t>(source.size())), 0);
    std::vector<uint8_t> written = writeFile(image.get());
    ASSERT_EQ(written.size(), source.size());
    // The rows are written in the order they were read, but the height changes from 2 to -2. The
    // same first row was the bottom of the source and is the top of the written file, which is the
    // flip.
    EXPECT_EQ(static_cast<int32_t>(u32(&written[22])), -2);
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 2; ++x) {
            for (int k = 0; k < 3; ++k) {
                // Loading puts the third byte of a pixel in plane 0 and writing puts plane 0
                // first, so byte k of a written pixel is byte 2 - k of the source. Both files use
                // 8-byte rows, 6 of pixels and 2 of padding.
                EXPECT_EQ(written[54 + row * 8 + x * 3 + k], source[54 + row * 8 + x * 3 + 2 - k]);
            }
        }
    }
    // A 32-bit file is written back as 24-bit.
    fields.bitCount = 32;
    source = makeFile(fields);
    ASSERT_EQ(SetBitmapImage(image.get(), source.data(), static_cast<int32_t>(source.size())), 0);
    written = writeFile(image.get());
    EXPECT_EQ(written[28], 24);
    // Source pixels are now 4 bytes apart and written ones 3, so the second pixel moves from
    // offset 58 to 57 and its fourth byte is dropped.
    EXPECT_EQ(written[54], source[54 + 2]);
    EXPECT_EQ(written[57], source[58 + 2]);
}

struct WrittenResolution {
    int32_t dpiX;
    float resolutionScale;
    int32_t pelsPerMetre;
    float scaleAfter;
};

// dpiX is multiplied by the scale, rounded to a whole number, divided by 0.0254 and truncated. At
// 96 and scale 2 that is 192 / 0.0254 = 7559.06, stored as 7559. A result that is negative or does
// not fit the signed 32-bit field is stored as 0.
TEST(BmpWrite, ResolutionComesFromDpiXScaledAndRounded) {
    const WrittenResolution cases[] = {
        {96, 1.0f, 3779, 1.0f},     // 96 / 0.0254 = 3779.53, truncated
        {72, 1.0f, 2834, 1.0f},
        {96, 0.5f, 3779, 1.0f},     // a scale below 1 is raised to 1 and kept
        {96, 2.0f, 7559, 2.0f},     // d = 192.5 -> 192
        {0, 1.0f, 0, 1.0f},
        {-96, 1.0f, 0, 1.0f},       // negative: written as unknown
        {54546084, 1.0f, 2147483622, 1.0f},
        {54546088, 1.0f, 0, 1.0f},  // past the field: written as unknown
    };
    for (const WrittenResolution& c : cases) {
        SCOPED_TRACE(c.dpiX);
        ImagePtr image = rawImage(1, 1, 3);
        image->dpiX = c.dpiX;
        // A value unlike any dpiX in the table: if it reached either header field, the comparison
        // would fail.
        image->dpiY = 12345;
        image->resolutionScale = c.resolutionScale;
        std::vector<uint8_t> file = writeFile(image.get());
        EXPECT_EQ(static_cast<int32_t>(u32(&file[38])), c.pelsPerMetre);
        EXPECT_EQ(static_cast<int32_t>(u32(&file[42])), c.pelsPerMetre);
        // Writing can change the object as well as the buffer: a scale of 0.5 is 1 afterwards, and
        // later writes start from that.
        EXPECT_EQ(image->resolutionScale, c.scaleAfter);
    }
}

// Converting a floating-point value that does not fit the integer type is undefined in C++, so the
// range has to be tested before the conversion. 4294967296 is 2^32, just too large for 32 unsigned
// bits; 4294967040 is the largest float below it and passes that step, but overflows once divided
// by 0.0254.
TEST(BmpWrite, ResolutionConversionStaysDefinedForEveryInput) {
    struct Case { int32_t dpiX; float scale; int32_t expected; };
    const Case cases[] = {
        {INT32_MAX, 1.0f, 0}, {INT32_MIN, 1.0f, 0}, {-1, 1.0f, 0},
        {1, 4294967296.0f, 0}, {1, 4294967040.0f, 0},  // d fits unsigned, pels do not
        {1, 1e30f, 0}, {300, 1.0f, 11811},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpiX);
        EXPECT_EQ(pixwell::pelsPerMetreFor(c.dpiX, c.scale), c.expected);
    }
}

TEST(BmpWrite, ResolutionSurvivesRoundTripOnlyWhenStatedRounded) {
    ImagePtr image = rawImage(1, 1, 3);
    image->dpiX = 96;
    std::vector<uint8_t> file = writeFile(image.get());
    ImagePtr reloaded = makeImage();
    ASSERT_EQ(SetBitmapImage(reloaded.get(), file.data(), static_cast<int32_t>(file.size())), 0);
    int32_t dpiX = 0, dpiY = 0;
    GetBitmapInfoDpi(reloaded.get(), &dpiX, &dpiY);
    // 96 is written as 3779, because 3779.53 is truncated, and 3779 * 0.0254 = 95.99 is truncated
    // again on loading. Each save and reload can lose one this way; a file stating 3780 would give
    // 96 back.
    EXPECT_EQ(dpiX, 95);
    EXPECT_EQ(dpiY, 95);
}

TEST(BmpWrite, PixelScratchGrowsToTheLargestNeedAndIsReused) {
    ImagePtr large = rawImage(40, 30, 3);
    ImagePtr small = rawImage(2, 2, 1);
    writeFile(large.get());
    // A copy, so the later comparisons use the state at this moment. The capacity is checked as a
    // lower bound because the buffer is shared by all pictures and an earlier test may have made
    // it larger than 40 * 30 * 3 = 3600.
    const pixwell::PixelScratch after = pixwell::pixelScratch();
    EXPECT_GE(after.capacity, 40 * 30 * 3);
    // The small picture needs just 4 bytes, but the block must be neither shrunk nor replaced;
    // that is what lets the next large write do without an allocation.
    std::vector<uint8_t> file = writeFile(small.get());
    EXPECT_EQ(pixwell::pixelScratch().block, after.block);
    EXPECT_EQ(pixwell::pixelScratch().capacity, after.capacity);
    const uint64_t allocations = pixwell::allocationCount();
    writeFile(large.get());
    EXPECT_EQ(pixwell::allocationCount(), allocations);
}

TEST(BmpWrite, FailureToGrowPixelScratchWritesNothingAndKeepsTheOldBlock) {
    ImagePtr small = rawImage(2, 2, 3);
    writeFile(small.get());
    // The width is derived from the current capacity because tests that ran before decide how
    // large the block already is. With three channels the need is then more than three times the
    // capacity.
    const int32_t width = pixwell::pixelScratch().capacity + 1;  // a need one row past it
    ImagePtr large = rawImage(width, 1, 3);
    // A successful write would raise this to 1, so finding 0.5 afterwards shows that the buffer is
    // obtained before the object is changed.
    large->resolutionScale = 0.5f;
    const pixwell::PixelScratch before = pixwell::pixelScratch();
    // Headers and padding take at most 57 bytes beyond the pixels, so 100 is enough. The result of
    // 0 below therefore comes from the failed allocation and not from a buffer that is too small.
    uint32_t capacity = static_cast<uint32_t>(width) * 3 + 100;
    std::vector<uint8_t> buffer(capacity, 0xAA);
    // Armed only after the large picture has been made, since loading that needs memory of its own
    // and would use up the failure.
    pixwell::setAllocationFailureCountdown(1);
    const int32_t result = GetBitmapImage(large.get(), &capacity, buffer.data());
    pixwell::setAllocationFailureCountdown(0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(capacity, static_cast<uint32_t>(width) * 3 + 100);
    EXPECT_EQ(buffer, std::vector<uint8_t>(capacity, 0xAA));
    EXPECT_EQ(large->resolutionScale, 0.5f);
    EXPECT_EQ(pixwell::pixelScratch().block, before.block);
    EXPECT_EQ(pixwell::pixelScratch().capacity, before.capacity);
    // The next call, with memory, writes the file.
    EXPECT_EQ(GetBitmapImage(large.get(), &capacity, buffer.data()),
              static_cast<int32_t>(54 + (width * 3 + 3) / 4 * 4));
}

// ---- Randomised comparison with the plain model ------------------------------

class Random {
public:
    // The fixed seeds make a failing round repeatable with the same standard library. Another
    // library may produce other values, because the standard leaves the method of
    // uniform_int_distribution open.
    explicit Random(uint32_t seed) : engine_(seed) {}
    // Both ends are included, so an index range must end at the last element, and low may not be
    // greater than high.
    int64_t between(int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(engine_);
    }
    bool chance(int percent) { return between(0, 99) < percent; }

private:
    std::mt19937_64 engine_;
};

// A file that is mostly sound, with every field sometimes off.
std::vector<uint8_t> randomFile(Random& random) {
    static const uint16_t kBitCounts[] = {1, 4, 8, 16, 24, 32, 0, 7, 12, 40, 48, 65535};
    FileFields fields;
    fields.width = static_cast<int32_t>(random.between(0, 9) * (random.chance(20) ? -1 : 1));
    fields.height = static_cast<int32_t>(random.between(0, 6) * (random.chance(40) ? -1 : 1));
    // The upper bound of 11 is the last index of the table and has to change together with it.
    fields.bitCount = kBitCounts[random.between(0, 11)];
    fields.offBits = static_cast<uint32_t>(random.chance(90) ? 54 + random.between(0, 12)
                                                           : random.between(0, 70));
    fields.compression = random.chance(90) ? 0 : static_cast<uint32_t>(random.between(1, 3));
    fields.xPels = static_cast<int32_t>(random.between(INT32_MIN, INT32_MAX));
    fields.yPels = static_cast<int32_t>(random.between(-5000, 20000));
    std::vector<uint8_t> file = makeFile(fields);
    // The true length of the padded rows in this file. It can be 0, for a width or height of 0,
    // which is why the range below starts at 1 and adds 8 so as never to be empty.
    const uint32_t block = static_cast<uint32_t>(file.size() - std::max<uint32_t>(fields.offBits, 54));
    const int64_t choice = random.between(0, 9);
    // Offset 34 is the stated length of the pixel block. It is made exact, nearly right or
    // arbitrary in one file out of ten each. This is done before the file is cut, while all the
    // header bytes are sure to be there.
    if (choice == 0) put32(file, 34, block);
    if (choice == 1) put32(file, 34, static_cast<uint32_t>(random.between(1, block + 8)));
    if (choice == 2) put32(file, 34, static_cast<uint32_t>(random.between(0, UINT32_MAX)));
    // The file may be cut anywhere, down to nothing, and may then be extended. A file that was cut
    // and extended can have the right length again with 0x5A where its rows or headers were.
    if (random.chance(30)) file.resize(static_cast<size_t>(random.between(0, static_cast<int64_t>(file.size()))));
    if (random.chance(20)) file.resize(file.size() + static_cast<size_t>(random.between(1, 9)), 0x5A);
    // Spoils one of the two signature bytes; the size is tested first because the cut above may
    // have left fewer than two.
    if (random.chance(3) && file.size() > 1) file[random.between(0, 1)] ^= 1;
    return file;
}

// Writes the picture with a random capacity in the library and the model
// and compares result, stated capacity and every buffer byte.
void expectSameWrite(Pixwell& image, reference::Image& model, Random& random) {
    uint32_t needed = 0;
    const int32_t query = GetBitmapImage(&image, &needed, nullptr);
    uint32_t modelNeeded = 0;
    std::vector<uint8_t> none;
    ASSERT_EQ(query, reference::getBitmapImage(model, modelNeeded, none));
    ASSERT_EQ(needed, modelNeeded);
    // Picks an exact fit, some room to spare, anything up to the needed length, or a size
    // unrelated to it. Between them they reach both the write and the answer given to a buffer
    // that is too small.
    const int64_t pick = random.between(0, 3);
    uint32_t capacity = pick == 0   ? needed
                        : pick == 1 ? needed + static_cast<uint32_t>(random.between(1, 40))
                        : pick == 2 ? static_cast<uint32_t>(random.between(0, needed))
                                    : static_cast<uint32_t>(random.between(0, 2000));
    // With a random fill, bytes that should be left alone can be told from bytes that should be
    // zeroed, except in the rare round where the fill is 0 itself.
    const uint8_t fill = static_cast<uint8_t>(random.between(0, 255));
    std::vector<uint8_t> actual(capacity, fill), expected(capacity, fill);
    uint32_t actualCapacity = capacity, expectedCapacity = capacity;
    const int32_t written = GetBitmapImage(&image, &actualCapacity, actual.data());
    ASSERT_EQ(written, reference::getBitmapImage(model, expectedCapacity, expected));
    ASSERT_EQ(actualCapacity, expectedCapacity);
    ASSERT_EQ(actual, expected);
    // The objects are compared as well as the buffers, because a write can raise the resolution
    // scale and the model has to follow.
    expectSameObject(image, model);
}

// The loaded form and the other one (the test hook), in turn on one object.
int32_t loadInRandomForm(Pixwell& image, const uint8_t* file, int32_t size, Random& random) {
    const int32_t sampleSize = random.chance(50) ? pixwell::kNarrowSample : pixwell::kWideSample;
    const int32_t result = pixwell::setBitmapImageInForm(image, file, size, sampleSize);
    if (result == 0 && image.pixelCount > 0) {
        EXPECT_EQ(image.sampleSize, sampleSize);
    }
    return result;
}

TEST(BmpRandom, LoadsAgreeWithPlainModelAndNeverLeaveTheFile) {
    Random random(1222);
    // Object and model live through all the rounds, so a rejected file is checked against the
    // picture of some earlier round and a wrongly kept or lost state is seen at once.
    ImagePtr image = makeImage();
    reference::Image model;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> file = randomFile(random);
        // The library reads the guarded copy and the model the plain vector. Here the guard
        // follows the true end of the file, whatever its headers claim.
        GuardedBytes guarded(file);
        const int32_t size = static_cast<int32_t>(file.size());
        const int32_t result = loadInRandomForm(*image, guarded.data(), size, random);
        ASSERT_EQ(result, reference::setBitmapImage(model, file.data(), size));
        expectSameObject(*image, model);
        if (random.chance(30)) expectSameWrite(*image, model, random);
    }
}

// Every pixel size, both row orders and widths around the vector groups:
// both forms hold the model's values and write the same file.
TEST(BmpRandom, BothFormsLoadEveryVariantAlikeAndWriteTheSameFile) {
    Random random(2312);
    for (uint16_t bitCount : {8, 16, 24, 32, 40}) {
        // The widths lie on and around multiples of 16, so rows occur that fill whole groups, that
        // leave a remainder, and that are too short for even one group.
        for (int32_t width : {1, 7, 15, 16, 17, 31, 33, 47, 50}) {
            for (int32_t height : {3, -3}) {
                SCOPED_TRACE(std::to_string(bitCount) + " bits, " + std::to_string(width) +
                             " x " + std::to_string(height));
                FileFields fields;
                fields.width = width;
                fields.height = height;
                fields.bitCount = bitCount;
                std::vector<uint8_t> file = makeFile(fields);
                const int32_t size = static_cast<int32_t>(file.size());
                // Random bytes replace the regular pattern, in which a mix-up of positions 256
                // apart would go unseen. The headers end at 54 and stay intact.
                for (size_t i = 54; i < file.size(); ++i) {
                    file[i] = static_cast<uint8_t>(random.between(0, 255));
                }
                reference::Image model;
                ASSERT_EQ(reference::setBitmapImage(model, file.data(), size), 0);
                ImagePtr wide = makeImage(), narrow = makeImage();
                ASSERT_EQ(pixwell::setBitmapImageInForm(*wide, file.data(), size,
                                                        pixwell::kWideSample), 0);
                ASSERT_EQ(pixwell::setBitmapImageInForm(*narrow, file.data(), size,
                                                        pixwell::kNarrowSample), 0);
                EXPECT_FALSE(pixwell::isNarrow(*wide));
                EXPECT_TRUE(pixwell::isNarrow(*narrow));
                expectSameObject(*wide, model);
                expectSameObject(*narrow, model);
                uint32_t capacity = 0;
                // One query serves both forms: a write leaves the capacity as it was stated, so
                // the same variable can be passed to the second write.
                GetBitmapImage(wide.get(), &capacity, nullptr);
                std::vector<uint8_t> wideFile(capacity), narrowFile(capacity);
                ASSERT_GT(GetBitmapImage(wide.get(), &capacity, wideFile.data()), 0);
                ASSERT_GT(GetBitmapImage(narrow.get(), &capacity, narrowFile.data()), 0);
                EXPECT_EQ(wideFile, narrowFile);
            }
        }
    }
}

TEST(BmpRandom, WrittenFilesAgreeWithPlainModelForEveryPixelSizeAndStride) {
    Random random(2212);
    ImagePtr image = makeImage();
    reference::Image model;
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        const int32_t width = static_cast<int32_t>(random.between(0, 11));
        const int32_t height = static_cast<int32_t>(random.between(0, 6));
        const int32_t bytesPerPixel = static_cast<int32_t>(random.between(1, 5));
        const int32_t rowBytes = width * bytesPerPixel;
        // The stride may exceed the row by up to 5 bytes and is negative about half the time,
        // which covers unpadded, oddly padded and bottom-up sources.
        const int32_t stride = static_cast<int32_t>((rowBytes + random.between(0, 5)) *
                                                    (random.chance(50) ? -1 : 1));
        std::vector<uint8_t> rows(static_cast<size_t>(std::max(1, height) *
                                                      std::max(rowBytes, std::abs(stride))));
        for (uint8_t& byte : rows) byte = static_cast<uint8_t>(random.between(0, 255));
        // With a negative stride the first row lies last in memory. For 3 rows and a stride of -10
        // the pointer starts at byte 20 and the rows are read at 20, 10 and 0, all inside the
        // buffer.
        const uint8_t* first = rows.data() + (stride < 0 ? std::max(0, height - 1) * -stride : 0);
        SetBitmap(image.get(), width, height, stride, bytesPerPixel, first);
        reference::setBitmap(model, width, height, stride, bytesPerPixel, first);
        // Values outside 0..255, as later operations leave them.
        for (int k = 0; k < model.channelCount && model.pixelCount > 0; ++k) {
            if (random.chance(30)) {
                const int64_t at = random.between(0, model.pixelCount - 1);
                const auto value = static_cast<int32_t>(random.between(INT32_MIN, INT32_MAX));
                // The same value goes into both sides at the same index, so the write that follows
                // compares how they cut values to a byte rather than how they loaded them.
                support::writablePlane(*image, k)[at] = value;
                model.planes[k][static_cast<size_t>(at)] = value;
            }
        }
        image->dpiX = model.dpiX = static_cast<int32_t>(random.between(-200, 3000));
        image->dpiY = model.dpiY = static_cast<int32_t>(random.between(-200, 3000));
        // Steps of one eighth are exact in a float, so both sides start from the identical value.
        // The range of 0.125 to 5 includes scales that a write must raise to 1.
        image->resolutionScale = model.resolutionScale =
            static_cast<float>(random.between(1, 40)) / 8.0f;
        expectSameWrite(*image, model, random);
        // What was written loads back as the model says.
        uint32_t capacity = 0;
        GetBitmapImage(image.get(), &capacity, nullptr);
        std::vector<uint8_t> file(capacity);
        // Pictures without pixels give no file, and then there is nothing to load back.
        if (GetBitmapImage(image.get(), &capacity, file.data()) > 0) {
            GuardedBytes guarded(file);
            ASSERT_EQ(loadInRandomForm(*image, guarded.data(), static_cast<int32_t>(file.size()),
                                       random),
                      reference::setBitmapImage(model, file.data(), static_cast<int32_t>(file.size())));
            expectSameObject(*image, model);
        }
    }
}

}  // namespace
