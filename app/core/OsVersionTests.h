#pragma once
// The operating-system version tests.  Each reads the version record the
// platform reports (read once and kept); a record can be passed in instead to
// see how a test answers for another version.

#include "platform/OsVersion.h"

// The kept record, read on first use.
const mivra::platform::OsVersionRecord& LoadOsVersion();

bool IsWinNT(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsWin9x(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsWin2000OrLater(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsWinXP(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsWinXP64OrServer2003(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsWinXPOrLater(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsPreVista(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsVistaOrLater(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsWin7OrLater(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsWin8OrLater(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsWin81OrLater(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsWin10OrLater(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
bool IsWin11OrLater(const mivra::platform::OsVersionRecord& v = LoadOsVersion());
