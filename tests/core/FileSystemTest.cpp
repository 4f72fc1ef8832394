/*
 * Checks the path helpers on real folders: finding names whatever their case, creating, copying
 * and deleting, purging by pattern, and listing. Paths go in as plain text with either kind of
 * slash, and results are compared with what is then on disk. Where a helper reports through the
 * log, the captured text is checked along with the return value. Links to a folder outside the
 * working area show that deletion stays inside it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/core/FileSystem.h"
#include "app/core/ProgramClock.h"
#include "app/core/TrackedHeap.h"
#include "tests/core/LogCapture.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;
using mivra::test::WriteFileBytes;

namespace fs = std::filesystem;
using mivra::test::LogCapture;
using mivra::test::TestEnvironment;

TEST(FileSystem, ExistenceTests) {
    TestEnvironment env;
    fs::path folder = env.root() / "exist";
    fs::create_directory(folder);
    // The nine bytes are the size expected further down, and the mixed-case name is what the
    // lookups with other spellings must find.
    WriteFileBytes(folder / "Board.GBR", "123456789");
    std::string f = folder.string();
    // A pattern counts as existing when some file fits it, so "*.gbr" finds Board.GBR and "*.drl"
    // finds nothing. The file prefix is accepted, while server and web addresses are reported as
    // not existing.
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {f + "/Board.GBR", true},
        {f + "/board.gbr", true},
        {f + "\\Board.GBR", true},
        {f + "/*.gbr", true},
        {f + "/*.drl", false},
        {"file://" + f + "/Board.GBR", true},
        {"", false},
        {"//server/x", false},
        {"http://example.com/x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathExists(c.path.c_str()), c.exists) << c.path;
    EXPECT_FALSE(PathExists(nullptr));
    EXPECT_EQ(GetFileSize32((f + "/board.gbr").c_str()), 9);
    // Missing files give -1, which keeps them apart from an empty file of size 0.
    EXPECT_EQ(GetFileSize32((f + "/none").c_str()), -1);
    EXPECT_TRUE(FolderExists(f.c_str()));
    EXPECT_TRUE(FolderExists((f + "/").c_str()));
    EXPECT_FALSE(FolderExists((f + "/Board.GBR").c_str()));
    EXPECT_EQ(FindPathIgnoringCase((f + "/BOARD.gbr").c_str()), f + "/Board.GBR");
    // A name that is not found comes back unchanged, so the result can be used for a file about to
    // be created.
    EXPECT_EQ(FindPathIgnoringCase((f + "/new.gbr").c_str()), f + "/new.gbr");
}

TEST(FileSystem, EveryPartFoundIgnoringAsciiCase) {
    TestEnvironment env;
    const fs::path job = env.root() / "Job";
    for (const char* folder : {"MATRIX", "Steps/PCB/Layers/top", "misc"}) fs::create_directories(job / folder);
    WriteFileBytes(job / "MATRIX" / "matrix", "m");
    WriteFileBytes(job / "Steps" / "PCB" / "Layers" / "top" / "FEATURES", "f");
    // This name differs from the one above only in case, so the two can stand side by side only on
    // a file system that tells case apart.
    WriteFileBytes(job / "Steps" / "PCB" / "Layers" / "top" / "Features", "second");
    WriteFileBytes(job / "misc" / "info", "exact");
    WriteFileBytes(job / "misc" / "INFO", "other case");
    const std::string j = job.string();
    // An exact spelling wins over the listing order: "info" finds info although INFO is there too.
    // Once a part is not found, the rest is kept as written, so "/steps/none/layers" is corrected
    // only up to "Steps". A trailing slash is kept.
    struct Case {
        std::string path;
        std::string found;
    } cases[] = {
        {j + "/matrix/MATRIX", j + "/MATRIX/matrix"},
        // Of names equal but for case, the first in listing order.
        {j + "/steps/pcb/layers/top/features", j + "/Steps/PCB/Layers/top/FEATURES"},
        {j + "\\steps\\pcb", j + "/Steps/PCB"},
        {j + "/misc/info", j + "/misc/info"},
        {j + "/MISC/Info", j + "/misc/INFO"},
        {j + "/steps/none/layers", j + "/Steps/none/layers"},
        {j + "/steps/", j + "/Steps/"},
        // Only ASCII letters are folded.
        {j + "/MÄTRIX", j + "/MÄTRIX"},
    };
    for (const Case& c : cases) EXPECT_EQ(FindPathIgnoringAsciiCase(c.path), c.found) << c.path;
    // The working folder belongs to the whole process, so it is saved here and put back at the end
    // for the tests that follow.
    const fs::path before = fs::current_path();
    fs::current_path(env.root());
    EXPECT_EQ(FindPathIgnoringAsciiCase("job/matrix/Matrix"), "Job/MATRIX/matrix");
    // Dot parts stay in the result and are not folded away; only the names between them are
    // corrected.
    EXPECT_EQ(FindPathIgnoringAsciiCase("./job/../JOB/matrix"), "./Job/../Job/MATRIX");
    fs::current_path(before);
}

TEST(FileSystem, RemovingFilesAndFolders) {
    TestEnvironment env;
    LogCapture log;
    fs::path file = env.root() / "ro.txt";
    WriteFileBytes(file);
    // On POSIX systems the folder's permissions decide whether a file can be deleted, so a
    // read-only file must go as well.
    chmod(file.c_str(), 0444);
    EXPECT_TRUE(RemoveFile(file.c_str()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(RemoveFile(file.c_str()));  // missing counts as deleted
    EXPECT_FALSE(RemoveFile(""));
    EXPECT_FALSE(RemoveFile(nullptr));
    fs::path folder = env.root() / "sub";
    EXPECT_TRUE(EnsureFolder(folder.c_str()));
    // The second call finds the folder already there, which is success too.
    EXPECT_TRUE(EnsureFolder(folder.c_str()));
    WriteFileBytes(env.root() / "plain");
    // A plain file of that name is in the way, so no folder can exist there, and the failure is
    // logged.
    EXPECT_FALSE(EnsureFolder((env.root() / "plain").c_str()));
    EXPECT_TRUE(log.Contains("Error creating folder '" + (env.root() / "plain").string() + "'\r\n"));
    EXPECT_TRUE(RemoveFolder(folder.c_str()));
    // Unlike a missing file, a folder that is already gone counts as a failure.
    EXPECT_FALSE(RemoveFolder(folder.c_str()));
    EXPECT_FALSE(RenamePath((env.root() / "none").c_str(), (env.root() / "other").c_str()));
    EXPECT_TRUE(log.Contains("Error Rename "));
}

TEST(FileSystem, CopyIsLoggedAndSamePathCopiesNothing) {
    TestEnvironment env;
    LogCapture log;
    fs::path source = env.root() / "a.tbl";
    WriteFileBytes(source, "tools");
    std::string target = (env.root() / "b.tbl").string();
    EXPECT_TRUE(CopyFileLogged(source.c_str(), target.c_str(), true));
    EXPECT_TRUE(log.Contains("Copying '" + source.string() + "' to '" + target + "' ... OK\r\n"));
    // With true as the last argument an existing target is left alone, so the same copy that just
    // succeeded now fails.
    EXPECT_FALSE(CopyFileLogged(source.c_str(), target.c_str(), true));
    EXPECT_TRUE(log.Contains("' ... FAIL\r\n"));
    // Emptied so that the check for no output covers only the call below.
    log.Clear();
    std::string upper = (env.root() / "A.TBL").string();
    // The two names differ only in case and count as the same path: the call reports success,
    // copies nothing and logs nothing.
    EXPECT_TRUE(CopyFileLogged(source.c_str(), upper.c_str(), false));
    EXPECT_EQ(log.Text(), "");
}

TEST(FileSystem, PurgeDeletesByPatternAndNeverFollowsLinks) {
    TestEnvironment env;
    fs::path outside = env.root() / "outside";
    fs::create_directories(outside / "deep");
    WriteFileBytes(outside / "keep.gbr");
    WriteFileBytes(outside / "deep" / "keep.txt");
    fs::path top = env.root() / "work";
    fs::create_directories(top / "~a" / "inner");
    WriteFileBytes(top / "~top.tmp");
    WriteFileBytes(top / "other.txt");
    WriteFileBytes(top / "~a" / "one.tmp");
    WriteFileBytes(top / "~a" / "inner" / "two.tmp");
    // Both links lead to files that must survive. If the purge entered the folder link, it would
    // delete the contents of the outside folder.
    fs::create_directory_symlink(outside, top / "~a" / "~link");
    fs::create_symlink(outside / "keep.gbr", top / "~a" / "filelink.tmp");

    // The first pattern selects files at the top and folders to enter, the second the files inside
    // those folders. So other.txt stays because it lacks the "~", while one.tmp goes although it
    // lacks it too.
    int tried = PurgeFiles(top.c_str(), "~*", "*", 0, false, 0);
    // ~top.tmp at the top; one.tmp, filelink.tmp and the folder link in ~a; nothing in ~a/inner (not "~*").
    EXPECT_EQ(tried, 4);
    EXPECT_FALSE(fs::exists(top / "~top.tmp"));
    EXPECT_TRUE(fs::exists(top / "other.txt"));
    EXPECT_FALSE(fs::exists(top / "~a" / "one.tmp"));
    EXPECT_FALSE(fs::is_symlink(top / "~a" / "~link"));
    EXPECT_FALSE(fs::is_symlink(top / "~a" / "filelink.tmp"));
    EXPECT_TRUE(fs::exists(top / "~a" / "inner" / "two.tmp"));
    EXPECT_TRUE(fs::exists(outside / "keep.gbr"));
    EXPECT_TRUE(fs::exists(outside / "deep" / "keep.txt"));

    // Both patterns would now match other.txt, but with the flag set and a time one tick in the
    // past nothing may be tried.
    EXPECT_EQ(PurgeFiles(top.c_str(), "*", "*", 0, true, GetTicks2ms() - 1), 0);
    EXPECT_TRUE(fs::exists(top / "other.txt"));
}

TEST(FileSystem, ListingCountsOnlyFiles) {
    TestEnvironment env;
    fs::path folder = env.root() / "list";
    // The folder's name fits the pattern on purpose, so that counting it would give 3 instead of
    // 2.
    fs::create_directories(folder / "sub.gbr");
    WriteFileBytes(folder / "a.gbr");
    WriteFileBytes(folder / "B.GBR");
    WriteFileBytes(folder / "c.drl");
    TextBuffer full = nullptr, names = nullptr;
    EXPECT_EQ(ListFolderFiles((folder / "*.gbr").c_str(), &full, &names), 2);
    std::string nameText(names);
    EXPECT_EQ(nameText, "a.gbr\r\nB.GBR\r\n");  // name order, case ignored
    EXPECT_NE(std::string(full).find(folder.string() + "/a.gbr\r\n"), std::string::npos);
    // Both texts were allocated by the listing and belong to the caller.
    TrackedFree(&full);
    TrackedFree(&names);
    // Null for both texts asks for the count alone; the three files are counted and the subfolder
    // is not.
    EXPECT_EQ(ListFolderFiles((folder / "*").c_str(), nullptr, nullptr), 3);
    // A pattern without a folder part lists nothing.
    EXPECT_EQ(ListFolderFiles("*.gbr", nullptr, nullptr), 0);
    EXPECT_EQ(ListFolderFiles((folder / "none" / "*").c_str(), nullptr, nullptr), 0);
}

}  // namespace
