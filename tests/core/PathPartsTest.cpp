#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/core/EConvertError.h"
#include "app/core/PathParts.h"

namespace {

TEST(PathParts, SplitsOnBothSeparatorsAndDrivePrefixes) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
        int dotIndex;
        const char* base;
    } cases[] = {
        {"C:\\a.txt", "C:\\", "a.txt", ".txt", 4, "a"},
        {"C:\\dir\\a.txt", "C:\\dir", "a.txt", ".txt", 8, "a"},
        {"a.txt", "", "a.txt", ".txt", 1, "a"},
        {"a.b\\c", "a.b", "c", "", 5, "c"},
        {"a.b/c", "a.b", "c", "", 5, "c"},  // a dot in a folder name is no extension
        {"/home/u/board.v2/top", "/home/u/board.v2", "top", "", 20, "top"},
        {"/home/u/12:30 top.gbr", "/home/u", "12:30 top.gbr", ".gbr", 17, "12:30 top"},
        {"C:top.gbr", "", "top.gbr", ".gbr", 5, "top"},
        {"/a.tar.gz", "/", "a.tar.gz", ".gz", 6, "a.tar"},
        {"mixed/dir\\x.GBR", "mixed/dir", "x.GBR", ".GBR", 11, "x"},
        {"dir/", "dir", "", "", 4, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_STREQ(ExtractFolder(out, c.path, sizeof out), c.folder) << c.path;
        EXPECT_TRUE(ExtractFileNamePart(c.path, out, sizeof out)) << c.path;
        EXPECT_STREQ(out, c.name) << c.path;
        EXPECT_EQ(ExtractFileExtPart(c.path, out, sizeof out), c.dotIndex) << c.path;
        EXPECT_STREQ(out, c.extension) << c.path;
        EXPECT_EQ(ExtractFileBaseName(c.path, out, sizeof out), static_cast<int>(std::strlen(c.base))) << c.path;
        EXPECT_STREQ(out, c.base) << c.path;
    }
}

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
    char tight[8] = "a.txt";
    EXPECT_THROW(ChangeFileExtInPlace(tight, sizeof tight, "longext"), EConvertError);
    EXPECT_STREQ(tight, "a.txt");
}

TEST(PathParts, BufferFailures) {
    char out[4];
    EXPECT_THROW(ExtractFolder(out, "/abcdef/x", sizeof out), EConvertError);
    EXPECT_FALSE(ExtractFileNamePart("/x/abcdef", out, sizeof out));
    EXPECT_FALSE(ExtractFileNamePart("/x/\xC3", out, sizeof out));  // not UTF-8
    EXPECT_FALSE(ExtractFileNamePart("/x/a", out, 0));
    EXPECT_THROW(ExtractFileExtPart(nullptr, out, sizeof out), EConvertError);
    EXPECT_THROW(ExtractFileExtPart("a.b", out, 0), EConvertError);
    try {
        ExtractFileExtPart("a.toolong", out, sizeof out);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), kExtensionTooSmallErrorText);
    }
    EXPECT_THROW(ExtractFileBaseName("/x/abcdef.t", out, sizeof out), EConvertError);
    EXPECT_EQ(ExtractFileBaseName(nullptr, out, sizeof out), 0);
    char extension[8];
    EXPECT_EQ(ExtractFileExtUpper("x.gbr", extension, sizeof extension), 1);
    EXPECT_STREQ(extension, ".GBR");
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
    SetProgramFolderForTesting("");
}

TEST(PathParts, FileUrlPrefix) {
    EXPECT_STREQ(StripFileUrl("FILE:///tmp/a"), "/tmp/a");
    EXPECT_STREQ(StripFileUrl("file:"), "file:");
    EXPECT_STREQ(StripFileUrl("/tmp/a"), "/tmp/a");
    EXPECT_EQ(StripFileUrl(nullptr), nullptr);
}

}  // namespace
