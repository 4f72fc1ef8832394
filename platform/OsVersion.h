#pragma once
// The operating-system version record that the program's version tests read.
// The platform reports one fixed record, that of a current Windows NT release
// (10.0, build 22000), so that every test answers as it would there; the 9x
// family is never reported.

#include <cstdint>

namespace mivra::platform {

constexpr uint32_t kPlatformWin9x = 1;
constexpr uint32_t kPlatformNT = 2;

struct OsVersionRecord {
    uint32_t platformId = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

OsVersionRecord GetOsVersion();

}  // namespace mivra::platform
