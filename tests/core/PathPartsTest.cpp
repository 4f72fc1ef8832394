/*
 * Checks the splitting and rebuilding of path text: file and base names, extension changes, the
 * program's folder and file URLs. Both slash kinds and drive prefixes are covered, along with what
 * happens when the result does not fit the caller's buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/core/EConvertError.h"
#include "app/core/PathParts.h"

namespace {

// The base name ends at the last dot of the file name, so a.tar.gz gives a.tar. A colon separates
// only as a drive prefix: C:top.gbr loses its C:, but 12:30 top.gbr stays whole.
TEST(PathParts, SplitsOnBothSeparatorsAndDrivePrefixes) {
    struct Case {
        const char* path;
        const char* name;
        const char* base;
    } cases[] = {
        {"C:\\a.txt", "a.txt", "a"},
        {"C:\\dir\\a.txt", "a.txt", "a"},
        {"a.txt", "a.txt", "a"},
        {"a.b\\c", "c", "c"},
        {"a.b/c", "c", "c"},  // a dot in a folder name is no extension
        {"/home/u/board.v2/top", "top", "top"},
        {"/home/u/12:30 top.gbr", "12:30 top.gbr", "12:30 top"},
        {"C:top.gbr", "top.gbr", "top"},
        {"/a.tar.gz", "a.tar.gz", "a.tar"},
        {"mixed/dir\\x.GBR", "x.GBR", "x"},
        {"dir/", "", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_TRUE(ExtractFileNamePart(c.path, out, sizeof out)) << c.path;
        EXPECT_STREQ(out, c.name) << c.path;
        // The return value is the length of the base name, so a path ending in a separator gives 0
        // and an empty string.
        EXPECT_EQ(ExtractFileBaseName(c.path, out, sizeof out), static_cast<int>(std::strlen(c.base))) << c.path;
        EXPECT_STREQ(out, c.base) << c.path;
    }
}

// The dot before the new extension is optional, and an empty extension removes the old one with
// its dot. When the file name has no dot, the extension is appended, even if a folder name
// contains one.
TEST(PathParts, ExtensionChangeNeverTouchesTheFolder) {
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"a.txt", "gnc", "a.gnc"},
        {"a.txt", ".gnc", "a.gnc"},
        {"a.txt", "", "a"},
        {"/home/a.b/c", "gnc", "/home/a.b/c.gnc"},
        {"C:\\x.y\\z", ".nc", "C:\\x.y\\z.nc"},
    };
    for (const Case& c : cases) {
        char path[64];
        std::strcpy(path, c.path);
        EXPECT_EQ(ChangeFileExtInPlace(path, sizeof path, c.extension), 1);
        EXPECT_STREQ(path, c.expected) << c.path;
    }
    // The result a.longext needs 10 bytes with its terminator. The call must throw before it
    // changes the 8-byte buffer, so the old path survives.
    char tight[8] = "a.txt";
    EXPECT_THROW(ChangeFileExtInPlace(tight, sizeof tight, "longext"), EConvertError);
    EXPECT_STREQ(tight, "a.txt");
}

// The two functions report a short buffer differently: ExtractFileNamePart returns false,
// ExtractFileBaseName throws. A null path is no error for the latter and gives length 0.
TEST(PathParts, BufferFailures) {
    char out[4];
    EXPECT_FALSE(ExtractFileNamePart("/x/abcdef", out, sizeof out));
    EXPECT_FALSE(ExtractFileNamePart("/x/\xC3", out, sizeof out));  // not UTF-8
    EXPECT_FALSE(ExtractFileNamePart("/x/a", out, 0));
    EXPECT_THROW(ExtractFileBaseName("/x/abcdef.t", out, sizeof out), EConvertError);
    EXPECT_EQ(ExtractFileBaseName(nullptr, out, sizeof out), 0);
}

TEST(PathParts, ProgramPathWithAndWithoutName) {
    char out[1040];
    GetProgramPath(out, sizeof out, nullptr);
    std::string folder(out);
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    EXPECT_EQ(std::string(GetProgramPath(out, sizeof out, "Setup.exe")), folder + "/Setup.exe");
    SetProgramFolderForTesting("/opt/mivra");
    EXPECT_STREQ(GetProgramPath(out, sizeof out, "Mivra.INI"), "/opt/mivra/Mivra.INI");
    // The folder override outlasts the test, so it is cleared before others run.
    SetProgramFolderForTesting("");
}

// The prefix matches in either case and only with its two slashes; the third slash belongs to the
// path and stays.
TEST(PathParts, FileUrlPrefix) {
    EXPECT_STREQ(StripFileUrl("FILE:///tmp/a"), "/tmp/a");
    EXPECT_STREQ(StripFileUrl("file:"), "file:");
    EXPECT_STREQ(StripFileUrl("/tmp/a"), "/tmp/a");
    EXPECT_EQ(StripFileUrl(nullptr), nullptr);
}

}  // namespace
