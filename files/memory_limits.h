// How large a picture the tool can hold. The library keeps three planes of
// 32-bit values per picture and holds two pictures during an operation
// that makes new planes; the tool keeps the file's bytes and rows beside
// them. On a 32-bit build the address space, not the machine, is the limit.
#pragma once

#include <cstdint>
#include <string>

namespace pixwell_cli {

// Workers that hold a picture at the same time share the budget.
void setConcurrentPictures(int count);

// The largest number of pixels one picture may have in this process.
int64_t pictureLimitPixels();

// Refuses, naming the file and saying that it is memory, a picture of
// width x height pixels that the process cannot hold.
void checkPictureFits(const std::string& name, double width, double height);

}  // namespace pixwell_cli
