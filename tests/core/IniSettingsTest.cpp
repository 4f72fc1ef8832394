/*
 * Exercises settings storage through real INI files: numbers, strings, the hex-coded UTF-8
 * section, multi-line text, the id counter and window placements. The tests start with an
 * IsolatedProgram, which points the program at a private folder and forgets cached paths and ids,
 * so that nothing leaks between them. Some write a file under the environment's root and pass its
 * path; others let GetIniPath choose the main file and compare its bytes.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "app/core/EConvertError.h"
#include "app/core/IniSettings.h"
#include "app/core/UniqueNames.h"
#include "app/core/WindowPlacement.h"
#include "platform/LastError.h"
#include "tests/core/IsolatedProgram.h"
#include "tests/core/LogCapture.h"
#include "tests/support/FileContents.h"

namespace {

using mivra::test::ReadFileBytes;
using mivra::test::WriteFileBytes;

namespace fs = std::filesystem;
using mivra::test::IsolatedProgram;

// The default 7 comes back only for the absent key; a key that is present but empty or not numeric
// gives 0. Parsing stops at the first character that does not fit, so 0x10 gives 0. The 200 sevens
// also give 0, whereas 23 nines give INT32_MAX: an overlong value is not clamped.
TEST(IniSettings, NumbersReadTheirLeadingNumericPart) {
    IsolatedProgram program;
    fs::path ini = program.env().root() / "numbers.ini";
    WriteFileBytes(ini, "[N]\ntwelve=12abc\nempty=\nneg=-5\nhex=0x10\nlong=" + std::string(200, '7') +
                            "\nreal=2.5e3x\nwords=abc\nmax=2147483647\nmin=-2147483648\nabove=2147483648\n"
                            "below=-2147483649\ntwo32=4294967296\nhuge=99999999999999999999999\n"
                            "tiny=-99999999999999999999999\nplus=+12\n");
    // Beyond the 32-bit range a number gives the nearest end, as atol does there.
    struct Case {
        const char* key;
        int32_t expected;
    } ints[] = {{"twelve", 12},      {"missing", 7},       {"empty", 0},         {"neg", -5},
                {"hex", 0},          {"long", 0},          {"words", 0},         {"max", INT32_MAX},
                {"min", INT32_MIN},  {"above", INT32_MAX}, {"below", INT32_MIN}, {"two32", INT32_MAX},
                {"huge", INT32_MAX}, {"tiny", INT32_MIN},  {"plus", 12}};
    for (const Case& c : ints) EXPECT_EQ(IniFileReadInt(ini.c_str(), "N", c.key, 7), c.expected) << c.key;
    EXPECT_DOUBLE_EQ(IniFileReadDouble(ini.c_str(), "N", "real", 1.0), 2500.0);
    EXPECT_DOUBLE_EQ(IniFileReadDouble(ini.c_str(), "N", "missing", 0.25), 0.25);
    // The file was created with bare \n line ends, and the searches below include that \n, so
    // added lines must follow the file's style instead of bringing \r\n.
    IniFileWriteDouble(ini.c_str(), "N", "written", 1.5);
    IniFileWriteInt(ini.c_str(), "N", "count", -42);
    EXPECT_NE(ReadFileBytes(ini).find("written=1.500000\n"), std::string::npos);
    EXPECT_NE(ReadFileBytes(ini).find("count=-42\n"), std::string::npos);
}

// A number written reads back as the same number: lengths typed in
// millimetres and stored in inches, thirds, tiny and large values, and
// random ones; those six decimals hold keep the six-decimal text.
TEST(IniSettings, WrittenNumbersReadBackExactly) {
    IsolatedProgram program;
    fs::path ini = program.env().root() / "exact.ini";
    std::vector<double> values = {0.25 / 25.4, 0.2 / 25.4, 1.0 / 3, -2.0 / 3, 1e-9, 123456.789012345, 0.0315, 0, -0.5};
    // The fixed seed makes a failing value come up again on the next run.
    std::mt19937_64 random(120);
    std::uniform_real_distribution<double> mm(0.01, 500.0);
    for (int i = 0; i < 200; ++i) values.push_back(mm(random) / 25.4);
    for (double value : values) {
        IniFileWriteDouble(ini.c_str(), "N", "v", value);
        // EXPECT_EQ demands the identical double, where EXPECT_DOUBLE_EQ would let a few
        // last-place units pass. The default -1 is not among the values, so a failed read shows
        // up.
        EXPECT_EQ(IniFileReadDouble(ini.c_str(), "N", "v", -1), value) << ReadFileBytes(ini);
    }
    IniFileWriteDouble(ini.c_str(), "N", "v", 0.0315);
    const std::string text = ReadFileBytes(ini);
    // The searched text is 10 characters long, so at + 10 is the character behind it; a digit
    // there would mean more than six decimals were written.
    const size_t at = text.find("v=0.031500");
    EXPECT_TRUE(at != std::string::npos && (at + 10 == text.size() || !std::isdigit(text[at + 10]))) << text;
}

// The default stands in for a missing key, not for a value that does not fit: 200 characters into
// 128 bytes fail, clear the buffer and set the last error.
TEST(IniSettings, TooLongValueReadsEmptyNotDefault) {
    IsolatedProgram program;
    fs::path ini = program.env().root() / "long.ini";
    WriteFileBytes(ini, "[S]\nv=" + std::string(200, 'x') + "\n");
    char out[128] = "untouched";
    EXPECT_FALSE(IniFileReadString(ini.c_str(), "S", "v", out, sizeof out, "default"));
    EXPECT_STREQ(out, "");
    EXPECT_EQ(mivra::platform::GetLastError(), mivra::platform::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(IniFileGetString("S", "v", "d", nullptr, 10, ini.c_str()), 0);
    char lists[16];
    // With no section given, the call lists section names, each ended by a zero, with one more
    // zero closing the list. The result 2 counts S and its own zero but not the closing one.
    EXPECT_EQ(IniFileGetString(nullptr, nullptr, nullptr, lists, sizeof lists, ini.c_str()), 2);
    EXPECT_EQ(std::string(lists, 3), std::string("S\0\0", 3));
    // The byte FF cannot occur in UTF-8, so the path itself cannot be converted and the call
    // throws instead of returning a default.
    EXPECT_THROW(IniFileGetString("S", "v", "d", out, sizeof out, "/tmp/\xFF.ini"), EConvertError);
}

TEST(IniSettings, Utf8StoreKeepsBytesAsHex) {
    IsolatedProgram program;
    const char* ini = GetIniPath();
    EXPECT_EQ(fs::path(ini), program.programFolder() / "Mivra.INI");
    // The literal is split because a hex escape takes in all hex digits that follow; unsplit, the
    // 1 would become part of \x84.
    EXPECT_TRUE(IniWriteUtf8String("S", "K",
                                   "\xC3\x84"
                                   "1"));
    EXPECT_EQ(ReadFileBytes(ini), "[Mivra.UTF8Paths.v1]\r\nS/K=C38431\r\n");
    char out[32];
    EXPECT_TRUE(IniReadUtf8String("S", "K", out, sizeof out, "d"));
    EXPECT_STREQ(out,
                 "\xC3\x84"
                 "1");
    // An empty stored value counts as present, so it reads back empty and not as the default d.
    EXPECT_TRUE(IniWriteUtf8String("S", "Empty", ""));
    EXPECT_TRUE(IniReadUtf8String("S", "Empty", out, sizeof out, "d"));
    EXPECT_STREQ(out, "");
}

// The lookup tries the hex section first, then the plain key in its own section, then the default.
// The plain value's single byte C4 becomes the two bytes C3 84, while the default is passed on
// unchanged.
TEST(IniSettings, Utf8StoreFallsBackToPlainKeyThenDefault) {
    IsolatedProgram program;
    fs::path ini = program.env().root() / "store.ini";
    WriteFileBytes(ini, "[S]\nplain=\xC4pfel\n");
    char out[32];
    EXPECT_TRUE(IniFileGetUtf8Value(ini.c_str(), "S", "plain", out, sizeof out, "d"));
    EXPECT_STREQ(out, "\xC3\x84pfel");  // the ANSI value as UTF-8
    EXPECT_TRUE(IniFileGetUtf8Value(ini.c_str(), "S", "none", out, sizeof out, "\xE2\x82\xAC"));
    EXPECT_STREQ(out, "\xE2\x82\xAC");
    // The converted value needs 6 bytes and a terminator, so 3 bytes fail rather than cut the
    // text.
    EXPECT_FALSE(IniFileGetUtf8Value(ini.c_str(), "S", "plain", out, 3, "d"));
    EXPECT_EQ(mivra::platform::GetLastError(), mivra::platform::ERROR_INSUFFICIENT_BUFFER);
}

// A damaged entry is an error and does not fall back to the default. The cases are an odd digit
// count, lower-case digits, a character that is no hex digit, and 4100, which decodes to A and a
// zero byte that would cut a C string short.
TEST(IniSettings, DamagedStoreValuesFailWithEmptyOutput) {
    IsolatedProgram program;
    fs::path ini = program.env().root() / "damaged.ini";
    WriteFileBytes(ini, "[Mivra.UTF8Paths.v1]\nS/odd=C38\nS/lower=c384\nS/other=C3GG\nS/zero=4100\nS/utf=C0AF\n");
    for (const char* key : {"odd", "lower", "other", "zero"}) {
        char out[32] = "x";
        EXPECT_FALSE(IniFileGetUtf8Value(ini.c_str(), "S", key, out, sizeof out, "default")) << key;
        EXPECT_STREQ(out, "") << key;
        EXPECT_EQ(mivra::platform::GetLastError(), kErrorInvalidData) << key;
    }
    // C0 AF is well-formed hex but an overlong sequence, which UTF-8 forbids. Only the failure and
    // the empty output are pinned here, not the error code.
    char out[32] = "x";
    EXPECT_FALSE(IniFileGetUtf8Value(ini.c_str(), "S", "utf", out, sizeof out, "default"));
    EXPECT_STREQ(out, "");
}

// An INI value must stay on one line, so \r is stored as 1F and \n as 1E. Each is mapped
// separately, which is why \r\n and a lone \n both come back as they were.
TEST(IniSettings, MultilineTextKeepsLineBreaks) {
    IsolatedProgram program;
    EXPECT_EQ(WriteIniMultilineText("Notes", "Text", "line 1\r\nline 2\nend"), 1);
    EXPECT_EQ(ReadFileBytes(GetIniPath()),
              "[Notes]\r\nText=line 1\x1F\x1Eline 2\x1E"
              "end\r\n");
    char out[64];
    EXPECT_TRUE(ReadIniMultilineText("Notes", "Text", out, sizeof out, ""));
    EXPECT_STREQ(out, "line 1\r\nline 2\nend");
    // Unlike the UTF-8 read, a short buffer here truncates and still succeeds: 5 bytes hold 4
    // characters and the terminator.
    EXPECT_TRUE(ReadIniMultilineText("Notes", "Text", out, 5, ""));
    EXPECT_STREQ(out, "line");
}

TEST(IniSettings, MainFileIsBesideAWritableProgramAndLogged) {
    IsolatedProgram program;
    // The capture has to listen before the first GetIniPath call, because the path is logged when
    // it is decided.
    mivra::test::LogCapture log;
    std::string expected = (program.programFolder() / "Mivra.INI").string();
    EXPECT_EQ(std::string(GetIniPath()), expected);
    EXPECT_TRUE(log.Contains("INI path: \"" + expected + "\"\n"));
    SettingsWriteInt("DumpTTY", 0);
    EXPECT_EQ(SettingsReadInt("DumpTTY", 1), 0);
    EXPECT_EQ(ReadFileBytes(expected), "[SettingsVRKE]\r\nDumpTTY=0\r\n");
}

// The calls share one counter, stored under unqid: two ids are taken directly, NewObjectName takes
// 3 and MakeUniqueName takes 4.
TEST(IniSettings, UniqueIdsCountUpAndPersist) {
    IsolatedProgram program;
    EXPECT_EQ(NextUniqueId(), 1);
    EXPECT_EQ(NextUniqueId(), 2);
    EXPECT_EQ(SettingsReadInt("unqid", 0), 2);
    char name[16];
    EXPECT_STREQ(NewObjectName(name, sizeof name), "Obj3");
    // The size 4 leaves room for three characters, so T4.gbr is cut to T4. with its dot.
    EXPECT_STREQ(MakeUniqueName("T", name, 4, ".gbr"), "T4.");
    // Saving reports the last id handed out and takes no new one.
    EXPECT_EQ(SaveUniqueId(), 4);
}

TEST(WindowPlacement, StoredPlacementsAndTheirFit) {
    IsolatedProgram program;
    SetScreenWorkSizeProvider([](int* w, int* h) { *w = 1600, *h = 900; });
    int left, top, height, width;
    // Nothing is stored for this name, so the size falls back to the work area. Height comes
    // before width in both the load and the save call, unlike in FormPlacement.
    LoadWindowPlacement("Window", &left, &top, -1, -1, &height, &width);
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 900);
    SaveWindowPlacement("Tool Table", 10, 20, 300, 400);
    LoadWindowPlacement("Tool Table", &left, &top, 0, 0, &height, &width);
    EXPECT_EQ(left, 10);
    EXPECT_EQ(top, 20);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    // The provider is global and IsolatedProgram does not reset it, so it is removed here by hand.
    SetScreenWorkSizeProvider(nullptr);

    // Only the axis that overflows is centred: 1500 + 400 exceeds 1600, so left becomes (1600 -
    // 400) / 2 = 600 while top stays 20. For width 2000 the same formula gives -200, which is
    // raised to 0.
    struct Case {
        FormPlacement in;
        bool applied;
        FormPlacement out;
    } centred[] = {
        {{10, 20, 60, 300}, false, {10, 20, 60, 300}},      // too narrow: not applied
        {{1500, 20, 400, 300}, true, {600, 20, 400, 300}},  // past the right edge: centred
        {{0, 800, 400, 300}, true, {0, 300, 400, 300}},     // past the bottom: centred
        {{-5, 0, 2000, 300}, true, {0, 0, 2000, 300}},      // wider than the screen: at 0
    };
    for (const Case& c : centred) {
        FormPlacement p = c.in;
        EXPECT_EQ(FitPlacementCentred(p, 0, 0, 1600, 900), c.applied);
        EXPECT_EQ(p.left, c.out.left);
        EXPECT_EQ(p.top, c.out.top);
    }
    FormPlacement p{1500, 800, 400, 300};
    // This fit moves the form back to the edge instead of centring it. The width grows from 400 to
    // 500 first, so left is 1600 - 500 = 1100; top is 900 - 300 = 600.
    EXPECT_TRUE(FitPlacementWithin(p, 500, 0, 1600, 900, 1800, 1000));
    EXPECT_EQ(p.width, 500);
    EXPECT_EQ(p.left, 1100);
    EXPECT_EQ(p.top, 600);
}

}  // namespace
