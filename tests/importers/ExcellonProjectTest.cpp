// A drill layer in a project: the record's bytes, and the three stored
// layouts of the tool entries (152, 504 and 520 bytes) read back.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/LayerMirror.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "tests/importers/ExcellonTestSupport.h"

using namespace excellon_test;

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the bytes as they lie in memory, so numbers come out little-endian only on a
// little-endian host.
void Append(Bytes& out, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    out.insert(out.end(), p, p + n);
}

// [id][length including these 8 bytes][payload], little-endian.
void Record(Bytes& out, uint32_t id, const Bytes& payload) {
    // An Int payload of 4 bytes gives a length of 12; Adopt relies on this to step from record to
    // record.
    const uint32_t length = static_cast<uint32_t>(payload.size() + 8);
    Append(out, &id, 4);
    Append(out, &length, 4);
    Append(out, payload.data(), payload.size());
}

Bytes Int(int32_t v) {
    Bytes b;
    Append(b, &v, 4);
    return b;
}

Bytes Double(double v) {
    Bytes b;
    Append(b, &v, 8);
    return b;
}

// The terminating zero is part of the stored text and counts in the record's length.
Bytes Text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// A stored tool entry of `size` bytes: diameter, T number, text, words at 140 and 144.
Bytes StoredEntry(int size, double diameter, int32_t number, const char* text, int32_t word140, int32_t use144) {
    Bytes b(static_cast<size_t>(size), 0);
    std::memcpy(b.data(), &diameter, 8);
    std::memcpy(b.data() + 8, &number, 4);
    // Only the text's own characters are copied over this filling, without their zero, so the
    // loader has to end the string itself.
    std::memset(b.data() + 12, 'x', 128);  // no terminator within the 128 bytes
    std::memcpy(b.data() + 12, text, std::strlen(text));
    std::memcpy(b.data() + 140, &word140, 4);
    std::memcpy(b.data() + 144, &use144, 4);
    // The shortest layout, 152 bytes, stops before the tool. Longer ones hold its diameter at
    // offset 152.
    if (size > 152) {
        const double toolDiameter = 0.03;
        std::memcpy(b.data() + 152, &toolDiameter, 8);
        // Marks what lies beyond the 504-byte layout: nothing at size 504, 16 bytes at 520 and 96
        // at 600. The tests use the mark to see which of these bytes survive loading.
        for (int i = 504; i < size; ++i) b[static_cast<size_t>(i)] = 0xEE;
    }
    return b;
}

// Builds project records by hand and the path map needed to load them. Project, Adopt and PathMap
// return references to objects the fixture owns, and the next call replaces the object, so a
// reference must not be kept across calls.
class ExcellonProject : public ExcellonTest {
protected:
    // A project record as an older build wrote it, with the given tool blob.
    CNCProjectClass& Project(int entrySize, const Bytes& entries, int version = 3, int integerDigits = 2) {
        Bytes payload;
        Record(payload, 0x10000001, Int(version));
        Record(payload, 0x1000000B, Int(99));  // a count that the blob does not hold
        Record(payload, 0x1000000C, Int(entrySize));
        Record(payload, 0x20000003, Text("C:\\boards\\t.drl"));
        Record(payload, 0x40000004, entries);
        Record(payload, 0x1000000F, Int(1));
        Record(payload, 0x10000010, Int('T'));
        // The same integer digit count goes into two records. The test of clamping passes 100000
        // here.
        Record(payload, 0x10000012, Int(integerDigits));
        Record(payload, 0x10000013, Int(integerDigits));
        Record(payload, 0x10000014, Int(4));
        Record(payload, 0x10000015, Int(4));
        return Adopt(payload);
    }

    CNCProjectClass& Adopt(const Bytes& payload) {
        adopted_ = std::make_unique<CNCProjectClass>();
        // Every record of the payload appended one by one keeps the bytes.
        size_t at = 0;
        // Walks the records by their own lengths, which must be at least 8. For a length of 12,
        // the 4 bytes after the header are handed over and the walk moves on by 12.
        while (at + 8 <= payload.size()) {
            uint32_t id, length;
            std::memcpy(&id, payload.data() + at, 4);
            std::memcpy(&length, payload.data() + at + 4, 4);
            adopted_->AddBlob(id, payload.data() + at + 8, static_cast<int>(length - 8));
            at += length;
        }
        return *adopted_;
    }

