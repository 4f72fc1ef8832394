/*
 * Answers each query with one constant record, without asking the system.
 */
#include "platform/OsVersion.h"

namespace mivra::platform {

OsVersionRecord GetOsVersion() {
    return OsVersionRecord{kPlatformNT, 10, 0, 22000};
}

}  // namespace mivra::platform
