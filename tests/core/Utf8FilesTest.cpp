/*
 * Checks file functions that take UTF-8 names and give Windows results on a POSIX system:
 * searches, attributes, renames, copies, opens with share modes and folder calls. The fixture
 * provides a work folder; a test fills it, makes the call and checks the outcome together with the
 * last error and sometimes errno. The error is read soon after the failing call, since a later
 * call could replace it. Searches go through FindInOrder, which keeps the order of the names, or
 * through FindAll, which drops it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/core/Utf8Files.h"
#include "platform/LastError.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::WriteFileBytes;

using mivra::test::ReadFileBytes;

using namespace mivra::platform;
namespace fs = std::filesystem;

// The names a search hands out, in its order.
std::vector<std::string> FindInOrder(const std::string& pattern) {
    std::vector<std::string> names;
    FindDataUtf8 record;
    // Utf8FindFirst already fills the record with the first match, so each name is stored before
    // Utf8FindNext overwrites it. A search that finds nothing returns a null handle, which leaves
    // an empty list and nothing to close.
    Utf8FindHandle search = Utf8FindFirst(pattern.c_str(), &record);
    if (!search) return names;
    do names.push_back(record.fileName);
    while (Utf8FindNext(search, &record));
    // Running out of names has its own error code, which tells a finished search from one that
    // broke off.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(Utf8FindClose(search));
    return names;
}

// For tests where the order does not matter. Being a set, the result also merges a name handed out
// twice.
std::set<std::string> FindAll(const std::string& pattern) {
    std::vector<std::string> names = FindInOrder(pattern);
    return {names.begin(), names.end()};
}

// SetUp must run before dir and folder are used, as it fills both from env. In joins with a
// forward slash; tests that need a backslash build the path from folder themselves.
class Utf8Files : public testing::Test {
protected:
    void SetUp() override {
        dir = env.root() / "work";
        fs::create_directory(dir);
        folder = dir.string();
    }
    std::string In(const std::string& name) const { return folder + "/" + name; }

    mivra::test::TestEnvironment env;
    fs::path dir;
    std::string folder;
};

TEST_F(Utf8Files, FindMatchesWildcardsIgnoringCaseOnEitherSeparator) {
    for (const char* name : {"Board.GBR", "board.drl", "\xC3\x84nderung.txt", "notes.txt"})
        WriteFileBytes(dir / name, "x");
    fs::create_directory(dir / "Sub");
    struct Case {
        std::string pattern;
        std::set<std::string> names;
    };
    // As on Windows, *.* also matches Sub, which has no dot, and lists the two dot entries. The
    // pattern with the lower-case umlaut must find the name stored with the upper-case one, so
    // ignoring case reaches beyond ASCII.
    const Case cases[] = {
        {folder + "\\*.gbr", {"Board.GBR"}},
        {folder + "/BOARD.*", {"Board.GBR", "board.drl"}},
        {folder + "/\xC3\xA4*", {"\xC3\x84nderung.txt"}},
        {folder + "/s?b", {"Sub"}},
        {folder + "/*.*", {".", "..", "Board.GBR", "board.drl", "\xC3\x84nderung.txt", "notes.txt", "Sub"}},
        {folder + "/*.xyz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FindAll(c.pattern), c.names) << c.pattern;
}

TEST_F(Utf8Files, FindListsInNameOrderIgnoringCase) {
    // Created out of order, so that neither creation nor byte order passes.
    const std::vector<std::string> created = {"_x.txt", "b.txt",  "C.txt", "\xC3\xA4.txt",
                                              "B.TXT",  "a2.TXT", "A.txt", "z.gbr"};
    for (const std::string& name : created) WriteFileBytes(dir / name, "x");
    // Upper-cased, '_' (0x5F) comes after the letters and 'Ä' after ASCII;
    // names equal but for case come in byte order.
    const std::vector<std::string> expected = {"A.txt", "a2.TXT", "B.TXT", "b.txt", "C.txt", "_x.txt", "\xC3\xA4.txt"};
    // A.txt comes before a2.TXT because '.' (0x2E) is below '2' (0x32), and B.TXT before b.txt
    // because 'B' is the smaller byte. The pattern leaves out z.gbr.
    EXPECT_EQ(FindInOrder(In("*.txt")), expected);
    // A folder's own entries come first, even before names that sort below '.'.
    WriteFileBytes(dir / "!first", "x");
    // Plain byte order would put !first ahead of the dot entries, since '!' is 0x21 and '.' is
    // 0x2E.
    std::vector<std::string> all = FindInOrder(In("*"));
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3), (std::vector<std::string>{".", "..", "!first"}));
}

TEST_F(Utf8Files, FindRecordCarriesAttributesSizeAndTimes) {
    WriteFileBytes(dir / "data.bin", std::string(1234, 'z'));
    fs::create_directory(dir / "Folder");
    FindDataUtf8 record;
    // Filling the record with 0x55 shows whether the search also writes the fields that have
    // nothing to report, such as the alternate name and reserved0.
    std::memset(&record, 0x55, sizeof record);
    Utf8FindHandle search = Utf8FindFirst(In("data.bin").c_str(), &record);
    ASSERT_NE(search, nullptr);
    EXPECT_STREQ(record.fileName, "data.bin");
    EXPECT_STREQ(record.alternateFileName, "");
    EXPECT_EQ(record.fileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(record.FileSize(), 1234u);
    EXPECT_EQ(record.reserved0, 0u);
    // 2020-01-01 in 100-ns units since 1601 is 132223104000000000.
    EXPECT_GT(record.lastWriteTime, 132223104000000000u);
    EXPECT_GE(record.lastWriteTime, record.creationTime);
    Utf8FindClose(search);
    // A plain name without wildcards is searched for in the same way, still ignoring case, and so
    // finds Folder.
    search = Utf8FindFirst(In("folder").c_str(), &record);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(record.fileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(record.FileSize(), 0u);
    Utf8FindClose(search);
}

TEST_F(Utf8Files, FindFailuresReportTheirCause) {
    FindDataUtf8 record;
    EXPECT_EQ(Utf8FindFirst(In("*.none").c_str(), &record), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing folder in front of the pattern counts as a missing path, while an existing folder
    // without a match, as above, counts as a missing file.
    EXPECT_EQ(Utf8FindFirst(In("missing/*").c_str(), &record), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Utf8FindFirst(In("*").c_str(), nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A pattern that is not valid UTF-8 gets an error of its own instead of being matched byte by
    // byte or reported as not found.
    EXPECT_EQ(Utf8FindFirst(In("\xC0\x80*").c_str(), &record), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_FALSE(Utf8FindNext(nullptr, &record));
}

TEST_F(Utf8Files, MatchingNameThatIsNotUtf8FailsTheSearchAndKeepsTheRecord) {
    WriteFileBytes(dir / "bad\xFF.gbr", "x");
    WriteFileBytes(dir / "good.txt", "x");
    FindDataUtf8 record;
    // This text is the mark that shows whether the failed search touched the record.
    std::strcpy(record.fileName, "before");
    EXPECT_EQ(Utf8FindFirst(In("*.gbr").c_str(), &record), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_STREQ(record.fileName, "before");
    // The bad name stops a search whose pattern matches it, but not this one in the same folder.
    EXPECT_EQ(FindAll(In("*.txt")), std::set<std::string>{"good.txt"});
}

TEST_F(Utf8Files, NamesThatAreNotUtf8ReachNoSystemCall) {
    const std::string bad = In("x\xED\xA0\x80");
    // Each of these four calls would create a file or folder if the name got through, so the empty
    // folder at the end is the proof. The error pair is read once, after the last call.
    EXPECT_EQ(Utf8MkDir(bad.c_str()), -1);
    EXPECT_FALSE(Utf8CreateDirectory(bad.c_str(), nullptr));
    EXPECT_EQ(Utf8FOpen(bad.c_str(), "wb"), nullptr);
    EXPECT_EQ(Utf8CreateFile(bad.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, INVALID_HANDLE_VALUE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(Utf8Files, AttributesFollowModeAndLinks) {
    WriteFileBytes(dir / "file", "x");
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir / "sub", dir / "link");
    EXPECT_EQ(Utf8GetFileAttributes(In("file").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Utf8GetFileAttributes(In("sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    // The link itself is reported and not just its target: the reparse bit stands for the link,
    // the directory bit for the folder it leads to.
    EXPECT_EQ(Utf8GetFileAttributes(In("link").c_str()), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_TRUE(Utf8SetFileAttributes(In("file").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Utf8GetFileAttributes(In("file").c_str()), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(Utf8SetFileAttributes(In("file").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Utf8GetFileAttributes(In("file").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Utf8GetFileAttributes(In("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The POSIX error is set beside the Windows one, so a caller can ask for either.
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Utf8Files, RenameNeverReplacesAnExistingTarget) {
    WriteFileBytes(dir / "a", "first");
    WriteFileBytes(dir / "b", "second");
    // POSIX rename would silently replace b, so the refusal has to come from the wrapper. The file
    // a must survive it, because the second rename still needs its contents.
    EXPECT_EQ(Utf8Rename(In("a").c_str(), In("b").c_str()), -1);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadFileBytes(dir / "b"), "second");
    EXPECT_EQ(Utf8Rename(In("a").c_str(), In("c").c_str()), 0);
    EXPECT_EQ(ReadFileBytes(dir / "c"), "first");
}

TEST_F(Utf8Files, CopyKeepsContentsAndTimesAndFailsCleanly) {
    WriteFileBytes(dir / "src", "contents");
    // Access and modification time are both set to a fixed moment in the past, so a copy stamped
    // with the current time would fail the check below.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, In("src").c_str(), old, 0), 0);
    WriteFileBytes(dir / "dst", "previous");

    // The last argument decides what happens to an existing target: true refuses the copy and
    // leaves the target alone, false replaces it.
    EXPECT_FALSE(Utf8CopyFile(In("src").c_str(), In("dst").c_str(), true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadFileBytes(dir / "dst"), "previous");

    ASSERT_TRUE(Utf8CopyFile(In("src").c_str(), In("dst").c_str(), false));
    EXPECT_EQ(ReadFileBytes(dir / "dst"), "contents");
    struct stat copied;
    ASSERT_EQ(stat(In("dst").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1000000000);

    // A copy that cannot open its source must not have emptied the target by then, so dst is read
    // again further down.
    EXPECT_FALSE(Utf8CopyFile(In("missing").c_str(), In("dst").c_str(), false));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(Utf8CopyFile(In("src").c_str(), In("nofolder/dst").c_str(), false));
    EXPECT_EQ(ReadFileBytes(dir / "dst"), "contents");
    // Listing the folder would reveal a temporary or partial file left behind by a failed copy.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"src", "dst"}));
}

TEST_F(Utf8Files, CreateFileKeepsShareModesAmongOpens) {
    const std::string name = In("shared.dat");
    // The handle is a plain file descriptor, used below with write and close. Share mode 0 shuts
    // out the other opens tried until it is closed.
    FileHandle writer = Utf8CreateFile(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    ASSERT_EQ(write(writer, "kept", 4), 4);

    // The writer is still open, yet the error names the existing file: for CREATE_NEW that
    // outranks the share conflict.
    EXPECT_EQ(Utf8CreateFile(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, INVALID_HANDLE_VALUE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // A refused replacement must not have cut the file first.
    EXPECT_EQ(Utf8CreateFile(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, INVALID_HANDLE_VALUE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The helper can read the file although the writer shares nothing, so the share mode does not
    // stop this read.
    EXPECT_EQ(ReadFileBytes(name), "kept");
    close(writer);

    FileHandle readerA =
        Utf8CreateFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE);
    FileHandle readerB =
        Utf8CreateFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE);
    EXPECT_NE(readerA, INVALID_HANDLE_VALUE);
    EXPECT_NE(readerB, INVALID_HANDLE_VALUE);
    // Both readers share reading and nothing else, so a writer is refused even though it shares
    // reading itself. Otherwise TRUNCATE_EXISTING would empty the file under them.
    EXPECT_EQ(Utf8CreateFile(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING, 0,
                             INVALID_HANDLE_VALUE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    close(readerA);
    close(readerB);

    // With both readers closed nothing holds the file any more, so the same kind of replacement
    // that was refused above now succeeds and empties it.
    FileHandle replaced =
        Utf8CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, INVALID_HANDLE_VALUE);
    ASSERT_NE(replaced, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFileBytes(name), "");
    close(replaced);
    // POSIX open accepts a folder for reading, so this refusal has to be made on purpose.
    EXPECT_EQ(
        Utf8CreateFile(folder.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Utf8Files, FOpenTakesWindowsModesAndRefusesFolders) {
    // The t for text mode and the ccs suffix used below come from the Windows runtime, and both
    // must be accepted here.
    FILE* out = Utf8FOpen(In("t.txt").c_str(), "wt");
    ASSERT_NE(out, nullptr);
    std::fputs("line\n", out);
    std::fclose(out);
    FILE* in = Utf8FOpen(In("T.txt").c_str(), "rb");  // names are case-sensitive here
    EXPECT_EQ(in, nullptr);
    in = Utf8FOpen(In("t.txt").c_str(), "rt, ccs=UTF-8");
    ASSERT_NE(in, nullptr);
    std::fclose(in);
    // On Linux fopen can open a folder for reading and fail only at the first read, so folders are
    // turned away at the open.
    EXPECT_EQ(Utf8FOpen(folder.c_str(), "rb"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Utf8Files, FolderOperations) {
    // The backslash must act as a separator. Taken literally, it would create a folder beside work
    // with the backslash in its name.
    const std::string sub = folder + "\\new";
    EXPECT_TRUE(Utf8CreateDirectory(sub.c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    EXPECT_FALSE(Utf8CreateDirectory(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(Utf8DeleteFile(sub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // The current folder belongs to the whole process, so it is remembered here and put back
    // before other tests run.
    fs::path before = fs::current_path();
    EXPECT_TRUE(Utf8SetCurrentDirectory(sub.c_str()));
    // The system reports the current folder with links resolved, so the expected path is resolved
    // as well.
    EXPECT_EQ(fs::current_path(), fs::canonical(dir / "new"));
    EXPECT_EQ(Utf8ChDir(before.c_str()), 0);
    EXPECT_EQ(Utf8ChDir(In("missing").c_str()), -1);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    WriteFileBytes(dir / "gone", "x");
    EXPECT_TRUE(Utf8DeleteFile(In("gone").c_str()));
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

}  // namespace