    Tarray& PathMap(const std::string& present) {
        map_ = std::make_unique<Tarray>(int(sizeof(EmbeddedFileEntry)), 1, 10);
        // Zeroed first, so whatever the two copies below do not fill is 0. Both paths must fit
        // their fixed buffers with the terminator.
        EmbeddedFileEntry entry{};
        // The same path that Project stores. The loader finds it here and opens the local path
        // instead, so the Windows path need not exist.
        std::strcpy(entry.sourcePath, "C:\\boards\\t.drl");
        std::strcpy(entry.localPath, present.c_str());
        map_->Put(&entry, 1);
        return *map_;
    }

    std::unique_ptr<CNCProjectClass> adopted_;
    std::unique_ptr<Tarray> map_;
};

// Two tools with one hole each. The coordinates have all six digits of a 2:4 format, so 010000 is
// 1.0 inch whether leading or trailing zeros may be dropped.
const char kDrill[] = "M48\nT1C0.0320\nT2C0.0400\n%\nT1\nX010000Y010000\nT2\nX020000Y010000\nM30\n";

}  // namespace

TEST_F(ExcellonProject, SavedRecordHasTheStoredLayout) {
    // The path is part of the compared bytes, so the file is opened by a relative name that stays
    // the same on every run.
    std::filesystem::current_path(env_.root());
    Write("t.drl", kDrill);
    TDrill drill("t.drl", kMirrorNegateY);
    ASSERT_TRUE(drill.Read());
    drill.CounterSink = 1;
    // A use count set by a user of the list is stored as 0.
    unsigned char entry[kDrillToolEntrySize];
    // GetAt copies the entry out, so the change reaches the list only through SetAt.
    drill.Tools()->GetAt(0, entry);
    entry[144] = 7;
    drill.Tools()->SetAt(0, entry);

    CNCProjectClass project;
    ASSERT_TRUE(drill.SaveToProject(project));

    Bytes tools;
    for (auto [d, n, text] : {std::tuple{0.032, 1, "T1C0.0320"}, std::tuple{0.04, 2, "T2C0.0400"}}) {
        // Starting from zeros leaves the use count at offset 144 at 0, although the list was given
        // 7.
        Bytes e(kDrillToolEntrySize, 0);
        std::memcpy(e.data(), &d, 8);
        std::memcpy(e.data() + 8, &n, 4);
        std::memcpy(e.data() + 12, text, std::strlen(text));
        Append(tools, e.data(), e.size());
    }
    // Built in the order in which the records are saved, since the comparison is byte for byte and
    // a moved record fails it.
    Bytes payload;
    Record(payload, 0x1000002B, Int(0));
    Record(payload, 0x1000002C, Int(1));
    Record(payload, 0x70000019, Double(0.0));
    Record(payload, 0x7000001A, Double(0.0));
    Record(payload, 0x10000001, Int(3));
    Record(payload, 0x1000000B, Int(2));
    Record(payload, 0x1000000C, Int(520));
    Record(payload, 0x21000003, Text("t.drl"));  // UTF-8 path, then the plain ASCII copy
    Record(payload, 0x20000003, Text("t.drl"));
    // No tool-description file: the container writes no empty text.
    Record(payload, 0x10000021, Int(1));
    // Two entries of 520 bytes make a blob of 1040 and a record length of 1048.
    Record(payload, 0x40000004, tools);
    Record(payload, 0x1000000E, Int(2));
    Record(payload, 0x1000000F, Int(1));
    Record(payload, 0x10000010, Int('L'));
    Record(payload, 0x10000011, Int(1));
    Record(payload, 0x10000012, Int(2));
    Record(payload, 0x10000013, Int(2));
    Record(payload, 0x10000014, Int(4));
    Record(payload, 0x10000015, Int(4));
    Bytes expected;
    Record(expected, 0x40000005, payload);
    // The whole layer is one outer record, so the size is the payload plus 8. It is checked first
    // because a byte comparison of different lengths says little.
    ASSERT_EQ(project.used, static_cast<int>(expected.size()));
    EXPECT_EQ(Bytes(project.buffer, project.buffer + project.used), expected);
}

