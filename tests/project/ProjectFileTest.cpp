/*
 * Exercises the writing, checking, loading and applying of project files on small jobs in a
 * temporary folder. The path is the same in much of it: a job is built in the global object table,
 * written to disk, the table emptied, and the bytes loaded back whole, altered or cut, after which
 * the load's kind, code and problem text are compared. The table, the registered groups and the
 * last load result are shared state, so a test empties the table before it loads into what should
 * be an empty job. The altered files rest on the record layout: a 4-byte id, a 4-byte length that
 * counts these 8 bytes too, then the payload.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/core/CNCProjectClass.h"
#include "app/core/FileHandles.h"
#include "app/core/TrackedHeap.h"
#include "app/objects/ObjectRecords.h"
#include "app/project/ProjectFile.h"
#include "platform/AtomicFileWrite.h"
#include "tests/mvtool/RunMvtool.h"
#include "tests/project/ProjectFixture.h"
#include "tests/support/ProjectRecords.h"

using namespace project_test;

namespace {

// A file that cannot be opened gives an empty string, not an error, so a comparison with expected
// bytes fails where the file is missing.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The seven settings records that close every project file.
void AddSettingsRecords(CNCProjectClass& file) {
    // An int record takes 12 bytes: id, length and a 4-byte value. The cases below that cut 12
    // bytes off the end depend on this, as they take away exactly one closing record.
    for (uint32_t id : {0x10000024u, 0x10000030u, 0x10000031u, 0x10000035u, 0x10000032u, 0x10000036u, 0x10000037u})
        file.AddInt(id, 1);
}

// A file of a header (with the given extra header records), the given
// trailing records and the settings records, as files were written before
// the checksum record.
struct FileBuilder {
    // Both hold bare records. Save wraps those of header in one header record, while those of tail
    // go into the file as they stand, between the header and the settings.
    CNCProjectClass header, tail;
    std::string Save(const std::string& path) {
        CNCProjectClass file;
        // A test that only cares about the tail still gets a header with a description, without
        // which the load would stop at code 8. Once a test adds a header record of its own,
        // nothing is filled in, which is how the "no description" case comes about.
        if (!header.buffer) header.AddString(0x20000005, "test project");
        file.AddBlob(kProjectHeaderRecord, header.buffer, header.used);
        std::string bytes(file.buffer, static_cast<size_t>(file.used));
        if (tail.buffer) bytes.append(tail.buffer, static_cast<size_t>(tail.used));
        CNCProjectClass settings;
        AddSettingsRecords(settings);
        bytes.append(settings.buffer, static_cast<size_t>(settings.used));
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before the caller gets its path to load.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

using mivra::test::JoinProjectRecords;
using mivra::test::ProjectRecord;
using mivra::test::SplitProjectRecords;
using mivra::test::WithoutProjectChecksum;

// Replaces what an earlier case left under the same name; the stream is closed before the return,
// so the path can be loaded at once.
std::string SaveBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// The check of a file's bytes, as a load would make it.
ProjectLoad CheckedBytes(const std::string& file) {
    // The check runs on memory alone, so thousands of altered files can be tried without touching
    // the disk or the object table. The extra zero byte behind the data is not counted in used,
    // which keeps the length under check exactly that of the file.
    CNCProjectClass container;
    container.buffer = static_cast<char*>(TrackedAlloc(static_cast<int>(file.size()) + 1));
    std::memcpy(container.buffer, file.data(), file.size());
    container.buffer[file.size()] = 0;
    container.used = static_cast<int>(file.size());
    return CheckProjectRecords(container);
}

// Builds on the project fixture, whose env.root() is the folder the test files go into. WrittenJob
// gives the altering tests a good file to start from and leaves the table empty, so objects found
// after a later load can only come from that load.
class ProjectFileTest : public ProjectTest {
protected:
    std::string Path(const char* name) { return (env.root() / name).string(); }
    // The bytes of the small job as written, the table left empty.
    std::string WrittenJob() {
        // The write is checked with EXPECT because gtest's ASSERT macros return without a value
        // and cannot be used in a function that returns a string.
        MakeJob();
        const std::string path = Path("good.MVJ");
        EXPECT_EQ(WriteProjectFile(path, false, ProjectSettings{}, nullptr), ProjectWriteResult::Written);
        FreeObjectTable();
        ClearObjectTable();
        return ReadBytes(path);
    }
};

// Saves a job with settings that differ from the defaults, then takes the same load through both
// ways of applying it, opening and importing, and at last lets the command-line tool read the
// file.
TEST_F(ProjectFileTest, AJobRoundTripsWithItsSettings) {
    MakeJob();
    ProjectSettings settings;
    settings.insulationToolMil = 7.5;
    // The fraction is there to be lost: the resolution comes back as 1200, so it does not survive
    // a save as a fractional number.
    settings.resolutionDpi = 1200.7;
    settings.breakoutTabInch = 0.031;
    settings.finalCutFeedEnabled = true;
    settings.finalCutFeedRate = 12.5;
    settings.forcedInsulation = true;
    settings.ruboutTools = {MakeRuboutToolRecord(0.032), MakeRuboutToolRecord(0.0625)};
    settings.ruboutType = 2;
    settings.limitRuboutToMechanical = false;
    settings.cuttingDirection = 2;
    settings.machineProfile = "Shop.mpf";
    // The profile has to be on disk before the save, since its contents travel inside the project
    // file. It is deleted before the settings are applied, so finding it again proves that it came
    // out of the project.
    std::ofstream(env.root() / "program" / "Shop.mpf") << "[Global]\nRapidHeight=100\n";
    const std::string path = Path("job.MVJ");
    ASSERT_EQ(WriteProjectFile(path, false, settings, nullptr), ProjectWriteResult::Written);
    // These values are copied out now because the items they belong to are freed with the table.
    const double x0 = ObjectTable[0]->x, y1 = ObjectTable[1]->y, angle2 = ObjectTable[2]->angle;
    FreeObjectTable();
    ClearObjectTable();

    const ProjectLoad load = ReadProjectRecords(path, false, ProjectSettings{}, nullptr);
    ASSERT_TRUE(load.succeeded);
    EXPECT_EQ(load.kind, kLoadNone);
    // Two items, although the table holds three objects: the third is a member of the group and
    // arrives with the group's record. The tool's "items 3" below counts it as well.
    EXPECT_EQ(load.items, 2);
    EXPECT_EQ(load.groups, 1);
    EXPECT_EQ(load.embedded, 1);  // one distinct source file
    EXPECT_NE(load.header.description.find("(project ver.1)"), std::string::npos);
    ASSERT_EQ(ObjectCount, 3);
    EXPECT_EQ(ObjectTable[0]->Layer(), ObjectTable[1]->Layer());
    // Positions are in thousandths of an inch, so the tolerance of 1 allows 0.001 inch.
    EXPECT_NEAR(ObjectTable[0]->x, x0, 1);
    EXPECT_NEAR(ObjectTable[1]->y, y1, 1);
    EXPECT_DOUBLE_EQ(ObjectTable[2]->angle, angle2);
    EXPECT_NE(FindGroupOf(ObjectTable[2]), nullptr);
    // The sources come from the extracted copies.
    EXPECT_EQ(ObjectTable[0]->Layer()->SourceName.rfind(load.workFolder, 0), 0u);

    ProjectSettings opened;
    const std::string dataFolder = (env.root() / "program").string();
    // With the profile still there, applying the settings would keep the existing file, and the
    // comparison of its bytes below would prove nothing.
    std::filesystem::remove(env.root() / "program" / "Shop.mpf");
    const AppliedProjectSettings applied = ApplyProjectSettings(opened, load, false, dataFolder);
    EXPECT_EQ(opened.insulationToolMil, 7.5);
    EXPECT_EQ(opened.resolutionDpi, 1200);
    EXPECT_EQ(opened.breakoutTabInch, 0.031);
    EXPECT_TRUE(opened.finalCutFeedEnabled);
    EXPECT_EQ(opened.finalCutFeedRate, 12.5);
    ASSERT_EQ(opened.ruboutTools.size(), 2u);
    EXPECT_EQ(RuboutToolDiameter(opened.ruboutTools[1]), 0.0625);
    EXPECT_EQ(opened.ruboutType, 2);
    EXPECT_FALSE(opened.limitRuboutToMechanical);
    EXPECT_EQ(opened.cuttingDirection, 2);
    EXPECT_TRUE(applied.forcedInsulation);
    ASSERT_TRUE(applied.switchProfile);
    EXPECT_EQ(applied.profile, "Shop.mpf");
    EXPECT_EQ(ReadBytes(dataFolder + "/Shop.mpf"), "[Global]\nRapidHeight=100\n");

    // Import keeps the job's tools, flags and profile; drilling and the
    // cutting direction are taken all the same.
    ProjectSettings merged;
    // A profile name of its own shows that the import leaves the job's choice alone, where an
    // opening would have switched to "Shop.mpf".
    merged.machineProfile = "Other.mpf";
    const AppliedProjectSettings imported = ApplyProjectSettings(merged, load, true, dataFolder);
    EXPECT_FALSE(imported.switchProfile);
    EXPECT_EQ(merged.insulationToolMil, ProjectSettings{}.insulationToolMil);
    EXPECT_TRUE(merged.ruboutTools.empty());
    EXPECT_TRUE(merged.limitRuboutToMechanical);
    EXPECT_EQ(merged.cuttingDirection, 2);
    EXPECT_EQ(merged.machineProfile, "Other.mpf");
    EXPECT_TRUE(merged.finalCutFeedEnabled);

    const auto result = mivra::test::RunMvtool("project-info " + path);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("description Mivra VRKE Pro v"), std::string::npos) << result.output;
    for (const char* line : {"version 1\n", "items 3\n", "groups 1\n", "embedded 1\n", "rubout-tools 2\n"})
        EXPECT_NE(result.output.find(line), std::string::npos) << line << result.output;
}

// Whatever record a changed byte falls in (an id, a length, a nested
// record, a compressed block), a file that ends in its checksum is named
// as changed, not as damaged in the way the change happens to look.
TEST_F(ProjectFileTest, EveryChangedByteBeforeTheChecksumIsNamedAsAChange) {
    const std::string bytes = WrittenJob();
    // The checksum is the last record and 12 bytes long. The loop stops in front of it; the next
    // test covers its own bytes.
    const int64_t checksumAt = static_cast<int64_t>(bytes.size()) - 12;
    ASSERT_GT(checksumAt, 0);
    const auto check = CheckedBytes;
    // The unchanged bytes must pass first; otherwise a refusal below could have another cause than
    // the changed byte.
    ASSERT_EQ(check(bytes).kind, kLoadNone);
    int wrong = 0;
    for (int64_t at = 0; at < checksumAt; ++at) {
        // XOR with a mask that is not zero is certain to change the byte. The masks turn the
        // lowest bit, a middle one, the highest, and all eight.
        for (const unsigned char flip : {0x01, 0x10, 0x80, 0xFF}) {
            std::string changed = bytes;
            changed[static_cast<size_t>(at)] = static_cast<char>(changed[static_cast<size_t>(at)] ^ flip);
            const ProjectLoad load = check(changed);
            if (load.kind != kLoadDamaged || load.code != kChecksumMismatch) {
                // Only the first five misses are printed, as one broken rule could fail at
                // thousands of bytes. The count goes on, and the check after the loop reports the
                // total.
                if (++wrong <= 5)
                    ADD_FAILURE() << "byte " << at << " ^ " << int(flip) << ": kind " << load.kind << " code "
                                  << load.code << " " << load.problem;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << checksumAt << " bytes";
}

// The same for the checksum record's own bytes and for bytes added behind
// it: what a change is named does not depend on where it lies.  A file cut
// short is never named as changed.
TEST_F(ProjectFileTest, AChangedChecksumRecordOrAddedBytesAreNamedAsAChangeAndACutIsNot) {
    const std::string bytes = WrittenJob();
    const size_t checksumAt = bytes.size() - 12;
    // The additions differ in what they look like: one zero byte, seven bytes that are too short
    // for a record's id and length, a second checksum record, the last settings record with the
    // checksum again, and plain text. With the third and fourth the file still ends in a
    // well-formed checksum record, so its presence at the end is not enough.
    const std::vector<std::string> tails = {std::string(1, '\0'), std::string(7, '\xFF'), bytes.substr(checksumAt),
                                            bytes.substr(checksumAt - 12), std::string(40, 'x')};
    struct Variant {
        std::string what, file;
    };
    std::vector<Variant> variants;
    // Twelve bytes with four masks give 48 variants; with the five tails below, 53 files are
    // checked.
    for (size_t at = checksumAt; at < bytes.size(); ++at)
        for (const unsigned char flip : {0x01, 0x10, 0x80, 0xFF}) {
            std::string changed = bytes;
            changed[at] = static_cast<char>(changed[at] ^ flip);
            variants.push_back({"byte " + std::to_string(at) + " ^ " + std::to_string(flip), changed});
        }
    for (const std::string& tail : tails) variants.push_back({"added " + std::to_string(tail.size()), bytes + tail});
    for (const Variant& variant : variants) {
        const ProjectLoad load = CheckedBytes(variant.file);
        EXPECT_EQ(load.kind, kLoadDamaged) << variant.what;
        EXPECT_EQ(load.code, kChecksumMismatch) << variant.what << ": " << load.problem;
        EXPECT_NE(load.problem.find("checksum record"), std::string::npos) << variant.what << ": " << load.problem;
    }
    // Runs from the empty file to the one short of its last byte. Among them is the cut right in
    // front of the checksum record, which leaves whole records only and must still be told apart
    // from a changed file.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const ProjectLoad load = CheckedBytes(bytes.substr(0, cut));
        EXPECT_EQ(load.kind, kLoadDamaged) << "cut at " << cut;
        EXPECT_NE(load.code, kChecksumMismatch) << "cut at " << cut << ": " << load.problem;
    }
}

TEST_F(ProjectFileTest, EmptyJobsAndSelectedOnlyWrites) {
    const std::string path = Path("empty.MVJ");
    // Empty is a result, not a refusal to write: the file is made all the same, with a header and
    // settings that can be read back.
    EXPECT_EQ(WriteProjectFile(path, false, ProjectSettings{}, nullptr), ProjectWriteResult::Empty);
    ASSERT_TRUE(std::filesystem::exists(path));
    const ProjectLoad load = ReadProjectRecords(path, false, ProjectSettings{}, nullptr);
    EXPECT_FALSE(load.succeeded);  // settings only: a failure without a message
    EXPECT_EQ(load.kind, kLoadNone);
    EXPECT_TRUE(load.headerRead);
    EXPECT_EQ(ProjectLoadMessage(load.kind, load.code, path, load.problem), "");

    MakeJob();
    // The job has objects now, but with the selected-only argument set and nothing selected there
    // is again nothing to save. Selecting one item is enough to turn the result into Written, and
    // only that item is in the file.
    EXPECT_EQ(WriteProjectFile(path, true, ProjectSettings{}, nullptr), ProjectWriteResult::Empty);
    ObjectTable[1]->selected = 1;
    EXPECT_EQ(WriteProjectFile(path, true, ProjectSettings{}, nullptr), ProjectWriteResult::Written);
    FreeObjectTable();
    ClearObjectTable();
    EXPECT_EQ(ReadProjectRecords(path, false, ProjectSettings{}, nullptr).items, 1);
}

TEST_F(ProjectFileTest, DamagedAndUnusualFilesGiveTheirKindAndCode) {
    const std::string bytes = WrittenJob();

    // make runs just before its case is loaded and returns the path to load; the other fields are
    // what that load has to report. A lambda rather than ready bytes lets a case name a file that
    // does not exist.
    struct Case {
        const char* name;
        std::function<std::string()> make;
        int kind, code;
        bool succeeded;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return Path("missing.MVJ"); }, kLoadNotReadable, 0, false},
        {"version 2",
         [&] {
             // The description is present, so the version alone causes the refusal. The next case
             // turns this round, with a version that is accepted and no description; both end in
             // code 8.
             FileBuilder b;
             b.header.AddString(0x20000005, "future");
             b.header.AddInt(0x10000017, 2);
             return b.Save(Path("v2.MVJ"));
         },
         kLoadDamaged, 8, false},
        {"no description",
         [&] {
             FileBuilder b;
             b.header.AddInt(0x10000017, 1);
             return b.Save(Path("nodesc.MVJ"));
         },
         kLoadDamaged, 8, false},
        {"an unknown id before the settings would leave the records after it unread",
         [&] {
             // A whole record written out by hand, low byte first: id 0x50000011, length 12, value
             // 1. It goes in right behind the header, and into the layout without a checksum,
             // because with one the file would be refused as changed before the unknown id
             // counted.
             const char unknown[12] = {0x11, 0, 0, 0x50, 12, 0, 0, 0, 1, 0, 0, 0};
             std::vector<ProjectRecord> records = SplitProjectRecords(WithoutProjectChecksum(bytes));
             records.insert(records.begin() + 1, ProjectRecord{0x50000011, std::string(unknown, 12)});
             return SaveBytes(Path("unknown.MVJ"), JoinProjectRecords(records));
         },
         kLoadDamaged, kUnknownRecord, false},
        {"an unknown id behind the settings is left unread",
         [&] {
             const char unknown[12] = {0x11, 0, 0, 0x50, 12, 0, 0, 0, 1, 0, 0, 0};
             return SaveBytes(Path("later.MVJ"), WithoutProjectChecksum(bytes) + std::string(unknown, 12));
         },
         kLoadNone, 0, true},
        {"a cut inside a record", [&] { return SaveBytes(Path("cut.MVJ"), bytes.substr(0, bytes.size() - 3)); },
         kLoadDamaged, kRecordCut, false},
        {"a cut at a record boundary before the checksum",
         [&] { return SaveBytes(Path("boundary.MVJ"), bytes.substr(0, bytes.size() - 12)); }, kLoadDamaged,
         kClosingRecordsMissing, false},
        {"a file of the older layout cut before its last setting",
         [&] {
             // WithoutProjectChecksum does more than drop the last 12 bytes: the case above drops
             // just those and is refused, while the older layout loads. Here 12 bytes are taken
             // from that older layout, so what is missing is its last settings record.
             const std::string older = WithoutProjectChecksum(bytes);
             return SaveBytes(Path("older-cut.MVJ"), older.substr(0, older.size() - 12));
         },
         kLoadDamaged, kClosingRecordsMissing, false},
        {"a changed byte",
         [&] {
             std::string changed = bytes;
             changed[changed.size() / 2] ^= 0x10;
             return SaveBytes(Path("changed.MVJ"), changed);
         },
         kLoadDamaged, kChecksumMismatch, false},
        {"an empty file", [&] { return SaveBytes(Path("empty.MVJ"), ""); }, kLoadDamaged, kClosingRecordsMissing,
         false},
        {"damaged item record",
         [&] {
             // AddBlob writes an id and a length of its own, so the first 8 bytes of the
             // ready-made record are skipped; otherwise the record would carry its head twice.
             FileBuilder b;
             const ProjectRecord item = mivra::test::UnloadableItemRecord();
             b.tail.AddBlob(kItemRecord, item.bytes.data() + 8, static_cast<int>(item.bytes.size() - 8));
             return b.Save(Path("item.MVJ"));
         },
         kLoadDamaged, 2, false},
        {"damaged embedded file",
         [&] {
             // An embedded file is a record that holds records: the name, then the compressed
             // contents. The contents here are plain Gerber text, so the refusal is due to the
             // name.
             FileBuilder b;
             CNCProjectClass embedded;
             embedded.AddString(0x20000001, "boards/..");  // a name refused
             embedded.AddCompressed(0x30000001, "G04*", 4);
             b.tail.AddBlob(0x40000007, embedded.buffer, embedded.used);
             return b.Save(Path("embedded.MVJ"));
         },
         kLoadDamaged, 6, false},
    };
    // The table is emptied before each case because one of them loads whole and leaves its objects
    // there. Without this, the check below that a damaged file adds no objects would count those
    // of an earlier case.
    for (const Case& c : cases) {
        FreeObjectTable();
        ClearObjectTable();
        const std::string path = c.make();
        const ProjectLoad load = ReadProjectRecords(path, false, ProjectSettings{}, nullptr);
        EXPECT_EQ(load.kind, c.kind) << c.name;
        EXPECT_EQ(load.code, c.code) << c.name;
        EXPECT_EQ(load.succeeded, c.succeeded) << c.name;
        // The last kind and code are also kept outside the returned load, and have to follow each
        // load, the successful one too.
        EXPECT_EQ(LastProjectLoadKind(), c.kind) << c.name;
        EXPECT_EQ(LastProjectLoadCode(), c.code) << c.name;
        // A problem text goes with the damaged kind and no other: a missing file and a good one
        // leave it empty.
        EXPECT_EQ(load.kind == kLoadDamaged, !load.problem.empty()) << c.name << ": " << load.problem;
        if (load.kind == kLoadDamaged) {
            EXPECT_EQ(ObjectCount, 0) << c.name;
            EXPECT_TRUE(RegisteredGroups().empty()) << c.name;
        }
    }
    // The code is shown in decimal with four digits, so 15 becomes #0015. The problem text gets a
    // capital first letter and a full stop, so problems are worded without either. Code 0 of the
    // damaged kind has a message of its own.
    EXPECT_EQ(ProjectLoadMessage(kLoadNotReadable, 0, "/x.MVJ", ""), "File '/x.MVJ'\nNot Found!");
    EXPECT_EQ(ProjectLoadMessage(kLoadDamaged, 0, "", ""), "Out of memory (#0000)");
    EXPECT_EQ(ProjectLoadMessage(kLoadDamaged, 15, "", "the item record at byte 9 runs past the end of the file"),
              "Damaged or unsupported project file (#0015)\nThe item record at byte 9 runs past the end of the "
              "file.\nNothing was loaded; the job stays as it was.");

    // Reads the file that the "version 2" case left in the folder, so it has to come after the
    // loop. A failed load makes the tool exit with 1 and print the same message behind the kind
    // and code.
    const auto result = mivra::test::RunMvtool("project-info " + Path("v2.MVJ"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output.rfind("error kind 1 code 8: Damaged or unsupported project file (#0008)\nThe header "
                                  "record at byte 0 holds no project description, or a file version above 1.",
                                  0),
              0u)
        << result.output;
}

// Every file cut short, at any byte, is refused before anything is loaded,
// and so is every file with one bit changed when it carries its checksum;
// a refused load names the record.  Files of the older layout load whole,
// and their records that fail further on take back what the load added.
TEST_F(ProjectFileTest, CutOrChangedFilesAreRefusedAndAFailedLoadTakesBackWhatItAdded) {
    const std::string bytes = WrittenJob();
    const std::string older = WithoutProjectChecksum(bytes);
    ASSERT_FALSE(older.empty());
    for (const std::string* file : {&bytes, &older}) {
        CNCProjectClass whole;
        // One buffer serves for all the cuts: lowering used shortens the file without a copy. The
        // old bytes still lie behind the cut, so a check that read past used would find a good
        // record there and miss the damage.
        whole.buffer = static_cast<char*>(TrackedAlloc(static_cast<int>(file->size()) + 4));
        std::memcpy(whole.buffer, file->data(), file->size());
        whole.used = static_cast<int>(file->size());
        EXPECT_EQ(CheckProjectRecords(whole).kind, kLoadNone) << (file == &older ? "older layout" : "");
        for (size_t cut = 0; cut < file->size(); ++cut) {
            whole.used = static_cast<int>(cut);
            const ProjectLoad load = CheckProjectRecords(whole);
            ASSERT_EQ(load.kind, kLoadDamaged) << "cut at " << cut;
            ASSERT_TRUE(load.code == kRecordCut || load.code == kClosingRecordsMissing) << load.code;
            ASSERT_NE(load.problem.find(cut == 0 ? "empty" : " record"), std::string::npos) << load.problem;
        }
        // The last cut left used one byte short; the bit changes below need the full length again,
        // or they would be refused for the cut.
        whole.used = static_cast<int>(file->size());
        // The older layout has no checksum, so a changed bit there may go unnoticed and nothing
        // can be asked of it.
        if (file != &bytes) continue;
        for (size_t at = 0; at < file->size(); ++at) {
            for (int bit : {0, 5}) {
                // The same XOR is applied twice, before and after the check, which puts the byte
                // back. It has to be undone before the next round, so that one changed bit at a
                // time is tried. Bits 0 and 5 are the masks 0x01 and 0x20.
                whole.buffer[at] = static_cast<char>(whole.buffer[at] ^ (1 << bit));
                const ProjectLoad load = CheckProjectRecords(whole);
                whole.buffer[at] = static_cast<char>(whole.buffer[at] ^ (1 << bit));
                ASSERT_EQ(load.kind, kLoadDamaged) << "bit " << bit << " of byte " << at;
                ASSERT_NE(load.problem.find(" record"), std::string::npos) << load.problem;
            }
        }
    }

    // The older layout loads whole.
    const ProjectLoad opened =
        ReadProjectRecords(SaveBytes(Path("older.MVJ"), older), false, ProjectSettings{}, nullptr);
    // This load also sets the stage for the failing import: its three objects and one group are
    // the job that has to come through untouched.
    EXPECT_TRUE(opened.succeeded);
    EXPECT_EQ(ObjectCount, 3);
    EXPECT_EQ(RegisteredGroups().size(), 1u);

    // A record of the older layout that fails after others were loaded (an
    // item whose source was not embedded, behind the group): an import into
    // this job takes back the items and the group it had loaded.
    std::vector<ProjectRecord> records = SplitProjectRecords(older);
    const auto group =
        std::find_if(records.begin(), records.end(), [](const ProjectRecord& r) { return r.id == kGroupRecord; });
    ASSERT_NE(group, records.end());
    // Placed directly behind the group, the bad item is reached only after the good items and the
    // group have been loaded, so there is something to take back. Put at the front, it would fail
    // with nothing added.
    records.insert(group + 1, mivra::test::UnloadableItemRecord());
    // Copies of the pointers, not only of the counts: the same objects must be there in the same
    // order afterwards. The change count is taken too, since an import that was taken back must
    // not leave the job looking changed.
    const std::vector<CNCObj*> items(ObjectTable, ObjectTable + ObjectCount);
    const std::vector<CNCObjGroup*> groups = RegisteredGroups();
    const int32_t changes = ObjectChangeCount.load();
    const ProjectLoad failed = ReadProjectRecords(SaveBytes(Path("failing.MVJ"), JoinProjectRecords(records)), true,
                                                  ProjectSettings{}, nullptr);
    EXPECT_EQ(failed.kind, kLoadDamaged);
    EXPECT_EQ(failed.code, kItemRecordFailed);
    EXPECT_NE(failed.problem.find("the item record at byte "), std::string::npos) << failed.problem;
    EXPECT_EQ(std::vector<CNCObj*>(ObjectTable, ObjectTable + ObjectCount), items);
    EXPECT_EQ(RegisteredGroups(), groups);
    EXPECT_EQ(ObjectChangeCount.load(), changes);
    EXPECT_EQ(FindGroupOf(ObjectTable[2]), groups[0]);
    EXPECT_EQ(groups[0]->Members().size(), 1u);
}

// The file with its header's record `id` replaced by `replacement`, or
// taken out when there is none (in the layout without the checksum, which
// a changed header would no longer match).
std::string WithHeaderRecord(const std::string& bytes, uint32_t id, const CNCProjectClass* replacement) {
    // The first record is the header, and its payload behind the 8 bytes of id and length is
    // itself a row of records. These are copied without the one to replace, and the replacement
    // goes to the end, so the order within the header may change.
    std::vector<ProjectRecord> records = SplitProjectRecords(WithoutProjectChecksum(bytes));
    if (records.empty()) return {};
    std::string payload;
    for (const ProjectRecord& record : SplitProjectRecords(records.front().bytes.substr(8)))
        if (record.id != id) payload += record.bytes;
    if (replacement) payload += std::string(replacement->buffer, static_cast<size_t>(replacement->used));
    // The length counts the record's own 8-byte head, so a payload of 100 bytes is stored as 108.
    // It has to be rewritten with the payload, as the next record is found by it; a stale length
    // would make the records behind the header unreadable.
    const uint32_t length = static_cast<uint32_t>(payload.size() + 8);
    records.front().bytes.replace(4, 4, reinterpret_cast<const char*>(&length), 4);
    records.front().bytes.replace(8, std::string::npos, payload);
    return JoinProjectRecords(records);
}

// An item lies desk height - y / 1000 inches above the travel's lower edge,
// which is where the machine counts from: a file of this program keeps that
// on a desk of another height (the items move down by what the desk grew);
// an older file, or a header whose desk height is no usable number, leaves
// the places as they are.  An import moves only what it loaded.
TEST_F(ProjectFileTest, ItemsKeepTheirPlaceOnTheTravelOnADeskOfAnotherHeight) {
    MakeJob();
    std::vector<double> savedX, savedY;
    for (int i = 0; i < ObjectCount; ++i) savedX.push_back(ObjectTable[i]->x), savedY.push_back(ObjectTable[i]->y);
    ProjectSettings saving;
    // The height the file is saved with, and the one that movedInch in the cases is counted from.
    saving.deskHeightInch = 9.5;
    const std::string path = Path("desk.MVJ");
    ASSERT_EQ(WriteProjectFile(path, false, saving, nullptr), ProjectWriteResult::Written);
    FreeObjectTable();
    ClearObjectTable();
    const std::string written = ReadBytes(path);
    auto withDeskHeight = [&](double height) {
        CNCProjectClass record;
        record.AddDouble(0x70000024, height);
        return WithHeaderRecord(written, 0x70000024, &record);
    };
    // Takes out the record that marks the places as kept, which turns the file into one of an
    // older kind.
    const std::string older = WithHeaderRecord(written, 0x10000042, nullptr);
    // If the header had held no such record, both sides would be equal and the "older file" cases
    // would test the ordinary file without anyone noticing.
    ASSERT_NE(older, WithoutProjectChecksum(written)) << "the file marks its places";
    const struct {
        const char* name;
        std::string bytes;
        double openedHeight;
        bool import;
        // The height at opening less the 9.5 of the save. An item at y 4000 lies 9.5 - 4 = 5.5
        // inches above the lower edge; on the 9.8 inch desk it must go to y 4300, as 9.8 - 4.3 is
        // 5.5 again.
        double movedInch;  // down, as the items' dots count
    } cases[] = {
        {"same desk", written, 9.5, false, 0},
        {"higher desk", written, 9.8, false, 0.3},
        {"lower desk", written, 5.25, false, -4.25},
        {"imported on a higher desk", written, 12.125, true, 2.625},
        {"older file", older, 12, false, 0},
        {"older file imported", older, 7, true, 0},
        {"stored height infinite", withDeskHeight(std::numeric_limits<double>::infinity()), 12, false, 0},
        {"stored height not a number", withDeskHeight(std::numeric_limits<double>::quiet_NaN()), 12, false, 0},
        {"stored height negative", withDeskHeight(-3), 12, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        // An import goes into a job that already holds an item.
        CNCObj* before = nullptr;
        if (c.import) {
            before = new CNCObj;
            ASSERT_TRUE(AddObjectToTable(before));
            // The first number is y and the second x, as the checks below show. This item was not
            // loaded, so it must stay at these places whatever the desk heights are.
            before->SetPosition(false, 3210, 1234);
        }
        ProjectSettings opening;
        opening.deskHeightInch = c.openedHeight;
        const std::string file = SaveBytes(Path("case.MVJ"), c.bytes);
        ASSERT_TRUE(ReadProjectRecords(file, c.import, opening, nullptr).succeeded);
        // Imported items are appended behind those already in the table, so the saved places are
        // compared from index 1 on.
        const int first = c.import ? 1 : 0;
        ASSERT_EQ(ObjectCount, first + static_cast<int>(savedY.size()));
        if (before) {
            EXPECT_EQ(ObjectTable[0], before);
            EXPECT_EQ(before->y, 3210);
            EXPECT_EQ(before->x, 1234);
        }
        for (size_t i = 0; i < savedY.size(); ++i) {
            const CNCObj* item = ObjectTable[first + static_cast<int>(i)];
            EXPECT_NEAR(item->y, savedY[i] + c.movedInch * 1000, 1e-6) << "item " << i;
            EXPECT_NEAR(item->x, savedX[i], 1e-6) << "item " << i;
        }
        FreeObjectTable();
        ClearObjectTable();
    }
}

TEST_F(ProjectFileTest, HeaderAndSettingsRules) {
    // The rub-out list is taken only when count x size is its length.
    struct ListCase {
        int32_t size, count, blobBytes;
        size_t tools;
    };
    // Records of 376 and 136 bytes are accepted if the sum is right; 200 is refused although 1 x
    // 200 matches its length. In the last case 376 x 0x40000000 is a multiple of 2 to the 32nd, so
    // a 32-bit product would wrap to 0 and match the missing list; it must still give no tools.
    const ListCase lists[] = {{376, 2, 752, 2}, {136, 3, 408, 3}, {376, 3, 752, 0},       {376, 2, 760, 0},
                              {200, 1, 200, 0}, {376, 0, 0, 0},   {376, 0x40000000, 0, 0}};
    for (const ListCase& c : lists) {
        CNCProjectClass header;
        header.AddString(0x20000005, "d");
        header.AddInt(0x10000018, c.size);
        header.AddInt(0x10000019, c.count);
        std::vector<uint8_t> blob(static_cast<size_t>(c.blobBytes));
        // The diameter is the first 8 bytes of a tool record. It is made from the record's offset,
        // so the second record of 136 bytes gets 0.01 x 137, the value looked for below, and a
        // wrong step through the list would show.
        for (size_t i = 0; i + 8 <= blob.size(); i += static_cast<size_t>(c.size)) {
            const double diameter = 0.01 * double(i + 1);
            std::memcpy(&blob[i], &diameter, 8);
        }
        // Where the length is 0 the list record is left out altogether, so the last two cases have
        // a size and a count but no list.
        if (!blob.empty()) header.AddBlob(0x40000009, blob.data(), c.blobBytes);
        ProjectHeader out;
        ASSERT_TRUE(ReadProjectHeader(header, ProjectSettings{}, out));
        EXPECT_EQ(out.settings.ruboutTools.size(), c.tools) << c.size << " " << c.count << " " << c.blobBytes;
        if (c.tools == 3) {
            EXPECT_EQ(RuboutToolDiameter(out.settings.ruboutTools[1]), 0.01 * 137);
        }
    }

    // Desk size: 0.5 inch does not count as a change, 0.51 does.
    for (const auto& [delta, changed] : {std::pair{0.5, false}, std::pair{0.51, true}, std::pair{-0.51, true}}) {
        // The load is put together by hand, without a file; the two flags say that a header was
        // read and that it held a desk size. The width stays at 24, so the height alone decides,
        // and the negative case shows that the difference counts in both directions.
        ProjectLoad load;
        load.headerRead = true;
        load.header.deskPresent = true;
        load.header.settings.deskWidthInch = 24;
        load.header.settings.deskHeightInch = 16 + delta;
        load.header.settings.machineProfile = "";
        ProjectSettings current;
        EXPECT_EQ(ApplyProjectSettings(current, load, false, "").deskSizeChanged, changed) << delta;
    }

    // Settings records: -1 leaves a flag, 0x10000037 other than 1 or 2 is 1.
    struct SettingCase {
        int32_t value;
        bool mro;
        int32_t direction;
    };
    // One value is fed to both settings, so a row reads as two rules. The 3, for instance, counts
    // as true for the flag, but falls back to 1 as a direction.
    for (const SettingCase& c :
         {SettingCase{-1, true, 1}, SettingCase{0, false, 1}, SettingCase{3, true, 1}, SettingCase{2, true, 2}}) {
        ProjectLoad load;
        load.limitRubout = c.value;
        load.cuttingDirection = c.value;
        ProjectSettings current;
        ApplyProjectSettings(current, load, false, "");
        EXPECT_EQ(current.limitRuboutToMechanical, c.mro) << c.value;
        EXPECT_EQ(current.cuttingDirection, c.direction) << c.value;
    }
}

TEST_F(ProjectFileTest, MachineProfileNamesStayInTheDataFolder) {
    struct Case {
        const char* stored;
        const char* name;  // null: refused
    };
    // What follows the last slash, backslash or drive colon is taken as the name. It must then end
    // in .mpf, in either case, with something in front of it; ".mpf" alone is refused.
    const Case cases[] = {{"Default.mpf", "Default.mpf"},
                          {"..\\..\\evil.mpf", "evil.mpf"},
                          {"../../../tmp/evil.MPF", "evil.MPF"},
                          {"C:shop.mpf", "shop.mpf"},
                          {"..", nullptr},
                          {"profiles/.", nullptr},
                          {"", nullptr},
                          {"../../.bashrc", nullptr},
                          {"settings.ini", nullptr},
                          {".mpf", nullptr}};
    for (const Case& c : cases) {
        const std::optional<std::string> name = SafeProfileName(c.stored);
        EXPECT_EQ(name.has_value(), c.name != nullptr) << c.stored;
        if (name && c.name) {
            EXPECT_EQ(*name, c.name) << c.stored;
        }
    }

    // Opening writes a carried profile only when none of that name exists,
    // and switches to a named profile without contents all the same.
    const std::string data = (env.root() / "data-folder").string();
    std::filesystem::create_directories(data);
    std::ofstream(data + "/Kept.mpf") << "mine";
    // The fields are the stored name, whether contents come with it, whether to switch, and the
    // bytes expected in the data folder. "../Kept.mpf" comes down to Kept.mpf, which exists, so it
    // keeps "mine" while the switch still happens.
    for (const auto& [stored, contents, expectSwitch, expectBytes] :
         {std::tuple{"../Kept.mpf", true, true, "mine"}, std::tuple{"New.mpf", true, true, "carried"},
          std::tuple{"Bare.mpf", false, true, ""}, std::tuple{"../../x.sh", true, false, ""}}) {
        ProjectLoad load;
        load.headerRead = true;
        load.header.settings.machineProfile = stored;
        load.header.profileContentsPresent = contents;
        load.header.profileContents = "carried";
        ProjectSettings current;
        const AppliedProjectSettings applied = ApplyProjectSettings(current, load, false, data);
        EXPECT_EQ(applied.switchProfile, expectSwitch) << stored;
        // An empty text means that there are no bytes to compare, either because no contents were
        // carried or because the name was refused.
        if (*expectBytes) {
            EXPECT_EQ(ReadBytes(data + "/" + applied.profile), expectBytes) << stored;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(env.root() / "x.sh"));
    EXPECT_FALSE(std::filesystem::exists(data + "/Bare.mpf"));
}

TEST_F(ProjectFileTest, AFailedSaveKeepsThePreviousFileWhole) {
    MakeJob();
    const std::string path = Path("kept.MVJ");
    ASSERT_EQ(WriteProjectFile(path, false, ProjectSettings{}, nullptr), ProjectWriteResult::Written);
    const std::string before = ReadBytes(path);
    // Moves an item so that the second save would write other bytes than the first; with an
    // unchanged job, a file that had been replaced might look the same as one that was kept.
    ObjectTable[0]->SetPosition(false, 10, 10);
    mivra::platform::FailReplacementAfterBytesForTesting(100);
    EXPECT_EQ(WriteProjectFile(path, false, ProjectSettings{}, nullptr), ProjectWriteResult::WriteFailed);
    // -1 switches the forced failure off again. It is set outside this test's own objects, so it
    // must not stay on for later saves.
    mivra::platform::FailReplacementAfterBytesForTesting(-1);
    EXPECT_EQ(ReadBytes(path), before);
    // The failed save must also clear up after itself: no name with .tmp in it may remain beside
    // the project.
    for (const auto& entry : std::filesystem::directory_iterator(env.root()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
