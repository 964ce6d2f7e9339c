// A row kernel as a module's table holds it at the level this run forces
// (level_main.cpp), named after that level for the failure messages. Every
// suite runs once per level, so a vector test compares this one kernel with
// the scalar code.
#pragma once

#include "common/dispatch.h"

namespace support {

template <typename Kernel>
struct LevelKernel {
    const char* name;
    Kernel kernel;
};

// levelKernel(pixwell::binarizeKernels().thresholdRow)
template <typename Kernel>
LevelKernel<Kernel> levelKernel(Kernel kernel) {
    return {pixwell::vectorLevelName(pixwell::installedVectorLevel()), kernel};
}

}  // namespace support
