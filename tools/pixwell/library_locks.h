// The library's GetBitmapImage and GetSharpness each use one process-wide
// scratch buffer without a lock, so the tool's workers take these around
// every call of them.
#pragma once

#include <mutex>

namespace pixwell_cli {

std::mutex& bitmapImageLock();
std::mutex& sharpnessLock();

}  // namespace pixwell_cli
