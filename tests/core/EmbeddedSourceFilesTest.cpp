/*
 * Checks that source files embedded in a project come back byte for byte, and that stored names or
 * damaged records cannot put a file where it does not belong. EmbedSourceFile appends a file to a
 * project's records and notes it in a list; ExtractEmbeddedFile takes one nested record, writes
 * the file below a folder and notes that in a list too. The round-trip test goes through both,
 * while the other extraction tests build their nested records by hand. The folder text is shared
 * state: extraction may replace it, and later calls then write to the new place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/EmbeddedFileEntry.h"
#include "app/core/EmbeddedSourceFiles.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::WriteFileInFolders;

using mivra::test::ReadFileBytes;

namespace fs = std::filesystem;

// Copies the list out by index and checks on the way that keys run from 1 without gaps, so index 0
// has key 1. The list must have been made with sizeof(EmbeddedFileEntry) as its element size,
// because GetAt fills one whole entry.
std::vector<EmbeddedFileEntry> Entries(Tarray& list) {
    std::vector<EmbeddedFileEntry> entries(list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.KeyAt(i), uint64_t(i) + 1);
        list.GetAt(i, &entries[i]);
    }
    return entries;
}

// Walks a project's top-level records and extracts every embedded file, as
// the project reader does.  The number of files extracted.
int ExtractAll(CNCProjectClass& project, char* folder, Tarray& list) {
    int extracted = 0;
    // An id of 0 ends the walk. Next sits in the loop header so that the continue statements below
    // still move on; otherwise a skipped record would be peeked at forever.
    for (uint32_t id; (id = project.PeekId()) != 0; project.Next()) {
        project.FindRecord(id);  // every record is passed, whatever its kind
        if (id != kEmbeddedFileRecord) continue;
        // GetBlob fills the buffer and size of this object directly, so the blob can be read as a
        // record stream of its own. A new object for each record keeps one attachment's bytes
        // apart from the next.
        CNCProjectClass nested;
        if (!project.GetBlob(id, &nested.buffer, &nested.used)) continue;
        // The 0 goes with the omitted output path. 1040 is the size of the caller's folder array,
        // which must be writable and that large because extraction may store a longer path in it.
        if (ExtractEmbeddedFile(nested, folder, list, 0, 1040)) ++extracted;
    }
    return extracted;
}

// The environment must stay the first member, since the two paths are initialised from its root.
// Only the load folder is created here; a test that needs the sources folder makes it itself.
struct SourceFolders {
    mivra::test::TestEnvironment env;
    fs::path sources = env.root() / "sources";
    fs::path load = env.root() / "load";
    SourceFolders() { fs::create_directories(load); }
};

TEST(EmbeddedSourceFiles, FilesComeBackByteIdenticalAndListed) {
    SourceFolders f;
    const fs::path gerber = f.sources / "top_copper.gbr";
    const fs::path table = f.sources / "tools" / "RuboutToolTable.tbl";
    // Creating the tools folder also creates the sources folder above it, which the first copy
    // below needs.
    fs::create_directories(table.parent_path());
    fs::copy_file(mivra::test::TestDataPath("project/top_copper.gbr"), gerber);
    fs::copy_file(mivra::test::TestDataPath("project/RuboutToolTable.tbl"), table);

    CNCProjectClass project;
    Tarray saved(sizeof(EmbeddedFileEntry), 1, 10);
    project.AddInt(0x10000001, 3);  // other records around the attachments
    ASSERT_TRUE(EmbedSourceFile(project, gerber.c_str(), saved));
    ASSERT_TRUE(EmbedSourceFile(project, table.c_str(), saved));
    // The file is already in the saved list, so a second attempt is refused and the count below
    // stays at 2.
    EXPECT_FALSE(EmbedSourceFile(project, gerber.c_str(), saved)) << "each file once per save";
    project.AddInt(0x10000002, 4);
    ASSERT_EQ(saved.Count(), 2);
    EXPECT_STREQ(Entries(saved)[0].localPath, gerber.c_str());

    CNCProjectClass loaded;  // adopts the saved bytes as a file read would
    // One byte more than the used size is allocated and copied, so the byte just behind the
    // counted data comes along. The separate block keeps the two project objects from sharing a
    // buffer.
    loaded.buffer = static_cast<char*>(TrackedAlloc(project.used + 1));
    std::memcpy(loaded.buffer, project.buffer, project.used + 1);
    loaded.used = project.used;
    char folder[1040];
    std::strcpy(folder, f.load.c_str());
    Tarray list(sizeof(EmbeddedFileEntry), 1, 10);
    // Four records were written, but only the two attachments count; the integer records before
    // and after them are passed over.
    ASSERT_EQ(ExtractAll(loaded, folder, list), 2);

    const auto entries = Entries(list);
    ASSERT_EQ(entries.size(), 2u);
    // After loading, sourcePath still names the file that was embedded, while localPath names the
    // extracted copy. The tools folder of the second file is dropped, so both land directly in the
    // load folder.
    EXPECT_STREQ(entries[0].sourcePath, gerber.c_str());
    EXPECT_EQ(fs::path(entries[0].localPath), f.load / "top_copper.gbr");
    EXPECT_EQ(fs::path(entries[1].localPath), f.load / "RuboutToolTable.tbl");
    EXPECT_EQ(ReadFileBytes(entries[0].localPath), ReadFileBytes(mivra::test::TestDataPath("project/top_copper.gbr")));
    EXPECT_EQ(ReadFileBytes(entries[1].localPath),
              ReadFileBytes(mivra::test::TestDataPath("project/RuboutToolTable.tbl")));
}

TEST(EmbeddedSourceFiles, UnreadableOrEmptyFilesAreNotEmbedded) {
    SourceFolders f;
    WriteFileInFolders(f.sources / "empty.gbr", "");
    CNCProjectClass project;
    Tarray list(sizeof(EmbeddedFileEntry), 1, 10);
    EXPECT_FALSE(EmbedSourceFile(project, (f.sources / "empty.gbr").c_str(), list));
    EXPECT_FALSE(EmbedSourceFile(project, (f.sources / "missing.gbr").c_str(), list));
    EXPECT_FALSE(EmbedSourceFile(project, "", list));
    // A refused file must leave no half-written record behind, so the project has to be as empty
    // as before the three attempts.
    EXPECT_EQ(project.used, 0);
    EXPECT_EQ(list.Count(), 0);
}

// Builds an attachment record without a file on disk, which lets the tests store paths that
// EmbedSourceFile would not produce here. The caller owns the returned object.
CNCProjectClass* NestedRecord(const std::string& storedPath, const std::string& contents) {
    auto* nested = new CNCProjectClass;
    // An empty path is stored as a blob of one byte, the terminator alone, so that the path record
    // is present but empty rather than absent.
    if (storedPath.empty())
        nested->AddBlob(kEmbeddedSourcePathId | CNCProjectClass::kUtf8PathBit, "", 1);
    else
        nested->AddString(kEmbeddedSourcePathId, storedPath.c_str());
    nested->AddCompressed(kEmbeddedContentsId, contents.data(), int(contents.size()));
    return nested;
}

TEST(EmbeddedSourceFiles, SameNameGoesIntoOneNewSubfolderForTheRestOfTheLoad) {
    SourceFolders f;
    char folder[1040];
    std::strcpy(folder, f.load.c_str());
    Tarray list(sizeof(EmbeddedFileEntry), 1, 10);
    const char* stored[] = {"C:\\boards\\a\\top.gbr", "/home/me/b/top.gbr", "C:\\boards\\a\\bottom.gbr"};
    // The first top.gbr goes into the load folder. The second finds that name taken, so a new
    // subfolder is made and its path replaces the folder text. bottom.gbr clashes with nothing,
    // yet follows into the subfolder because the folder text now points there.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<CNCProjectClass> nested(NestedRecord(stored[i], "file " + std::to_string(i)));
        char out[1040];
        ASSERT_TRUE(ExtractEmbeddedFile(*nested, folder, list, sizeof out, sizeof folder, out)) << i;
        EXPECT_STREQ(out, Entries(list)[i].localPath);
    }
    const auto entries = Entries(list);
    const fs::path sub = fs::path(entries[1].localPath).parent_path();
    EXPECT_EQ(fs::path(entries[0].localPath), f.load / "top.gbr");
    EXPECT_EQ(sub.parent_path(), f.load);
    EXPECT_EQ(sub.filename().string()[0], '~');
    EXPECT_EQ(fs::path(entries[2].localPath), sub / "bottom.gbr");
    EXPECT_EQ(fs::path(folder), sub);
    EXPECT_EQ(ReadFileBytes(entries[0].localPath), "file 0");
    EXPECT_EQ(ReadFileBytes(entries[1].localPath), "file 1");
    EXPECT_STREQ(entries[1].sourcePath, "/home/me/b/top.gbr");
}

TEST(EmbeddedSourceFiles, StoredNamesCannotLeaveTheFolder) {
    struct Case {
        std::string stored;
        const char* extractedAs;  // null: refused
    };
    // What counts is the part after the last slash or backslash, less a drive prefix: "C:top.gbr"
    // gives top.gbr. If that part is empty, "." or "..", the record is refused.
    const Case cases[] = {
        {"..", nullptr},
        {".", nullptr},
        {"", nullptr},
        {"boards/..", nullptr},
        {"C:\\boards\\..", nullptr},
        {"C:\\boards\\", nullptr},
        {"/", nullptr},
        {"..\\..\\evil.gbr", "evil.gbr"},
        {"../../evil2.gbr", "evil2.gbr"},
        {"/etc/cron.d/job", "job"},
        {"C:top.gbr", "top.gbr"},
        {"..\\../mixed.gbr", "mixed.gbr"},
    };
    for (const Case& c : cases) {
        // Each case gets its own environment, so the scan below sees only the files that this case
        // wrote.
        SourceFolders f;
        // Two levels below the root, so that a path such as "../../evil2.gbr", if it were
        // followed, would end up in the root itself, where the scan still finds it.
        const fs::path load = f.load / "deep";
        fs::create_directories(load);
        char folder[1040];
        std::strcpy(folder, load.c_str());
        Tarray list(sizeof(EmbeddedFileEntry), 1, 10);
        std::unique_ptr<CNCProjectClass> nested(NestedRecord(c.stored, "payload"));
        const bool ok = ExtractEmbeddedFile(*nested, folder, list, 0, sizeof folder);
        EXPECT_EQ(ok, c.extractedAs != nullptr) << c.stored;
        std::vector<fs::path> written;
        for (const auto& e : fs::recursive_directory_iterator(f.env.root()))
            if (e.is_regular_file()) written.push_back(e.path());
        if (c.extractedAs) {
            // Must stop the test on failure, since the next line reads the first element.
            ASSERT_EQ(written.size(), 1u) << c.stored;
            EXPECT_EQ(written[0], load / c.extractedAs);
        } else {
            EXPECT_TRUE(written.empty()) << c.stored;
            EXPECT_EQ(list.Count(), 0);
        }
    }
}

TEST(EmbeddedSourceFiles, LinkAtTheTargetIsNeverWrittenThrough) {
    SourceFolders f;
    const fs::path outside = f.env.root() / "outside.txt";
    WriteFileInFolders(outside, "keep me");
    // The link takes the name the attachment wants. Opening that path for writing would follow the
    // link and overwrite the outside file, so the name has to be treated as taken and the file put
    // elsewhere.
    fs::create_symlink(outside, f.load / "top.gbr");
    char folder[1040];
    std::strcpy(folder, f.load.c_str());
    Tarray list(sizeof(EmbeddedFileEntry), 1, 10);
    std::unique_ptr<CNCProjectClass> nested(NestedRecord("top.gbr", "new contents"));
    ASSERT_TRUE(ExtractEmbeddedFile(*nested, folder, list, 0, sizeof folder));
    EXPECT_EQ(ReadFileBytes(outside), "keep me");
    EXPECT_NE(fs::path(Entries(list)[0].localPath).parent_path(), f.load);
}

TEST(EmbeddedSourceFiles, IncompleteRecordsAreRefused) {
    SourceFolders f;
    char folder[1040];
    std::strcpy(folder, f.load.c_str());
    Tarray list(sizeof(EmbeddedFileEntry), 1, 10);
    CNCProjectClass noContents;
    noContents.AddString(kEmbeddedSourcePathId, "top.gbr");
    CNCProjectClass noPath;
    noPath.AddCompressed(kEmbeddedContentsId, "x", 1);
    CNCProjectClass badContents;
    badContents.AddString(kEmbeddedSourcePathId, "top.gbr");
    // The 19 bytes are stored raw under the contents id, where the other records hold the output
    // of AddCompressed, so unpacking them has to fail.
    badContents.AddBlob(kEmbeddedContentsId, "0123456789abcdefXYZ", 19);
    for (CNCProjectClass* nested : {&noContents, &noPath, &badContents})
        EXPECT_FALSE(ExtractEmbeddedFile(*nested, folder, list, 0, sizeof folder));
    // A subfolder path that would not fit the caller's folder buffer.
    WriteFileInFolders(f.load / "top.gbr", "taken");
    // With top.gbr already taken, extraction needs a subfolder. The size given below leaves room
    // for two characters and the terminator after the folder path, which a separator and "~" would
    // already use up.
    std::unique_ptr<CNCProjectClass> nested(NestedRecord("top.gbr", "x"));
    EXPECT_FALSE(ExtractEmbeddedFile(*nested, folder, list, 0, int(std::strlen(folder)) + 3));
    // A refusal must leave the folder text as it was, or later attachments of the same load would
    // go to a folder that was never made.
    EXPECT_STREQ(folder, f.load.c_str());
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
