// Shared by the benchmark files: registration of side-by-side pairs, and
// the image object helpers of image_object.h.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "image_object.h"

namespace bench {

// Registers one side of a comparison. The name is "operation | side"; the
// table script pairs every peer side with the "ours" side of the same
// operation. `body` runs the timed loop and returns the pixels one call
// handles, which turn the time into megapixels per second.
template <class Body>
void add(const std::string& operation, const std::string& side, Body body) {
    benchmark::RegisterBenchmark((operation + " | " + side).c_str(),
                                 [body](benchmark::State& state) {
                                     const int64_t pixels = body(state);
                                     state.SetItemsProcessed(state.iterations() * pixels);
                                 })
        ->Unit(benchmark::kMillisecond);
}

constexpr const char* kOurs = "ours";

}  // namespace bench
