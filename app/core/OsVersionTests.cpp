/*
 * Answers version questions by comparing platform, major, minor and, in one case, build number of
 * a record. Without an argument the tests share the record kept by LoadOsVersion; the "or later"
 * tests mostly go through NtAtLeast.
 */
#include "app/core/OsVersionTests.h"

using mivra::platform::kPlatformNT;
using mivra::platform::kPlatformWin9x;
using mivra::platform::OsVersionRecord;

namespace {

// True for NT versions from major.minor on.
bool NtAtLeast(const OsVersionRecord& v, uint32_t major, uint32_t minor) {
    // The minor number matters only when the majors are equal: 10.0 is at least 6.1 because 10 >
    // 6, though its minor is lower.
    return v.platformId == kPlatformNT && (v.major > major || (v.major == major && v.minor >= minor));
}

}  // namespace

const OsVersionRecord& LoadOsVersion() {
    // A function-local static, so the platform is asked once, on the first call, even if several
    // threads arrive together.
    static const OsVersionRecord record = mivra::platform::GetOsVersion();
    return record;
}

bool IsWinNT(const OsVersionRecord& v) {
    return v.platformId == kPlatformNT;
}
bool IsWin9x(const OsVersionRecord& v) {
    return v.platformId == kPlatformWin9x;
}
bool IsWin2000OrLater(const OsVersionRecord& v) {
    return NtAtLeast(v, 5, 0);
}
bool IsWinXP(const OsVersionRecord& v) {
    return IsWinNT(v) && v.major == 5 && v.minor == 1;
}
bool IsWinXP64OrServer2003(const OsVersionRecord& v) {
    return IsWinNT(v) && v.major == 5 && v.minor == 2;
}
bool IsWinXPOrLater(const OsVersionRecord& v) {
    return NtAtLeast(v, 5, 1);
}
// A Win9x record fails both this test and IsVistaOrLater, so one is not the negation of the other.
bool IsPreVista(const OsVersionRecord& v) {
    return IsWinNT(v) && v.major < 6;
}
bool IsVistaOrLater(const OsVersionRecord& v) {
    return NtAtLeast(v, 6, 0);
}
bool IsWin7OrLater(const OsVersionRecord& v) {
    return NtAtLeast(v, 6, 1);
}
bool IsWin8OrLater(const OsVersionRecord& v) {
    return NtAtLeast(v, 6, 2);
}
bool IsWin81OrLater(const OsVersionRecord& v) {
    return NtAtLeast(v, 6, 3);
}
bool IsWin10OrLater(const OsVersionRecord& v) {
    return NtAtLeast(v, 6, 4);
}
// Windows 11 still reports major 10, so the build separates it from Windows 10: 22000 passes,
// 19045 does not.
bool IsWin11OrLater(const OsVersionRecord& v) {
    return IsWinNT(v) && v.major > 9 && v.build > 21995;
}
