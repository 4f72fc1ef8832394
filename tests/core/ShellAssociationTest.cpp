// Which program opens a kind of file, read from a private desktop tree: MIME
// globs, association lists and desktop entries of the user and the system.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/core/ShellAssociation.h"
#include "app/core/SingleInstance.h"
#include "platform/DesktopAssociations.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::WriteFileInFolders;

namespace fs = std::filesystem;
using mivra::test::WriteFileBytes;

// The user's folders are the test environment's; the system's lie beside them.
struct DesktopTree {
    // Must stay the first member: the paths below are initialised from it, in the order of
    // declaration.
    mivra::test::TestEnvironment env;
    fs::path user = env.dataHome();
    fs::path system = env.root() / "system-data";
    fs::path systemConfig = env.root() / "system-config";
    fs::path bin = env.root() / "bin";

    DesktopTree() {
        // The relative entry is there to be skipped; only the absolute folder supplies data.
        env.SetVariable("XDG_DATA_DIRS", "relative/ignored:" + system.string());
        env.SetVariable("XDG_CONFIG_DIRS", systemConfig.string());
        // The first name, in lower case, selects test-mimeapps.list, which is asked before the
        // plain mimeapps.list.
        env.SetVariable("XDG_CURRENT_DESKTOP", "Test:GNOME");
        // With this as the whole search path, the bare name viewer in a desktop entry can only
        // resolve to the script below, which needs its execute permission for that.
        env.SetVariable("PATH", bin.string());
        WriteFileInFolders(bin / "viewer", "#!/bin/sh\n");
        fs::permissions(bin / "viewer", fs::perms::owner_all);

        // Two types claim *.gbr and the weight of 60 decides. The cs flag limits *.C to the
        // capital letter, so .c falls through to the type with weight 40, while .PDF still matches
        // the unflagged *.pdf.
        WriteFileInFolders(system / "mime" / "globs2",
                           "# weight:type:glob\n"
                           "50:application/pdf:*.pdf\n"
                           "50:text/x-gerber:*.gbr\n"
                           "60:application/x-special:*.gbr\n"
                           "50:text/x-c:*.C:cs\n"
                           "40:text/x-csrc:*.c\n"
                           "50:image/x-foo:*.foo\n"
                           "50:application/x-wild:*.w?\n");
        // The __NOGLOBS__ line discards the globs that folders of lower rank give for this type.
        // The user adds none of their own, so .foo ends up without a type.
        WriteFileInFolders(user / "mime" / "globs2",
                           "50:image/x-foo:__NOGLOBS__\n"
                           "50:application/x-mine:*.mine\n");

        WriteFileInFolders(system / "applications" / "viewer.desktop",
                           "[Desktop Entry]\nName=Viewer\nExec=viewer %U\n");
        // The Exec line of the action group must not be taken for the entry's own. The value is
        // escaped twice: four backslashes in the file become two as a string value and one inside
        // the quotes, and two backslashes before a quote leave a plain quote.
        WriteFileInFolders(system / "applications" / "quoted.desktop",
                           "[Desktop Action x]\nExec=other\n[Desktop Entry]\n"
                           "Exec=\"/opt/My Apps/q\\\\\\\\x \\\\\"y\\\\\"\" --open %f\n");
        WriteFileInFolders(system / "applications" / "hidden.desktop", "[Desktop Entry]\nExec=viewer\n");
        // The user's entry hides the system entry of the same name, although that one has a usable
        // command.
        WriteFileInFolders(user / "applications" / "hidden.desktop", "[Desktop Entry]\nHidden=true\n");
        WriteFileInFolders(system / "applications" / "noexec.desktop", "[Desktop Entry]\nName=None\n");

        // The first three names fail in different ways: no such entry, a hidden one, one without a
        // command. The search goes on to the fourth and does not fall back to the system list,
        // which names the viewer.
        WriteFileInFolders(env.root() / "config" / "test-mimeapps.list",
                           "[Default Applications]\n"
                           "application/pdf=missing.desktop;hidden.desktop;noexec.desktop;quoted.desktop;\n");
        WriteFileInFolders(env.root() / "config" / "mimeapps.list",
                           "[Added Associations]\napplication/x-special=viewer.desktop;\n"
                           "[Removed Associations]\napplication/x-mine=viewer.desktop;\n");
        WriteFileInFolders(systemConfig / "mimeapps.list", "[Default Applications]\napplication/pdf=viewer.desktop\n");
        // The user's list removes viewer.desktop for this type, so the second name in the cache is
        // chosen.
        WriteFileInFolders(system / "applications" / "mimeinfo.cache",
                           "[MIME Cache]\napplication/x-mine=viewer.desktop;quoted.desktop;\n");
    }
};

