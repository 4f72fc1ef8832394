/*
 * Checks reading and writing of INI files through functions that follow the Windows private
 * profile calls. A table of reads pins results, defaults and cut buffers; the write tests compare
 * whole files byte by byte, since everything not addressed must stay as it was. The batch tests
 * make the same edits singly and inside an IniWriteBatch, which holds them back until its
 * outermost commit while reads already see them. Other tests change files behind the functions'
 * back, let replacements fail, and write from several threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/AtomicFileWrite.h"
#include "platform/IniFile.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;
using mivra::test::WriteFileBytes;

using mivra::platform::GetPrivateProfileString;
using mivra::platform::GetPrivateProfileText;
using mivra::platform::IniWriteBatch;
using mivra::platform::WritePrivateProfileString;

// [General] and [general] count as one name, yet both are listed, and [Last] has no keys. The byte
// C4 is the capital of E4 in the ANSI code page, which the case-blind search must know.
const char* const kSample =
    "; leading comment\r\n"
    "[General]\r\n"
    "Name = Mivra \r\n"
    "Quoted = \"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatch=\"abc'\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Twelve=12abc\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    ";Hidden=1\r\n"
    "  Indented = yes\r\n"
    "Umlaut\xC4=upper\r\n"
    "[general]\r\n"
    "Late=ignored\r\n"
    "[Other]\r\n"
    "Long=0123456789012345678901234567890123456789\r\n"
    "[Last]\r\n";

// A null section asks for the list of sections, a null key for the list of keys in a section.
struct ReadCase {
    const char* what;
    const char* section;
    const char* key;
    const char* defaultValue;
    // The size given to the call; it must not exceed the 256 bytes of the test's buffer.
    uint32_t size;
    // Counts the characters without the last NUL. The section list has 8 + 8 + 6 + 5 = 27 with
    // each name's own NUL, and 28 bytes are compared. A cut list gives size - 2, as both closing
    // NULs must fit: 8 for a size of 10.
    uint32_t expectedResult;
    std::string expectedText;  // lists include their NULs
    bool missingFile = false;
};

// The results that GetPrivateProfileString gives for these calls.
const ReadCase kReadCases[] = {
    {"blanks around value trimmed", "General", "Name", "d", 64, 5, "Mivra"},
    {"section and key ignore case", "GENERAL", "name", "d", 64, 5, "Mivra"},
    {"blanks around arguments ignored", " General ", " Name ", "d", 64, 5, "Mivra"},
    {"double quotes stripped, inner blanks kept", "General", "Quoted", "d", 64, 10, "  spaced  "},
    {"single quotes stripped", "General", "Single", "d", 64, 1, "x"},
    {"mismatched quotes kept", "General", "Mismatch", "d", 64, 5, "\"abc'"},
    {"empty value is not the default", "General", "Empty", "d", 64, 0, ""},
    {"line without '=' gives the default", "General", "NoEquals", "dflt", 64, 4, "dflt"},
    {"number with trailing letters read as text", "General", "Twelve", "d", 64, 5, "12abc"},
    {"first of duplicate keys wins", "General", "DUP", "d", 64, 5, "first"},
    {"comment line is no key", "General", ";Hidden", "dflt", 64, 4, "dflt"},
    {"indented key found", "General", "Indented", "d", 64, 3, "yes"},
    {"ANSI letters ignore case", "General", "umlaut\xE4", "d", 64, 5, "upper"},
    {"only the first section of a name is searched", "general", "Late", "dflt", 64, 4, "dflt"},
    {"missing key gives default", "General", "Missing", "dflt", 64, 4, "dflt"},
    {"trailing blanks of default dropped", "General", "Missing", "abc   ", 64, 3, "abc"},
    {"null default is empty", "General", "Missing", nullptr, 64, 0, ""},
    {"missing section gives default", "Nowhere", "Name", "dflt", 64, 4, "dflt"},
    {"missing file gives default", "General", "Name", "dflt", 64, 4, "dflt", true},
    {"empty key gives nothing", "General", "", "dflt", 64, 0, ""},
    {"too long value cut to size - 1", "Other", "Long", "d", 11, 10, "0123456789"},
    {"value of exactly size chars cut", "Other", "Long", "d", 40, 39, "012345678901234567890123456789012345678"},
    {"value of size - 1 chars fits", "Other", "Long", "d", 41, 40, "0123456789012345678901234567890123456789"},
    {"default cut like a value", "General", "Missing", "abcdef", 4, 3, "abc"},
    {"section list in file order", nullptr, nullptr, "d", 64, 27, std::string("General\0general\0Other\0Last\0\0", 28)},
    {"key list skips comments", "General", nullptr, "d", 128, 75,
     std::string("Name\0Quoted\0Single\0Mismatch\0Empty\0NoEquals\0Twelve\0dup\0DUP\0Indented\0Umlaut\xC4\0\0", 76)},
    {"cut key list ends with two NULs", "General", nullptr, "d", 10, 8, std::string("Name\0Quo\0\0", 10)},
    {"key list of missing section empty", "Nowhere", nullptr, "d", 64, 0, std::string("\0", 1)},
    {"key list of empty section empty", "Last", nullptr, "d", 64, 0, std::string("\0", 1)},
};

TEST(IniFile, ReadsAsThePrivateProfileFunctions) {
    mivra::test::TestEnvironment env;
    auto path = env.root() / "sample.ini";
    WriteFileBytes(path, kSample);
    for (const ReadCase& c : kReadCases) {
        std::string file = c.missingFile ? (env.root() / "absent.ini").string() : path.string();
        char out[256];
        // Filled with a letter so that a missing closing NUL shows up instead of being hidden by a
        // zero already there.
        std::memset(out, 'X', sizeof out);
        uint32_t result = GetPrivateProfileString(c.section, c.key, c.defaultValue, out, c.size, file.c_str());
        EXPECT_EQ(result, c.expectedResult) << c.what;
        // A single value is compared with its closing NUL, so "Mivra" takes 6 bytes; the lists in
        // the table carry their NULs already.
        size_t compared = c.expectedText.size() + (c.key && c.section ? 1 : 0);
        std::string expected = c.expectedText + (c.key && c.section ? std::string(1, '\0') : "");
        EXPECT_EQ(std::string(out, compared), expected) << c.what;
    }
}

// With a size of 0 there is no room even for a NUL, so nothing may be written.
TEST(IniFile, ZeroSizeBufferIsLeftAlone) {
    mivra::test::TestEnvironment env;
    auto path = env.root() / "sample.ini";
    WriteFileBytes(path, kSample);
    char out[4] = "abc";
    EXPECT_EQ(GetPrivateProfileString("General", "Name", "d", out, 0, path.c_str()), 0u);
    EXPECT_STREQ(out, "abc");
}

// Section and key are found whatever their case, and the file keeps its own spelling: writing
// "size" changes the line "Size=1" to "Size=2". A new key goes behind the last key and before the
// tail comment. Deleting the only key of [Tools] leaves its heading.
TEST(IniFile, WritesKeepForeignKeysCommentsAndLayout) {
    mivra::test::TestEnvironment env;
    auto path = env.root() / "edit.ini";
    WriteFileBytes(path,
                   "; settings of another program\r\n"
                   "[Main]\r\n"
                   "Foreign = keep me ; not a comment\r\n"
                   "Size=1\r\n"
                   "; tail comment of Main\r\n"
                   "\r\n"
                   "[Tools]\r\n"
                   "T1=8\r\n");
    const char* file = path.c_str();
    EXPECT_TRUE(WritePrivateProfileString("main", "size", "2", file));
    EXPECT_TRUE(WritePrivateProfileString("Main", "Added", "x y", file));
    EXPECT_TRUE(WritePrivateProfileString("New", "K", "V", file));
    EXPECT_TRUE(WritePrivateProfileString("Tools", "T1", nullptr, file));
    EXPECT_EQ(ReadFileBytes(path),
              "; settings of another program\r\n"
              "[Main]\r\n"
              "Foreign = keep me ; not a comment\r\n"
              "Size=2\r\n"
              "Added=x y\r\n"
              "; tail comment of Main\r\n"
              "\r\n"
              "[Tools]\r\n"
              "[New]\r\n"
              "K=V\r\n");
    // A semicolon inside a value starts no comment.
    EXPECT_EQ(GetPrivateProfileText("Main", "Foreign", "", file), "keep me ; not a comment");
    // A null key deletes the whole section with its comments and blank lines. The first comment
    // stays, as it stands before any section.
    EXPECT_TRUE(WritePrivateProfileString("MAIN", nullptr, nullptr, file));
    EXPECT_EQ(ReadFileBytes(path), "; settings of another program\r\n[Tools]\r\n[New]\r\nK=V\r\n");
}

// Reads stop at the first section of a name, but deletion must take all of them, or the second
// copy would come to light afterwards. The bare line feeds of the file are kept.
TEST(IniFile, DeletingTheSectionRemovesEveryCopyOfIt) {
    mivra::test::TestEnvironment env;
    auto path = env.root() / "dup.ini";
    WriteFileBytes(path, "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n");
    EXPECT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), "[B]\ny=2\n");
}

TEST(IniFile, WriteCreatesMissingFileWithWindowsLineBreaks) {
    mivra::test::TestEnvironment env;
    auto path = env.root() / "fresh.ini";
    EXPECT_TRUE(WritePrivateProfileString("S", "K", "V", path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nK=V\r\n");
    // Deleting a key or section that does not exist counts as success and changes no byte.
    EXPECT_TRUE(WritePrivateProfileString("S", "Gone", nullptr, path.c_str()));
    EXPECT_TRUE(WritePrivateProfileString("T", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nK=V\r\n");
}

TEST(IniFile, RefusedWritesLeaveTheFileAsItWas) {
    mivra::test::TestEnvironment env;
    // A folder of its own, so that the listing at the end shows any stray temporary file.
    auto folder = env.root() / "guarded";
    std::filesystem::create_directory(folder);
    auto path = folder / "guard.ini";
    WriteFileBytes(path, "[S]\nK=V\n");
    // A line break in the value would add lines of its own to the file, here a whole new section.
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "a\r\n[Evil]\r\nX=1", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "K", "V", path.c_str()));
    // Makes the replacement break off after three bytes; the old contents must survive both on
    // disk and in what the next read returns.
    mivra::platform::FailReplacementAfterBytesForTesting(3);
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "changed", path.c_str()));
    EXPECT_EQ(GetPrivateProfileText("S", "K", "", path.c_str()), "V");
    // Replacing a file by renaming needs rights on the folder only, so the refusal has to come
    // from the file's own mode.
    chmod(path.c_str(), 0444);
    if (access(path.c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_FALSE(WritePrivateProfileString("S", "K", "W", path.c_str()));
    }
    EXPECT_EQ(ReadFileBytes(path), "[S]\nK=V\n");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "guard.ini") << "temporary file left behind";
}

// Nothing kept from an earlier read may hide a change made by others, nor outlive the file: once
// it is deleted, the default is returned.
TEST(IniFile, ChangesMadeOutsideAreSeen) {
    mivra::test::TestEnvironment env;
    auto path = env.root() / "outside.ini";
    WriteFileBytes(path, "[S]\nK=1\n");
    EXPECT_EQ(GetPrivateProfileText("S", "K", "", path.c_str()), "1");
    WriteFileBytes(path, "[S]\nK=2\n");  // same size, same inode
    EXPECT_EQ(GetPrivateProfileText("S", "K", "", path.c_str()), "2");
    std::filesystem::remove(path);
    EXPECT_EQ(GetPrivateProfileText("S", "K", "gone", path.c_str()), "gone");
}

// The copies of Dup and Gone are interleaved, so that edits must choose between the first section
// of a name and all of them.
const char* const kEditable =
    "; settings of another program\r\n"
    "[Main]\r\n"
    "Foreign = keep me ; not a comment\r\n"
    "Size=1\r\n"
    "; tail comment of Main\r\n"
    "\r\n"
    "[Tools]\r\n"
    "T1=8\r\n"
    "T2=9\r\n"
    "[Dup]\r\n"
    "x=1\r\n"
    "[Gone]\r\n"
    "g=1\r\n"
    "[dup]\r\n"
    "x=2\r\n"
    "[gone]\r\n"
    "h=2\r\n";

// A null value deletes the key, and a null key deletes the section.
struct Edit {
    const char* section;
    const char* key;
    const char* value;
};

// The order matters, since later edits build on earlier ones: K2 needs the section made for K, the
// second Size write finds its value already there, and Back makes Main anew after its deletion.
// The list also runs against a missing file, where some deletions find nothing and must still
// succeed.
const Edit kEdits[] = {
    {"Main", "Size", "2"},         // changed in place
    {"main", "Added", "x y"},      // behind the last key, before the comment
    {"New", "K", "V"},             // a new section at the end
    {"NEW", "K2", "V2"},           // into the section just made
    {"Tools", "T1", nullptr},      // a key deleted
    {"Main", "Size", "2"},         // the value it holds already
    {"Dup", "x", "9"},             // the first of two sections of a name
    {"Gone", nullptr, nullptr},    // both sections of a name deleted
    {"Absent", "k", nullptr},      // nothing to delete
    {"Absent", nullptr, nullptr},  // nothing to delete
    {"New", "K", "\" quoted \""},  // quotes kept in the file, stripped on reading
    {"Tools", "T3", "7"},          // a section in the middle grows
    {"Late", "A", "1"},
    {"Dup", "y", "new"},
    {"Main", nullptr, nullptr},  // a section with a comment deleted
    {"Main", "Back", "again"},
};

// What a reader can learn of the file: every section with its keys and values.
std::string Readable(const std::string& file) {
    const std::string sections = GetPrivateProfileText(nullptr, nullptr, nullptr, file.c_str());
    std::string all;
    // Steps from name to name: for "A", NUL, "B", NUL, NUL the positions are 0, 2 and 4, and the
    // empty name at 4 ends the loop.
    for (size_t at = 0; at < sections.size() && sections[at]; at = sections.find('\0', at) + 1) {
        std::string section = sections.c_str() + at;
        // Looked up by name, so the second of two like-named sections shows the keys of the first.
        // Differences in the second copy are only caught by the comparison of bytes.
        std::string keys = GetPrivateProfileText(section.c_str(), nullptr, nullptr, file.c_str());
        all += "|" + section + ":";
        for (size_t k = 0; k < keys.size() && keys[k]; k = keys.find('\0', k) + 1)
            all += std::string(keys.c_str() + k) + "=" +
                   GetPrivateProfileText(section.c_str(), keys.c_str() + k, "", file.c_str()) + ";";
    }
    return all;
}

// Both files get the same edits in step, so single writes serve as the model for the batch.
TEST(IniFile, BatchLeavesTheBytesOfSingleWritesAndReadsSeeItsWrites) {
    // The null start stands for a file that does not exist before the first edit.
    for (const char* start : {kEditable, static_cast<const char*>(nullptr)}) {
        mivra::test::TestEnvironment env;
        const std::string single = (env.root() / "single.ini").string();
        const std::string batched = (env.root() / "batched.ini").string();
        if (start) {
            WriteFileBytes(single, start);
            WriteFileBytes(batched, start);
        }
        {
            IniWriteBatch batch(batched.c_str());
            for (const Edit& e : kEdits) {
                EXPECT_TRUE(WritePrivateProfileString(e.section, e.key, e.value, single.c_str()));
                EXPECT_TRUE(WritePrivateProfileString(e.section, e.key, e.value, batched.c_str()));
                // The batched file is still unchanged on disk here, so its reads must be answered
                // from the edits held back.
                EXPECT_EQ(Readable(batched), Readable(single)) << e.section << " " << (e.key ? e.key : "");
            }
            {
                // This inner batch on the same file ends without a commit call. Its end must hand
                // its edit on to the outer batch and not write the file.
                IniWriteBatch inner(batched.c_str());
                EXPECT_TRUE(WritePrivateProfileString("Inner", "k", "v", single.c_str()));
                EXPECT_TRUE(WritePrivateProfileString("Inner", "k", "v", batched.c_str()));
            }
            // A file that was missing at the start must not appear before the outer commit.
            EXPECT_EQ(std::filesystem::exists(batched), start != nullptr);
            if (start) {
                EXPECT_EQ(ReadFileBytes(batched), start) << "written before the outer commit";
            }
            EXPECT_TRUE(batch.Commit());
        }
        EXPECT_EQ(ReadFileBytes(batched), ReadFileBytes(single));
        EXPECT_EQ(Readable(batched), Readable(single));
        // The quotes around the value are in the file, and reading strips them but keeps the
        // blanks inside.
        EXPECT_EQ(GetPrivateProfileText("New", "K", "", batched.c_str()), " quoted ");
    }
}

// Writes inside a batch report success before anything reaches the disk, so only the result of
// Commit tells whether they were kept.
TEST(IniFile, FailedBatchKeepsTheOldFileAndSaysSo) {
    mivra::test::TestEnvironment env;
    auto folder = env.root() / "kept";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "kept.ini").string();
    WriteFileBytes(path, "[S]\r\nK=old\r\n");
    {
        IniWriteBatch batch(path.c_str());
        EXPECT_TRUE(WritePrivateProfileString("S", "K", "new", path.c_str()));
        EXPECT_TRUE(WritePrivateProfileString("T", "L", "added", path.c_str()));
        mivra::platform::FailReplacementAfterBytesForTesting(5);
        // Cleared so that ENOSPC can only come from the commit.
        errno = 0;
        EXPECT_FALSE(batch.Commit());
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_FALSE(batch.Commit()) << "a second commit repeats the answer";
    }
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nK=old\r\n");
    // After the failure the edits held back must be dropped, or reads would go on showing values
    // that the file does not have.
    EXPECT_EQ(GetPrivateProfileText("S", "K", "", path.c_str()), "old");
    EXPECT_EQ(GetPrivateProfileText("T", "L", "(none)", path.c_str()), "(none)");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "kept.ini") << "temporary file left behind";

    // The folder is gone by the time of the commit.
    auto lost = env.root() / "lost";
    std::filesystem::create_directory(lost);
    const std::string lostFile = (lost / "lost.ini").string();
    {
        IniWriteBatch batch(lostFile.c_str());
        EXPECT_TRUE(WritePrivateProfileString("S", "K", "V", lostFile.c_str()));
        // Removed after the write was accepted, so the error can show only at the commit.
        std::filesystem::remove_all(lost);
        EXPECT_FALSE(batch.Commit());
        EXPECT_EQ(errno, ENOENT);
    }
    EXPECT_EQ(GetPrivateProfileText("S", "K", "(none)", lostFile.c_str()), "(none)");
}

// After a write of its own the code knows what the file should hold; these steps check that it
// still does not trust that knowledge over the disk.
TEST(IniFile, ChangesRightAfterOurOwnWriteAreSeen) {
    mivra::test::TestEnvironment env;
    auto path = env.root() / "own.ini";
    const char* file = path.c_str();
    auto read = [&] { return GetPrivateProfileText("S", "K", "(none)", file); };
    EXPECT_TRUE(WritePrivateProfileString("S", "K", "1", file));
    EXPECT_EQ(read(), "1");
    WriteFileBytes(path, "[S]\r\nK=2\r\n");  // same size and file, within the same clock tick
    EXPECT_EQ(read(), "2");
    {
        // No commit is called here: the end of the scope writes the file.
        IniWriteBatch batch(file);
        EXPECT_TRUE(WritePrivateProfileString("S", "K", "3", file));
    }
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nK=3\r\n");
    EXPECT_EQ(read(), "3");
    auto other = env.root() / "other.ini";
    WriteFileBytes(other, "[S]\r\nK=4\r\n");
    // The rename puts another file under the same name, with the size unchanged at 10 bytes.
    std::filesystem::rename(other, path);  // replaced by a file of the same size
    EXPECT_EQ(read(), "4");
    EXPECT_TRUE(WritePrivateProfileString("S", "K", "5", file));
    // Removed straight after a successful write, so the value "5" just written must not be
    // returned.
    std::filesystem::remove(path);
    EXPECT_EQ(read(), "(none)");
}

TEST(IniFile, FileNameCaseIsIgnoredWhenTheExactNameIsMissing) {
    mivra::test::TestEnvironment env;
    WriteFileBytes(env.root() / "mivra.ini", "[S]\nK=lower\n");
    auto asked = (env.root() / "Mivra.INI").string();
    EXPECT_EQ(GetPrivateProfileText("S", "K", "", asked.c_str()), "lower");
    // The write must go to the file that the read found. Creating "Mivra.INI" beside it would
    // leave two files, and the exact name would then hide the older one.
    EXPECT_TRUE(WritePrivateProfileString("S", "K", "written", asked.c_str()));
    EXPECT_EQ(ReadFileBytes(env.root() / "mivra.ini"), "[S]\nK=written\n");
    EXPECT_FALSE(std::filesystem::exists(env.root() / "Mivra.INI"));
}

// Each write changes one key but replaces the whole file, so two threads that start from the same
// contents would lose one key unless writes are kept apart.
TEST(IniFile, ConcurrentWritersLoseNoKey) {
    mivra::test::TestEnvironment env;
    auto path = (env.root() / "threads.ini").string();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Thread and counter make each key different, so no write can cover up the loss of
                // another.
                std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
                WritePrivateProfileString("S", key.c_str(), "v", path.c_str());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::string keys = GetPrivateProfileText("S", nullptr, nullptr, path.c_str());
    // 4 threads with 25 keys give 100 names with one NUL each, and one more NUL closes the list.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), '\0'), 101);
}

}  // namespace
