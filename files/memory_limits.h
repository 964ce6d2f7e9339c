// How large a picture the tool can hold: the bytes a pixel costs while a
// job works on it (measured for each kind of job: the library's planes,
// the copy an operation makes, the decoded and the encoded rows), times
// the pixels, must fit the address space left after the code and the
// runtime. On a 32-bit build the address space, not the machine, is the
// limit.
#pragma once

#include <cstdint>
#include <string>

namespace pixwell_cli {

// Workers that hold a picture at the same time share the budget.
void setConcurrentPictures(int count);

// What the job costs a pixel of a gray and of a color picture (the tool
// sets it from its steps before any file is read; a bilinear turn makes
// four-byte planes and costs about twice the rest).
struct PixelCost {
    int64_t gray;
    int64_t color;
};
constexpr PixelCost kPixelCost{8, 10};
constexpr PixelCost kBilinearTurnCost{17, 19};
void setPixelCost(PixelCost cost);

// The largest number of pixels one picture of `channels` (1 or 3) may have
// in this process.
int64_t pictureLimitPixels(int channels = 3);

// Refuses, naming the file and saying that it is memory, a picture of
// width x height pixels that the process cannot hold.
void checkPictureFits(const std::string& name, double width, double height, int channels = 3);

}  // namespace pixwell_cli
