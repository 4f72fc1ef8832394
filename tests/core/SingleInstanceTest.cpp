/*
 * Checks how a start of the program finds out whether another instance is running, and how it
 * registers its project files with the desktop. An id in the settings gives the mutex its name;
 * the check takes that mutex and returns 0 for the first instance, or 1 with a warning when
 * someone else holds it. The tests play the other process with a second NamedMutex and run in an
 * isolated program folder, so real settings and locks are not touched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/core/IniSettings.h"
#include "app/core/SingleInstance.h"
#include "platform/NamedMutex.h"
#include "tests/core/IsolatedProgram.h"
#include "tests/core/LogCapture.h"
#include "tests/support/FileContents.h"

namespace {

using mivra::test::ReadFileBytes;
using mivra::test::WriteFileBytes;

namespace fs = std::filesystem;
using mivra::test::IsolatedProgram;
using mivra::test::LogCapture;

// Characters outside the kept set become underscores byte by byte, so the two-byte letter in the
// last case gives two of them after the separator. An empty id leaves out the separator as well.
TEST(SingleInstance, MutexNamesKeepLettersDigitsAndTheSixBetweenZAndA) {
    struct Case {
        const char* id;
        const char* name;
    } cases[] = {
        {"1A2B3C", "Mivra_1A2B3C"}, {"my-id x", "Mivra_my_id_x"}, {"a^b[c]_`", "Mivra_a^b[c]_`"}, {"", "Mivra"},
        {"\xC3\xA4", "Mivra___"},
    };
    for (const Case& c : cases) EXPECT_EQ(InstanceMutexName(c.id), c.name) << c.id;
    // The prefix and the id would make 206 characters; the name is cut to 127.
    EXPECT_EQ(InstanceMutexName(std::string(200, 'x').c_str()).size(), 127u);
}

TEST(SingleInstance, FirstStartWritesAnIdAndASecondFindsTheFirst) {
    IsolatedProgram program;
    std::string warning;
    // The handler refers to a local variable, so it has to be removed before the test ends.
    SetInstanceWarningHandler([&](const char* text, const char* title) { warning = std::string(title) + "|" + text; });
    EXPECT_EQ(CheckSingleInstance(), 0);
    char id[kInstanceIdSize];
    ASSERT_TRUE(SettingsReadString(kInstanceMutexKey, id, sizeof id, ""));
    EXPECT_STREQ(id, InstanceId());
    EXPECT_EQ(std::string(id).find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // Another process of the same installation holds the mutex; no window answers.
    mivra::platform::NamedMutex other;
    // Our own lock has to go first, or the other mutex could not report Created. The reset below
    // then lets the check run again as if in a new process.
    ReleaseInstanceMutex();
    ASSERT_EQ(other.Create(InstanceMutexName(id)), mivra::platform::NamedMutex::Result::Created);
    ResetSingleInstanceForTesting();
    EXPECT_EQ(CheckSingleInstance(), 1);
    EXPECT_EQ(warning, "Mivra Warning|Another Instance of 'Mivra' is already running\n(mutex: \"Mivra_" +
                           std::string(id) + "\")");
    SetInstanceWarningHandler(nullptr);
}

// Whatever stands where the runtime folder or its lock should be, the start
// is the first instance and holds its lock where no one else can reach it:
// in the data folder, or, where the fallback's plain name is spoilt, in the
// private folder of the user's own that the runtime folder then is.
TEST(SingleInstance, UnusableRuntimeFolderIsNoOtherInstance) {
    struct Case {
        const char* what;
        void (*spoil)(const fs::path& runtime, const fs::path& temp);
        bool ownFallback = false;  // the lock lies in a fresh mivra-UID-XXXXXX
    };
    const Case cases[] = {
        {"runtime and temporary folders are plain files",
         [](const fs::path& runtime, const fs::path& temp) {
             // With plain files in place of both folders, neither can hold a lock, which leaves
             // only the data folder.
             fs::remove_all(runtime);
             WriteFileBytes(runtime);
             fs::remove_all(temp);
             WriteFileBytes(temp);
         }},
        {"the fallback folder is a link",
         [](const fs::path& runtime, const fs::path& temp) {
             fs::remove_all(runtime);
             WriteFileBytes(runtime);
             fs::create_directories(temp.parent_path() / "elsewhere");
             // The link leads to a folder that exists and would work, yet it must not be followed;
             // a fresh folder with a random ending is used instead.
             fs::create_directory_symlink(temp.parent_path() / "elsewhere",
                                          temp / ("mivra-" + std::to_string(geteuid())));
         },
         true},
        {"the fallback folder is open to others",
         [](const fs::path& runtime, const fs::path& temp) {
             fs::remove_all(runtime);
             WriteFileBytes(runtime);
             fs::create_directory(temp / ("mivra-" + std::to_string(geteuid())));
             // The folder has the expected name, but others could replace files in it, so it is
             // passed over too.
             fs::permissions(temp / ("mivra-" + std::to_string(geteuid())), fs::perms::all);
         },
         true},
        {"the lock folder is a plain file",
         [](const fs::path& runtime, const fs::path&) { WriteFileBytes(runtime / "locks"); }},
        {"the lock file is a link",
         [](const fs::path& runtime, const fs::path&) {
             fs::create_directory(runtime / "locks");
             // The name must match the mutex name made from the id that the loop stores, or the
             // link would not be in the way.
             fs::create_symlink(runtime / "elsewhere.lock", runtime / "locks" / "Mivra_SPOILT.lock");
         }},
    };
    for (const Case& c : cases) {
        IsolatedProgram program;
        // Fixes the id before the check, so that the name of the lock is known in advance.
        SettingsWriteString(kInstanceMutexKey, "SPOILT");
        c.spoil(program.env().runtimeDir(), program.env().root() / "tmp");
        std::string warning;
        SetInstanceWarningHandler([&](const char* text, const char*) { warning = text; });
        EXPECT_EQ(CheckSingleInstance(), 0) << c.what;
        EXPECT_EQ(warning, "") << c.what;
        // The lock is held where no one else can reach it.
        fs::path lockFolder = program.programFolder() / ".locks";
        if (c.ownFallback) {
            const std::string prefix = "mivra-" + std::to_string(geteuid()) + "-";
            // The ending of the fresh folder is random, so it is found by its prefix. If there is
            // none, lockFolder keeps the data folder's path and the checks below fail.
            for (const auto& entry : fs::directory_iterator(program.env().root() / "tmp"))
                if (entry.path().filename().string().rfind(prefix, 0) == 0) lockFolder = entry.path() / "locks";
        }
        // Access for the owner alone is what keeps other users away from the lock.
        EXPECT_EQ(fs::status(lockFolder).permissions() & fs::perms::all, fs::perms::owner_all) << c.what;
        mivra::platform::NamedMutex other;
        // A second mutex of the same name in that folder is refused, which proves that the lock is
        // held there and that the folder is not merely present.
        EXPECT_EQ(other.CreateInFolder(lockFolder.string(), "Mivra_SPOILT"),
                  mivra::platform::NamedMutex::Result::AlreadyExists)
            << c.what;
        SetInstanceWarningHandler(nullptr);
    }
}

TEST(SingleInstance, MovedLockIsLogged) {
    IsolatedProgram program;
    LogCapture log;
    SettingsWriteString(kInstanceMutexKey, "SPOILT");
    // A plain file where the lock folder belongs forces the move that the log must report, first
    // with its reason and then with the new place.
    WriteFileBytes(program.env().runtimeDir() / "locks");
    EXPECT_EQ(CheckSingleInstance(), 0);
    EXPECT_TRUE(log.Contains("Instance mutex 'Mivra_SPOILT': no usable runtime folder (")) << log.Text();
    EXPECT_TRUE(log.Contains("Instance mutex 'Mivra_SPOILT' kept in '" + (program.programFolder() / ".locks").string() +
                             "'\r\n"))
        << log.Text();
}

TEST(SingleInstance, NullIdAllowsAnyNumberOfInstances) {
    IsolatedProgram program;
    SettingsWriteString(kInstanceMutexKey, "NuLL-anything");
    mivra::platform::NamedMutex other;
    // The name is already taken, and the check still returns 0: an id beginning this way turns the
    // check off, and with it the search for a running window.
    other.Create(InstanceMutexName("NuLL-anything"));
    EXPECT_EQ(CheckSingleInstance(), 0);
    EXPECT_TRUE(FindRunningMainWindow().empty());
    EXPECT_FALSE(ActivateRunningInstance());
}

TEST(SingleInstance, OpenCommandQuotesTheProgramPath) {
    struct Case {
        std::string path;
        std::string command;
    } cases[] = {
        {"/opt/Mivra/Mivra", "\"/opt/Mivra/Mivra\" open=%f"},
        {"/home/u/my tools/Mivra", "\"/home/u/my tools/Mivra\" open=%f"},
        {"/x/a\"b$c`d", "\"/x/a\\\\\"b\\\\$c\\\\`d\" open=%f"},
        {"/x/back\\slash", "\"/x/back\\\\\\\\slash\" open=%f"},
        {"/x/100%", "\"/x/100%%\" open=%f"},
        {"/x/line\nbreak", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ProjectOpenCommand(c.path), c.command) << c.path;
}

TEST(SingleInstance, ProjectFileTypeIsRegisteredWithTheDesktop) {
    IsolatedProgram program;
    ASSERT_TRUE(RegisterProjectFileType());
    fs::path entry = program.env().dataHome() / "applications" / "mivra.desktop";
    std::string text = ReadFileBytes(entry);
    EXPECT_NE(text.find("MimeType=application/x-mivra-project;\n"), std::string::npos);
    // The command names the running executable, here the test binary. The comparison holds as long
    // as its path has no characters that need escaping.
    EXPECT_NE(text.find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\" open=%f\n"), std::string::npos);
    std::string mime = ReadFileBytes(program.env().dataHome() / "mime" / "packages" / "mivra-project.xml");
    EXPECT_NE(mime.find("<glob pattern=\"*.mvj\"/>"), std::string::npos);
    // The time stamp is taken after the first registration, so any later write to the entry would
    // normally show as a difference.
    auto written = fs::last_write_time(entry);
    EXPECT_TRUE(RegisterProjectFileType());
    EXPECT_EQ(fs::last_write_time(entry), written);  // unchanged files are not rewritten
}

}  // namespace
