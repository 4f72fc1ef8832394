#include "platform/FloatingPoint.h"

#include <cfenv>

namespace mivra::platform {

void SetUpFloatingPoint() {
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__GLIBC__)
    // A library loaded earlier may have unmasked traps; mask them all again.
    fedisableexcept(FE_ALL_EXCEPT);
#endif
    std::fesetround(FE_TONEAREST);
}

}  // namespace mivra::platform
