// The row kernel that the dispatch table holds at the level this run forces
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

template <typename Kernel>
LevelKernel<Kernel> levelKernel(Kernel pixwell::RowKernels::*member) {
    const pixwell::RowKernels& kernels = pixwell::rowKernels();
    return {pixwell::vectorLevelName(kernels.level), kernels.*member};
}

}  // namespace support
