/*
 * Reads the environment only when MIVRA_TEST_SEAMS is defined; otherwise each name yields nullptr.
 */
#include "platform/TestSeams.h"

#include <cstdlib>

namespace mivra::platform {

const char* TestSeamValue(const char* name) {
#ifdef MIVRA_TEST_SEAMS
    return std::getenv(name);
#else
    (void)name;
    return nullptr;
#endif
}

}  // namespace mivra::platform
