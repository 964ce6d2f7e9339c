#include "convert/host_block.h"

#include "common/alloc.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace pixwell {

uint8_t* allocateHostBlock(uint32_t bytes) {
    if (takeInjectedFailure()) {
        return nullptr;
    }
#ifdef _WIN32
    // Fixed memory (no GMEM_MOVEABLE): the handle is the block's address.
    return static_cast<uint8_t*>(GlobalAlloc(GMEM_ZEROINIT, bytes));
#else
    return static_cast<uint8_t*>(std::calloc(bytes, 1));
#endif
}

}  // namespace pixwell
