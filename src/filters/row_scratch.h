// RowScratch: the process-wide row buffer of the sharpness measure. It is
// kept from call to call and never released, so a host that measures
// windows of one width allocates once. Not locked: calls must not overlap.
#pragma once

#include <cstdint>

namespace pixwell {

// A buffer of `length` values: the current one when its length matches,
// otherwise a new one that replaces it. Returns nullptr when the new buffer
// cannot be allocated; the current buffer and its length then stay as they
// were. The content is not cleared.
int32_t* acquireRowScratch(int32_t length);

// The length of the current buffer (0 before the first acquisition).
int32_t rowScratchLength();

}  // namespace pixwell