TEST_F(ExcellonProject, StoredLayoutsBecomeFullEntries) {
    const std::string present = Write("present.drl", kDrill);
    struct Case {
        int size;
        bool keepsTool;
    } cases[] = {{520, true}, {504, true}, {600, true}, {152, false}};
    for (const Case& c : cases) {
        Bytes blob = StoredEntry(c.size, 0.032, 1, "T1 from the project", 5, 9);
        Bytes second = StoredEntry(c.size, 0.04, 2, "T2", 0, 0);
        blob.insert(blob.end(), second.begin(), second.end());
        // At size 520 the blob has 1047 bytes, which hold two whole entries. The expected count of
        // 2 therefore comes from the blob, not from the stored 99.
        blob.resize(blob.size() + 7);  // a partial entry at the end is ignored
        auto drill = LoadDrillFromProject(Project(c.size, blob), &PathMap(present));
        ASSERT_TRUE(drill) << c.size;
        ASSERT_EQ(drill->Tools()->Count(), 2) << c.size;
        unsigned char entry[kDrillToolEntrySize];
        drill->Tools()->GetAt(0, entry);
        const DrillToolEntry first = LoadDrillToolEntry(entry);
        EXPECT_EQ(first.HoleDiameter, 0.032);
        EXPECT_EQ(first.ToolIndex, 1);
        EXPECT_EQ(std::string(first.Name).substr(0, 19), "T1 from the project");
        // Offset 139 is the last byte of the text field, which StoredEntry filled with 'x'.
        EXPECT_EQ(entry[12 + 127], 0) << "the line text ends inside its 128 bytes";
        EXPECT_EQ(first.TypeCopy, 5);
        EXPECT_EQ(first.HoleCount, 9);
        // The 152-byte layout has no tool part, so the tool's diameter must come out as 0, not as
        // a leftover value.
        EXPECT_EQ(first.Tool.Diameter, c.keepsTool ? 0.03 : 0.0) << c.size;
        for (int i = 504; i < kDrillToolEntrySize; ++i)
            EXPECT_EQ(entry[i], c.size == 520 ? 0xEE : 0) << c.size << " byte " << i;
        // The stored tools win over the header's; the format is the stored one.
        EXPECT_EQ(drill->ZeroMode, 'T');
        // The record holds no holes; they are read from the mapped drill file with the stored
        // format.
        EXPECT_EQ(Holes(*drill).size(), 2u);
    }
}

TEST_F(ExcellonProject, UnusableRecordsLoadNothing) {
    const std::string present = Write("present.drl", kDrill);
    const Bytes blob = StoredEntry(520, 0.032, 1, "T1", 0, 0);
    EXPECT_FALSE(LoadDrillFromProject(Project(520, blob, 2), &PathMap(present)));      // version
    EXPECT_FALSE(LoadDrillFromProject(Project(520, blob), nullptr));                   // no path map
    EXPECT_FALSE(LoadDrillFromProject(Project(520, blob), &PathMap(present + ".x")));  // file gone
    // Here the entry size matches none of the stored layouts and the drill file selects T5, which
    // its header never defines.
    EXPECT_FALSE(LoadDrillFromProject(Project(77, blob), &PathMap(Write("bad.drl", "M48\n%\nT5\nX1Y1\nM30\n"))));
    // Digit counts far out of range are clamped before the read.
    auto wide = LoadDrillFromProject(Project(520, blob, 3, 100000), &PathMap(present));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->IntegerDigitsX, ExcellonFormat::kMaxIntegerDigits);
}

TEST_F(ExcellonProject, SaveAndLoadKeepFormatMirrorAndTools) {
    const std::string path = Write("t.drl", kDrill);
    TDrill drill(path.c_str(), kMirrorNegateX);
    ASSERT_TRUE(drill.Read());
    unsigned char entry[kDrillToolEntrySize];
    drill.Tools()->GetAt(1, entry);
    DrillToolEntry tool = LoadDrillToolEntry(entry);
    // Changes a field that the drill file cannot supply, so finding 42 after loading proves that
    // it came from the record.
    tool.Tool.ToolID = 42;
    StoreDrillToolEntry(tool, entry);
    drill.Tools()->SetAt(1, entry);
    CNCProjectClass project;
    ASSERT_TRUE(drill.SaveToProject(project));
    char* block = nullptr;
    int count = 0;
    ASSERT_TRUE(project.GetBlob(0x40000005, &block, &count));
    // GetBlob hands over the contents without the outer header, which is the form Adopt takes.
    // They are copied before the block is freed, as the caller owns it.
    const Bytes payload(block, block + count);
    TrackedFree(&block);
    Tarray map(int(sizeof(EmbeddedFileEntry)), 1, 10);
    EmbeddedFileEntry pair{};
    // The path maps to itself, since the file still lies where it was when saved.
    std::strcpy(pair.sourcePath, path.c_str());
    std::strcpy(pair.localPath, path.c_str());
    map.Put(&pair, 1);
    auto loaded = LoadDrillFromProject(Adopt(payload), &map);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->MirrorX, 1);
    // The file's X of 1.0 comes back negated, so the stored mirror is applied to the holes as they
    // are read again.
    EXPECT_EQ(Holes(*loaded)[0].X, -1.0);
    loaded->Tools()->GetAt(1, entry);
    EXPECT_EQ(LoadDrillToolEntry(entry).Tool.ToolID, 42);
}
