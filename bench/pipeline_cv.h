// The same page pipeline written the way an OpenCV user writes it: one
// thread, each call's output a new Mat where the user would declare one, the
// trim a view of the turned page, the 1-bit step a gray conversion and the
// hand-written diffusion (OpenCV has none).
#pragma once

#include "pipeline.h"

namespace bench::pipeline {

// The OpenCV calls that stand for each of our steps.
std::string openCvStepName(Step step, const Variant& variant, int32_t channels);

PageTimes runOpenCv(const Picture& page, const Variant& variant);

// Each call alone, warm: outputs reused from the call before, named by the
// step of ours they stand for.
std::vector<WarmTime> warmOpenCv(const Picture& page, int calls);

}  // namespace bench::pipeline
