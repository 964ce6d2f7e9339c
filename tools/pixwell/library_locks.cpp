/*
 * Each mutex is a function-local static, built once on first call.
 */
#include "library_locks.h"

namespace pixwell_cli {

std::mutex& bitmapImageLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& sharpnessLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace pixwell_cli
