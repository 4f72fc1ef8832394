// The drill file written back after hole edits: the exact text, which
// layers are written, and that a written file reads back (in our reader
// after a project reload, and in gerbv) to exactly the edited holes, plain
// or mirrored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/LayerMirror.h"
#include "app/core/TrackedHeap.h"
#include "app/importers/DrillFileRewrite.h"
#include "app/writers/DrillHits.h"
#include "app/writers/SelectedDrillHits.h"
#include "tests/importers/ExcellonHits.h"
#include "tests/support/FileContents.h"

using namespace excellon_test;

namespace {

// Each test here edits or exports a drill layer, then compares the file on disk, or what a fresh
// read of it gives, with the holes still in memory. Reload stands in for a whole save and load
// without a project file: the layer's record goes into one project, is unpacked into a second, and
// the loader works from that.
class DrillFileRewrite : public ExcellonTest {
protected:
    // The layer read back from its project record, as a project load does.
    std::unique_ptr<TDrill> Reload(const TDrill& drill) {
        // The blob is a run of records: a 4-byte id, a 4-byte length, then the payload. The length
        // counts its own 8-byte header, so a length of 20 means 12 payload bytes and the next
        // record starts 20 bytes on.
        CNCProjectClass saved;
        EXPECT_TRUE(drill.SaveToProject(saved));
        char* block = nullptr;
        int count = 0;
        EXPECT_TRUE(saved.GetBlob(0x40000005, &block, &count));
        CNCProjectClass project;
        size_t at = 0;
        while (at + 8 <= static_cast<size_t>(count)) {
            // Copied out with memcpy because a record may start at an offset that is not aligned
            // for a 32-bit read.
            uint32_t id, length;
            std::memcpy(&id, block + at, 4);
            std::memcpy(&length, block + at + 4, 4);
            project.AddBlob(id, block + at + 8, static_cast<int>(length - 8));
            at += length;
        }
        TrackedFree(&block);
        // Source and local path are the same, so the loader is pointed at the drill file where it
        // lies, with any edits already written to it.
        Tarray map(int(sizeof(EmbeddedFileEntry)), 1, 10);
        EmbeddedFileEntry pair{};
        std::strcpy(pair.sourcePath, drill.Path());
        std::strcpy(pair.localPath, drill.Path());
        map.Put(&pair, 1);
        return LoadDrillFromProject(project, &map);
    }
};

// Four hole records in millimetres: a G85 slot and a round hole with T1, two round holes with T2.
// The smaller tool comes second, so a writer that sorts by size has to renumber.
const char kPlainDrill[] =
    "M48\nMETRIC,TZ\nT1C1.000\nT2C0.800\n%\nG90\nG05\nT1\nX10.0Y-5.0G85X12.0Y-5.0\nX20.0Y-5.0\nT2\nX1.0Y-1.0\n"
    "X2.0Y-2.0\nM30\n";

// The output is in inches with tools in ascending size: 0.8 mm / 25.4 gives 0.03150 and becomes
// T01, 1.0 mm gives 0.03937 and becomes T02. The slot is counted apart from the holes, hence 3 and
// 1 from four records.
TEST_F(DrillFileRewrite, WritesTheHeaderToolsAndHolesLineByLine) {
    auto drill = Read(kPlainDrill);
    ASSERT_EQ(Holes(*drill).size(), 4u);
    const ExcellonText file = DrillItemExcellonText(*drill, "Mivra Drill Export", nullptr);
    EXPECT_EQ(file.text, "; Mivra v" + WriterVersionText() +
                             " 'Mivra Drill Export'\r\nM48\r\nM72\r\nT01C0.03150\r\nT02C0.03937\r\n%\r\n"
                             "T01\r\nX0.03937Y-0.03937\r\nX0.07874Y-0.07874\r\n"
                             "T02\r\nX0.39370Y-0.19685G85X0.47244Y-0.19685\r\nX0.78740Y-0.19685\r\nM30\r\n");
    EXPECT_EQ(file.toolCount, 2);
    EXPECT_EQ(file.holeCount, 3);
    EXPECT_EQ(file.slotCount, 1);
}

TEST_F(DrillFileRewrite, CountersinkDataIsNeverWrittenAndASharedLayerOnce) {
    auto sink = Read(kPlainDrill);
    sink->CounterSink = 1;
    EXPECT_FALSE(ExportDrillItemExcellon(*sink, "c", nullptr));
    EXPECT_EQ(mivra::test::ReadFileBytes(sink->Path()), kPlainDrill);

    auto drill = Read(kPlainDrill);
    // The repeated layer counts once; the countersink layer and the null entry add nothing to the
    // result.
    EXPECT_EQ(ReexportDrillFiles({drill.get(), sink.get(), drill.get(), nullptr}, "c", nullptr), 1);
    EXPECT_NE(mivra::test::ReadFileBytes(drill->Path()).find("T02\r\nX0.39370"), std::string::npos);
}

// Order does not matter, since both lists are sorted by their end points first, but a slot's
// direction does: swapped ends compare as different. The coordinate tolerance of 1e-5 leaves room
// for the five decimals written, which round by at most 0.000005.
void ExpectSameHoles(const std::vector<Hit>& expected, std::vector<Hit> got, const std::string& what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    auto order = [](const Hit& a, const Hit& b) {
        return std::tie(a.x0, a.y0, a.x1, a.y1) < std::tie(b.x0, b.y0, b.x1, b.y1);
    };
    std::vector<Hit> want = expected;
    std::sort(want.begin(), want.end(), order);
    std::sort(got.begin(), got.end(), order);
    for (size_t i = 0; i < want.size(); ++i) {
        const Hit& a = want[i];
        const Hit& b = got[i];
        const bool same = std::abs(a.x0 - b.x0) <= 1e-5 && std::abs(a.y0 - b.y0) <= 1e-5 &&
                          std::abs(a.x1 - b.x1) <= 1e-5 && std::abs(a.y1 - b.y1) <= 1e-5 &&
                          std::abs(a.diameter - b.diameter) <= 1e-4;
        EXPECT_TRUE(same) << what << ": " << Describe(a) << " vs " << Describe(b);
        // One mismatch can shift the pairing of all later holes, so only the first is reported.
        if (!same) return;
    }
}

// The holes as the file frame has them: the layer's mirror undone.
std::vector<Hit> FileFrame(const TDrill& drill) {
    std::vector<Hit> hits = HitsOf(drill);
    for (Hit& h : hits) {
        // Negation undoes itself, so applying the mirror again gives file coordinates. The comma
        // keeps both ends of a slot under the one condition.
        if (drill.MirrorX) h.x0 = -h.x0, h.x1 = -h.x1;
        if (drill.MirrorY) h.y0 = -h.y0, h.y1 = -h.y1;
    }
    return hits;
}

// Sizes are in inches, and a negative newSize deletes the holes. If no hole has the size, it
// returns 0 and leaves the file unwritten. Marks are cleared first so that an earlier selection
// cannot join the edit.
int Edit(TDrill& drill, double size, double newSize) {
    ClearHoleMarks(&drill);
    if (MarkHolesOfSize(drill, size) == 0) return 0;
    const int changed = newSize < 0 ? DeleteSelectedHoles(&drill) : ChangeSelectedHoles(&drill, newSize);
    ClearHoleMarks(&drill);
    EXPECT_TRUE(ExportDrillItemExcellon(drill, "Mivra Drill Export", nullptr));
    return changed;
}

TEST_F(DrillFileRewrite, EditedKiCadDrillsReloadToTheEditedHolesPlainAndMirrored) {
    const bool gerbv = std::system("command -v gerbv >/dev/null 2>&1") == 0;
    for (const char* name : {"board-mm-decimal.drl", "board-in-leading.drl"}) {
        for (int flags : {0, int(kMirrorNegateX), kMirrorNegateX | kMirrorNegateY}) {
            const std::string what = std::string(name) + " flags " + std::to_string(flags);
            // Written afresh for each pass, because Edit overwrites the file.
            const std::string path = Write(
                "edit.drl", mivra::test::ReadFileBytes(mivra::test::TestDataPath(std::string("excellon/") + name)));
            TDrill drill(path.c_str(), flags);
            ASSERT_TRUE(drill.Read()) << what;
            // Set only so that the check after the edits can show the export cleared it.
            drill.SetToolFilePath(path.c_str());
            // The second size deleted, the first resized past the third:
            // the file's numbering no longer matches the first read's.
            std::vector<double> sizes;
            for (const DrillToolEntry& tool : Tools(drill)) sizes.push_back(tool.HoleDiameter);
            std::sort(sizes.begin(), sizes.end());
            ASSERT_GE(sizes.size(), 3u);
            EXPECT_GT(Edit(drill, sizes[1], -1), 0) << what;
            EXPECT_GT(Edit(drill, sizes[0], sizes[2] + 0.002), 0) << what;
            EXPECT_STREQ(drill.ToolFilePath(), "");

            auto reloaded = Reload(drill);
            ASSERT_TRUE(reloaded) << what;
            EXPECT_EQ(reloaded->Flags(), flags);
            // Both layers carry the same mirror flags, so their holes compare directly. The gerbv
            // comparison below needs FileFrame, as gerbv reads the file without the layer's
            // mirror.
            ExpectSameHoles(HitsOf(drill), HitsOf(*reloaded), what + " after reload");
            for (const DrillHole& hole : Holes(*reloaded))
                EXPECT_NE(DrillToolKey(hole.Diameter), DrillToolKey(sizes[1])) << what;
            if (gerbv) {
                const auto read = GerbvHits(path, env_.root());
                ASSERT_TRUE(read) << what;
                ExpectSameHoles(FileFrame(drill), *read, what + " in gerbv");
            }
        }
    }
    // Skipping last keeps the reader comparisons above in force: a failure there still fails the
    // test.
    if (!gerbv) GTEST_SKIP() << "gerbv is not installed: only our reader was compared";
}

// With both sizes deleted, the file keeps its header and end but has no tool lines.
TEST_F(DrillFileRewrite, ALayerEmptiedByDeletionReloadsEmpty) {
    auto drill = Read(kPlainDrill);
    for (double size : {0.8 / 25.4, 1.0 / 25.4}) Edit(*drill, size, -1);
    EXPECT_TRUE(Holes(*drill).empty());
    EXPECT_EQ(mivra::test::ReadFileBytes(drill->Path()),
              "; Mivra v" + WriterVersionText() + " 'Mivra Drill Export'\r\nM48\r\nM72\r\n%\r\nM30\r\n");
    auto reloaded = Reload(*drill);
    // The project load may give no layer at all for an empty file; if it gives one, it must have
    // no holes. A direct Read must succeed.
    if (reloaded) {
        EXPECT_TRUE(Holes(*reloaded).empty());
    }
    TDrill again(drill->Path(), 0);
    EXPECT_TRUE(again.Read());
    EXPECT_TRUE(Holes(again).empty());
}

}  // namespace
