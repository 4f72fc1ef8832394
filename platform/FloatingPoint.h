#pragma once
// The floating-point state every thread of the program runs with: status
// flags cleared, every exception masked (results become infinities and NaNs
// instead of traps), rounding to nearest.  Doubles are IEEE binary64 in SSE
// registers, so there is no precision field to set.

namespace mivra::platform {

// Puts the calling thread's floating-point unit into that state.
void SetUpFloatingPoint();

}  // namespace mivra::platform
