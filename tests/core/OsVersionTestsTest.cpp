/*
 * Checks the Windows version predicates, first against a table of version records and then for the
 * system the platform layer reports.
 */
#include <gtest/gtest.h>

#include "app/core/OsVersionTests.h"

namespace {

using mivra::platform::kPlatformNT;
using mivra::platform::kPlatformWin9x;
using mivra::platform::OsVersionRecord;

using OsTest = bool (*)(const OsVersionRecord&);

TEST(OsVersionTests, TableOfVersions) {
    // The predicates also have overloads without arguments; the array's element type selects those
    // that take a record. The order here must match the letters in each answers string.
    const OsTest tests[] = {IsWinNT,        IsWin9x,        IsWin2000OrLater, IsWinXP,       IsWinXP64OrServer2003,
                            IsWinXPOrLater, IsPreVista,     IsVistaOrLater,   IsWin7OrLater, IsWin8OrLater,
                            IsWin81OrLater, IsWin10OrLater, IsWin11OrLater};
    struct Case {
        OsVersionRecord version;
        const char* answers;  // one letter per test above, in that order
    };
    // Version 5.2 shows the reading: its letters at 0, 2, 4, 5 and 6 say NT, 2000 or later, XP64
    // or Server 2003, XP or later, and before Vista. The 9x row answers no to IsPreVista, which
    // therefore covers NT systems only. Windows 11 keeps major version 10, so builds 21995 and
    // 21996 pin its boundary.
    const Case cases[] = {
        {{kPlatformWin9x, 4, 10, 0}, "-y-----------"},  {{kPlatformNT, 4, 0, 1381}, "y-----y------"},
        {{kPlatformNT, 5, 0, 2195}, "y-y---y------"},   {{kPlatformNT, 5, 1, 2600}, "y-yy-yy------"},
        {{kPlatformNT, 5, 2, 3790}, "y-y-yyy------"},   {{kPlatformNT, 6, 0, 6000}, "y-y--y-y-----"},
        {{kPlatformNT, 6, 1, 7601}, "y-y--y-yy----"},   {{kPlatformNT, 6, 2, 9200}, "y-y--y-yyy---"},
        {{kPlatformNT, 6, 3, 9600}, "y-y--y-yyyy--"},   {{kPlatformNT, 10, 0, 19045}, "y-y--y-yyyyy-"},
        {{kPlatformNT, 10, 0, 21995}, "y-y--y-yyyyy-"}, {{kPlatformNT, 10, 0, 21996}, "y-y--y-yyyyyy"},
        {{kPlatformNT, 10, 0, 22000}, "y-y--y-yyyyyy"},
    };
    for (const Case& c : cases) {
        for (size_t t = 0; t < std::size(tests); ++t)
            EXPECT_EQ(tests[t](c.version), c.answers[t] == 'y')
                << "test " << t << " for " << c.version.major << "." << c.version.minor << " build " << c.version.build;
    }
}

TEST(OsVersionTests, ReportedSystemIsCurrentNtNeverNineX) {
    EXPECT_TRUE(IsWinNT());
    EXPECT_FALSE(IsWin9x());
    EXPECT_FALSE(IsPreVista());
    EXPECT_TRUE(IsWin10OrLater());
    EXPECT_TRUE(IsWin11OrLater());
}

}  // namespace
