/*
 * Checks where the program keeps its data and temporary work, how it names files there, and how it
 * walks, copies and cleans folders. Each test starts from an IsolatedProgram, which supplies a
 * program folder and a user data folder of its own. The choice of folders depends on whether the
 * program counts as installed, on UacMode and on which folders exist, and is remembered once made.
 * Tests that change these conditions within a run therefore reset the remembered answer first.
 * Several tests run threads or a child process to check names and write tests under competition.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "app/core/DataFolders.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/FileSystem.h"
#include "app/core/FirstStart.h"
#include "app/core/FolderWalks.h"
#include "app/core/WorkFolder.h"
#include "platform/SystemNames.h"
#include "platform/SystemTicks.h"
#include "tests/core/IsolatedProgram.h"
#include "tests/core/LogCapture.h"
#include "tests/support/FileContents.h"

namespace {

using mivra::test::ReadFileBytes;
using mivra::test::WriteFileBytes;

namespace fs = std::filesystem;
using mivra::test::IsolatedProgram;
using mivra::test::LogCapture;

// Declares the program folder installed for everyone.
void Install(IsolatedProgram& program) {
    // The variable alone is not enough: an answer worked out earlier would still be used, so it is
    // dropped right after.
    setenv("MIVRA_PROGRAM_FILES_DIR", program.programFolder().c_str(), 1);
    ResetProgramFilesAnswerForTesting();
}

// Removes the variable when the test ends, also when an assertion leaves it early, so that later
// tests in the same process do not run as installed.
struct InstalledGuard {
    ~InstalledGuard() { unsetenv("MIVRA_PROGRAM_FILES_DIR"); }
};

TEST(DataFolders, WritableProgramKeepsDataBesideItAndWorkInItsDataFolder) {
    IsolatedProgram program;
    LogCapture log;
    char path[kDataPathSize];
    // Without a file name the result is the folder itself.
    EXPECT_EQ(fs::path(GetDataPath(path, sizeof path, nullptr)), program.programFolder());
    EXPECT_TRUE(log.Contains("Data path: \"" + program.programFolder().string() + "\"\n"));
    // Asking for a work path creates the data folder but not the file. The count of 0 below also
    // shows that no trace of a write test stays behind.
    ASSERT_TRUE(GetWorkPath(path, sizeof path, "x.opn"));
    EXPECT_EQ(fs::path(path), program.programFolder() / "data" / "x.opn");
    EXPECT_TRUE(fs::is_directory(program.programFolder() / "data"));
    EXPECT_EQ(std::distance(fs::directory_iterator(program.programFolder() / "data"), fs::directory_iterator()), 0);
}

TEST(DataFolders, InstalledProgramInUacModeUsesThePerUserFolder) {
    IsolatedProgram program;
    InstalledGuard guard;
    Install(program);
    UacMode = 1;
    char path[kDataPathSize];
    // Once the program is installed, settings and work files share the per-user folder, and the
    // program folder no longer appears in the paths.
    EXPECT_EQ(fs::path(GetDataPath(path, sizeof path, "Mivra.INI")), program.userDataFolder() / "Mivra.INI");
    ASSERT_TRUE(GetWorkPath(path, sizeof path, nullptr));
    EXPECT_EQ(fs::path(path), program.userDataFolder());
    EXPECT_EQ(fs::path(GetIniPath()), program.userDataFolder() / "Mivra.INI");
}

TEST(DataFolders, UserFolderIsUsedOnlyWhenItExists) {
    IsolatedProgram program;
    std::string user = mivra::platform::CurrentUserName();
    ASSERT_FALSE(user.empty());
    char path[kDataPathSize];
    // The folder with the user's name does not exist yet, so the general user data folder is the
    // answer. After it is created and the kept answer dropped, the same call returns the named
    // one.
    ASSERT_TRUE(InitUserDataFolder(path, sizeof path));
    EXPECT_EQ(fs::path(path), program.userDataFolder());
    fs::create_directories(program.env().dataHome() / "Mivra VRKE" / user);
    ResetDataFoldersForTesting();  // the folder is kept for the run once found
    ASSERT_TRUE(InitUserDataFolder(path, sizeof path));
    EXPECT_EQ(fs::path(path), program.env().dataHome() / "Mivra VRKE" / user);
}

TEST(DataFolders, WorkSubfolderThatIsAFileFails) {
    IsolatedProgram program;
    char path[kDataPathSize];
    // Asked for first so that the work folder exists before a file is put into it.
    ASSERT_TRUE(GetWorkPath(path, sizeof path, nullptr));
    // A plain file under the wanted name cannot serve as a folder, so the first call must fail
    // instead of returning a path that cannot be used.
    WriteFileBytes(fs::path(path) / "taken");
    EXPECT_FALSE(MakeWorkSubfolder(path, sizeof path, "taken"));
    EXPECT_TRUE(MakeWorkSubfolder(path, sizeof path, "free"));
    EXPECT_TRUE(fs::is_directory(path));
}

TEST(WorkFolder, TemporaryNamesAreUniqueWithinATickAndAcrossThreads) {
    IsolatedProgram program;
    // A frozen clock gives each name the same time part, so something other than time has to keep
    // them apart.
    mivra::platform::SetTickSourceForTesting([] { return 0x1234u; });
    std::set<std::string> names;
    std::mutex namesMutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                char path[kDataPathSize];
                ASSERT_TRUE(MakeUniqueTempPath(path, sizeof path, "board.gbr"));
                // The lock covers only the shared set. The names are made outside it, so that the
                // threads really compete there.
                std::lock_guard<std::mutex> lock(namesMutex);
                names.insert(path);
            }
        });
    }
    // The threads must be finished before the tick source is put back and the set is read without
    // the lock.
    for (auto& thread : threads) thread.join();
    mivra::platform::SetTickSourceForTesting(nullptr);
    // Four threads with 25 names each; a duplicate would collapse in the set and lower the count.
    EXPECT_EQ(names.size(), 100u);
    // The tick 0x1234 appears after the tilde as eight hexadecimal digits, 00001234.
    for (const std::string& name : names) EXPECT_NE(name.find("/data/~00001234"), std::string::npos) << name;
}

TEST(WorkFolder, TempNameFromSourceUsesSafeShortBaseNamesOnly) {
    IsolatedProgram program;
    // A base name is kept up to 127 characters and if it has no character such as "?"; otherwise a
    // made-up name starting with "~" takes its place. The requested extension is used in both
    // cases.
    struct Case {
        std::string source;
        bool keepsBaseName;
    } cases[] = {
        {"/home/u/top layer.gbr", true},
        {"C:\\boards\\what?.gbr", false},
        {"/x/" + std::string(128, 'a') + ".gbr", false},
        {"/x/" + std::string(127, 'a') + ".gbr", true},
    };
    for (const Case& c : cases) {
        char path[kDataPathSize];
        ASSERT_TRUE(MakeTempFileNameWithExt(path, sizeof path, c.source.c_str(), ".gtl"));
        std::string name = fs::path(path).filename().string();
        EXPECT_EQ(name[0] != '~', c.keepsBaseName) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".gtl");
    }
    // The buffer is both input and output, so it needs the full path size and not just room for
    // the text it starts with.
    char path[kDataPathSize] = "/somewhere/else/drill.drl";
    ASSERT_TRUE(ReplaceWithTempPath(path, sizeof path));
    EXPECT_EQ(fs::path(path).filename(), "drill.drl");
    // The file keeps its own name inside a subfolder of the work folder, so the work folder is two
    // levels up.
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), program.programFolder() / "data");
}

TEST(WorkFolder, HistoryNamesAndTheirCut) {
    IsolatedProgram program;
    char path[kDataPathSize];
    ASSERT_TRUE(MakeProjectHistoryPath(path, sizeof path, "board"));
    fs::path history(path);
    EXPECT_EQ(history.parent_path(), program.programFolder() / "data" / "history");
    EXPECT_EQ(history.extension(), ".MVJ");
    std::string stem = history.stem().string();
    // Only the length is compared because the time differs on each run. The tag has a fixed width
    // of 21 characters, and "board " adds 6, which makes 27.
    EXPECT_EQ(stem.size(), std::string("board {13-12-2026 04.55.00}").size());
    EXPECT_STREQ(CutAtTimestampTag(stem.data()), "board");
    // Without a project name the program's name takes its place in front of the tag.
    ASSERT_TRUE(MakeProjectHistoryPath(path, sizeof path, ""));
    EXPECT_EQ(fs::path(path).filename().string().rfind("Mivra {", 0), 0u);
    // Cutting the tag off also removes the blanks on both sides of the name.
    char padded[] = "  my board  {01-01-2027 00.00.00}";
    EXPECT_STREQ(CutAtTimestampTag(padded), "my board");
}

TEST(WorkFolder, UnderTheWorkFolderNeedsASeparatorBoundary) {
    IsolatedProgram program;
    std::string work = (program.programFolder() / "data").string();
    // A shared beginning is not enough: "data2/x.gbr" starts with the work folder's text but lies
    // beside it. The folder itself is not under itself, and upper-case "DATA" still counts as the
    // same folder. The 4 in the last row is the length of "data".
    struct Case {
        std::string path;
        bool under;
    } cases[] = {
        {work + "/~1/x.gbr", true}, {work + "\\x", true},
        {work + "2/x.gbr", false},  {work, false},
        {"/elsewhere/x", false},    {work.substr(0, work.size() - 4) + "DATA/y", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUnderWorkFolder(c.path.c_str()), c.under) << c.path;
}

TEST(WorkFolder, CleanUpRemovesTildeFoldersButNothingOutside) {
    IsolatedProgram program;
    char path[kDataPathSize];
    ASSERT_TRUE(GetWorkPath(path, sizeof path, nullptr));
    fs::path work(path);
    fs::path sentinel = program.env().root() / "sentinel";
    fs::create_directories(sentinel / "inner");
    WriteFileBytes(sentinel / "keep.txt");
    WriteFileBytes(sentinel / "inner" / "keep2.txt");
    fs::create_directories(work / "~session" / "deep");
    WriteFileBytes(work / "~session" / "a.tmp");
    WriteFileBytes(work / "~session" / "deep" / "b.tmp");
    // This link lies inside a folder that will be deleted, so the deletion must remove the link
    // and not the contents it leads to.
    fs::create_directory_symlink(sentinel, work / "~session" / "link");
    fs::create_directory_symlink(sentinel, work / "~linkAtTop");
    WriteFileBytes(work / "~file.opn");
    WriteFileBytes(work / "history.keep");
    EXPECT_TRUE(CleanUpTempFiles());
    // Only real folders that start with a tilde go. The link and the file at the top stay although
    // their names start the same way.
    EXPECT_FALSE(fs::exists(work / "~session"));
    EXPECT_TRUE(fs::exists(sentinel / "keep.txt"));
    EXPECT_TRUE(fs::exists(sentinel / "inner" / "keep2.txt"));
    EXPECT_TRUE(fs::is_symlink(work / "~linkAtTop"));
    EXPECT_TRUE(fs::exists(work / "~file.opn"));
    EXPECT_TRUE(fs::exists(work / "history.keep"));
}

TEST(FolderWalks, CopyTreeEntersOnlyMatchingFoldersAndNeverOverwrites) {
    IsolatedProgram program;
    fs::path source = program.env().root() / "src", target = program.env().root() / "dst";
    fs::create_directories(source / "Samples");
    fs::create_directories(source / "extra.INI");
    WriteFileBytes(source / "Mivra.INI", "shipped");
    WriteFileBytes(source / "other.ini", "shipped");
    WriteFileBytes(source / "tools.tbl");
    WriteFileBytes(source / "Samples" / "demo.INI");
    WriteFileBytes(source / "extra.INI" / "inner.INI");
    fs::create_directories(target);
    WriteFileBytes(target / "other.ini", "user's own");
    int folders = 0;
    // Three files match in the folders that are entered: Mivra.INI, other.ini and the one in
    // extra.INI. Samples does not fit the pattern, so its demo.INI is never reached.
    EXPECT_EQ(CopyFolderTree(source.c_str(), "*.INI", target.c_str(), &folders), 3);
    EXPECT_EQ(folders, 2);
    EXPECT_EQ(ReadFileBytes(target / "Mivra.INI"), "shipped");
    // The file already in the target keeps its text, so running the copy again cannot undo a
    // user's changes.
    EXPECT_EQ(ReadFileBytes(target / "other.ini"), "user's own");
    EXPECT_TRUE(fs::exists(target / "extra.INI" / "inner.INI"));
    EXPECT_FALSE(fs::exists(target / "Samples"));
    EXPECT_FALSE(fs::exists(target / "tools.tbl"));
}

// Programs started together from one folder test it at the same moment; each
// must find it writable and none may leave a test file behind.
TEST(FolderWalks, WriteTestsAtOnceInOneFolderAllPass) {
    IsolatedProgram program;
    const fs::path folder = program.env().root() / "shared";
    fs::create_directories(folder);
    // Atomic because eight threads add to it; each failed test adds 1 over 320 tests in all.
    std::atomic<int> failed{0};
    std::vector<std::thread> testers;
    for (int t = 0; t < 8; ++t)
        testers.emplace_back([&] {
            for (int i = 0; i < 40; ++i) failed += FolderWriteTestFails(folder.c_str());
        });
    for (std::thread& tester : testers) tester.join();
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(fs::is_empty(folder));
}

// A write test killed before it removed its file: the next test of the
// folder removes it; one of a program still testing stays.
TEST(FolderWalks, AKilledWriteTestsFileGoesWithTheNextTest) {
    IsolatedProgram program;
    const fs::path folder = program.env().root() / "probed";
    fs::create_directories(folder);
    // The child ends at once, which yields a process id that was real but no longer runs. It uses
    // _exit so that the test program's own exit work does not run twice.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    // Collects the child. Until then its id would still count as an existing process, and its file
    // would seem to be in use.
    waitpid(ended, nullptr, 0);
    const fs::path killed = folder / ("testtest.~" + std::to_string(ended) + "-1.tmp");
    // The parent of this test process is still running, so its id stands for a program in the
    // middle of its test.
    const fs::path running = folder / ("testtest.~" + std::to_string(getppid()) + "-1.tmp");
    WriteFileBytes(killed);
    WriteFileBytes(running);
    EXPECT_FALSE(FolderWriteTestFails(folder.c_str()));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(running));
    // One entry is left, the file of the running process, so the write test has also removed its
    // own.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(FolderWalks, WriteTestAndFinding) {
    IsolatedProgram program;
    fs::path root = program.env().root() / "walk";
    fs::create_directories(root / "a" / "b" / "Target");
    // The test may touch only the folder it is given, and must clean up: the deep folder stays
    // empty and the top still has its single entry.
    EXPECT_FALSE(FolderWriteTestFails(root.c_str()));
    EXPECT_TRUE(fs::is_empty(root / "a" / "b" / "Target"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    EXPECT_TRUE(FolderWriteTestFails(""));
    EXPECT_FALSE(FolderWriteTestFails((root / "new").c_str()));  // created on the way
    WriteFileBytes(root / "plain");
    EXPECT_TRUE(FolderWriteTestFails((root / "plain").c_str()));
    char out[kDataPathSize];
    int visited = 0;
    EXPECT_TRUE(FindFolderRecursive(root.c_str(), "*", "target", &visited, sizeof out, out));
    EXPECT_EQ(fs::path(out), root / "a" / "b" / "Target");
    // Of several, the first in name order (case ignored) is found, depth first.
    for (const char* folder : {"c/target", "B/TARGET", "a/b/Target"}) fs::create_directories(root / "tree" / folder);
    // By byte value "B" would come before "a", so finding the one below "a" shows that case is
    // ignored in the order.
    EXPECT_TRUE(FindFolderRecursive((root / "tree").c_str(), "*", "target", &visited, sizeof out, out));
    EXPECT_EQ(fs::path(out), root / "tree" / "a" / "b" / "Target");
    fs::remove_all(root / "tree" / "a");
    EXPECT_TRUE(FindFolderRecursive((root / "tree").c_str(), "*", "target", &visited, sizeof out, out));
    EXPECT_EQ(fs::path(out), root / "tree" / "B" / "TARGET");

    // Links are not entered, and folders deeper than the limit are not seen.
    fs::create_directories(root / "linked" / "b" / "target");
    fs::remove_all(root / "tree");
    fs::create_directories(root / "tree");
    // The folder behind the link does contain a "target", so a search that entered links would
    // succeed here.
    fs::create_directory_symlink(root / "linked", root / "tree" / "a_link");
    EXPECT_FALSE(FindFolderRecursive((root / "tree").c_str(), "*", "target", &visited, sizeof out, out));
    fs::create_directories(root / "tree" / "1" / "2" / "target");
    // The wanted folder lies three levels down, so a limit of 2 must miss it and a limit of 3 must
    // find it.
    EXPECT_FALSE(FindFolderRecursive((root / "tree").c_str(), "*", "target", &visited, sizeof out, out, 2));
    // Set back so that the number checked below comes from the next search alone.
    visited = 0;
    EXPECT_TRUE(FindFolderRecursive((root / "tree").c_str(), "*", "target", &visited, sizeof out, out, 3));
    EXPECT_EQ(fs::path(out), root / "tree" / "1" / "2" / "target");
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(kFolderSearchDepthLimit, 64);
    EXPECT_FALSE(Utf8IsMountPoint((root / "tree").c_str()));
    // On Linux /proc is a file system of its own, which makes it a mount point that needs no
    // setup.
    EXPECT_TRUE(Utf8IsMountPoint("/proc"));
}

TEST(FirstStart, FirstStartCopiesShippedFilesOnceAndLogsIt) {
    IsolatedProgram program;
    WriteFileBytes(program.programFolder() / "Mivra.INI", "[SettingsVRKE]\r\nDumpTTY=1\r\n");
    WriteFileBytes(program.programFolder() / "RuboutToolTable.tbl", "[Tool1]\r\n");
    WriteFileBytes(program.programFolder() / "notes.txt");
    fs::path user = program.userDataFolder();
    fs::create_directories(user);
    // The user's own table is there before the first start. It must survive, while the missing
    // Mivra.INI is still copied, and notes.txt is not a file that gets copied.
    WriteFileBytes(user / "RuboutToolTable.tbl", "user's table");
    LogCapture log;
    EXPECT_TRUE(CopySettingsOnFirstStart());
    EXPECT_EQ(UacMode.load(), 1);
    EXPECT_TRUE(log.Contains("[Copy]\n"));
    EXPECT_TRUE(log.Contains("Copying '" + (program.programFolder() / "Mivra.INI").string() + "' to '" +
                             (user / "Mivra.INI").string() + "' ... OK\r\n"));
    EXPECT_TRUE(log.Contains("[/Copy]\n"));
    EXPECT_EQ(ReadFileBytes(user / "RuboutToolTable.tbl"), "user's table");
    EXPECT_FALSE(fs::exists(user / "notes.txt"));
    // The copied settings file also gains the UAC entry, which was not in the shipped text, so the
    // mode is written down as well as set in memory.
    EXPECT_NE(ReadFileBytes(user / "Mivra.INI").find("[UAC]\r\nUAC=1\r\n"), std::string::npos);

    log.Clear();
    // Drops what the process remembers, as a new start would. That nothing is copied now has to
    // follow from what the first start left on disk.
    IsolatedProgram::ForgetDecisions();
    EXPECT_FALSE(CopySettingsOnFirstStart());
    EXPECT_FALSE(log.Contains("[Copy]"));
    EXPECT_FALSE(log.Contains("Copying"));
}

TEST(FirstStart, SetupProgramBesideTheProgramIsFound) {
    IsolatedProgram program;
    EXPECT_FALSE(SetupProgramPresent());
    // The name has mixed case, and an empty file is enough, since only its presence beside the
    // program is asked for.
    WriteFileBytes(program.programFolder() / "setup.EXE");
    EXPECT_TRUE(SetupProgramPresent());
}

}  // namespace