TEST(ShellAssociation, ExtensionsFindTheirTypeAndTheDefaultProgram) {
    DesktopTree tree;
    // No such file is created, so an absolute program path is returned without a check that it
    // exists.
    const std::string quoted = "/opt/My Apps/q\\x \"y\"";
    const std::string viewer = (tree.bin / "viewer").string();
    struct Case {
        const char* extension;
        const char* mimeType;
        std::string program;  // empty: no open command
    };
    const Case cases[] = {
        {".PDF", "application/pdf", quoted},        // first installed default of the desktop's own list
        {".gbr", "application/x-special", viewer},  // higher weight; an added association
        {".mine", "application/x-mine", quoted},    // from the user's globs; cache less the removed one
        {".C", "text/x-c", ""},                     // case-sensitive glob; no program
        {".c", "text/x-csrc", ""},
        {".foo", "", ""},  // the user's folder switched the type's globs off
        {".wx", "", ""},   // only plain "*.ext" globs count
        {".none", "", ""},
        {"pdf", "", ""},
    };
    for (const Case& c : cases) {
        char out[300];
        // Capacity on the way in, length with the terminating zero on the way out, so it is set
        // afresh for each case.
        int size = sizeof out;
        EXPECT_EQ(ReadClassesRootDefault(c.extension, out, &size), *c.mimeType != '\0') << c.extension;
        if (*c.mimeType) {
            EXPECT_STREQ(out, c.mimeType) << c.extension;
            EXPECT_EQ(size, static_cast<int>(std::strlen(c.mimeType)) + 1);
        }
        EXPECT_EQ(GetShellOpenCommand(c.extension, out, sizeof out), !c.program.empty()) << c.extension;
        if (!c.program.empty()) {
            EXPECT_EQ(out, c.program) << c.extension;
        }
    }
}

TEST(ShellAssociation, ValuesThatDoNotFitAreRefusedWithTheSizeNeeded) {
    DesktopTree tree;
    char out[1024];
    int size = 8;
    EXPECT_FALSE(ReadClassesRootDefault(".pdf", out, &size));
    // The type has 15 characters, plus the terminating zero. The refused call reports the size,
    // and a second call with exactly that size succeeds.
    EXPECT_EQ(size, 16);
    size = 16;
    EXPECT_TRUE(ReadClassesRootDefault(".pdf", out, &size));
    size = sizeof out;
    EXPECT_FALSE(ReadClassesRootDefault("application/pdf", out, &size));  // not a key of ours
    EXPECT_FALSE(GetShellOpenCommand(".pdf", out, 10));
    // The smallest buffer that holds the path and its terminating zero; one byte less must be
    // refused.
    const int viewerSize = static_cast<int>((tree.bin / "viewer").string().size()) + 1;
    EXPECT_FALSE(GetShellOpenCommand(".gbr", out, viewerSize - 1));
    EXPECT_TRUE(GetShellOpenCommand(".gbr", out, viewerSize));
}

// The desktop entry the program writes for its projects reads back as the
// program, whatever its path holds.
TEST(ShellAssociation, OwnOpenCommandGivesBackTheProgram) {
    mivra::test::TestEnvironment env;
    // The paths cover a space, the characters escaped inside quotes, a backslash and the percent
    // sign, which would otherwise begin a field code.
    for (const char* program :
         {"/opt/Mivra/Mivra", "/home/u/my tools/Mivra", "/x/a\"b$c`d", "/x/back\\slash", "/x/100%"}) {
        fs::path entry = env.root() / "mivra.desktop";
        WriteFileInFolders(entry, "[Desktop Entry]\nExec=" + ProjectOpenCommand(program) + "\n");
        EXPECT_EQ(mivra::platform::DesktopEntryProgram(entry.string()), program);
    }
}

}  // namespace
