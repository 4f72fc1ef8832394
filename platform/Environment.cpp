/*
 * Reads the process environment; the returned pointers are getenv's own storage, not copies.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace mivra::platform {

const char* EnvironmentValue(EnvironmentName name) {
    return std::getenv(name.Text());
}

const char* NamedEnvironmentValue(const char* name) {
    return std::getenv(name);
}

}  // namespace mivra::platform
