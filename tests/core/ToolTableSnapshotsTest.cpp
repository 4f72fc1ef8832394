/*
 * Checks how a project file carries the tool tables: the drill table, the rub-out table and the
 * job's tool settings. An Embed call takes the state of a host, writes or reads a table file and
 * adds it to the project as a nested record; the matching Extract call takes that record, writes
 * the file again in another folder and applies it to a second host. FakeHost holds the state and
 * counts the callbacks. Several tests skip the embedding and put hand-written text straight into a
 * record, to reach contents that a save would not produce.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolTableSnapshots.h"
#include "platform/AtomicFileWrite.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;

namespace fs = std::filesystem;

ToolRecord Tool(double diameter, const char* comment) {
    ToolRecord tool{};
    tool.Diameter = diameter;
    tool.Operation = 4;
    tool.Type = 0x20000;
    tool.ToolID = -1;
    tool.TypeID = -1;
    // The record starts zeroed and the copy stops one byte short, so a long comment still ends in
    // a terminator.
    std::strncpy(tool.Comment, comment, sizeof tool.Comment - 1);
    return tool;
}

// Stands in for the application. The accessors return references and pointers to public members,
// so an extract changes the very fields a test looks at, and the counters show how often each
// callback ran.
class FakeHost : public ProjectToolHost {
public:
    JobToolSettings job{};
    bool finalCutTool = true;
    // Held by pointer so that a test can drop it and act as a host without a drill list.
    std::unique_ptr<Tarray> drills = std::make_unique<Tarray>(kDrillToolEntrySize, 1, 10);
    int32_t layerChoice = 0;
    std::string ruboutPath;
    int renumbered = 0, stencilRestored = 0, slotTableReset = 0;

    JobToolSettings& JobSettings() override { return job; }
    bool FinalCutToolEnabled() override { return finalCutTool; }
    Tarray* DrillToolList() override { return drills.get(); }
    int32_t& DrillLayerChoice() override { return layerChoice; }
    std::string RuboutToolTablePath() override { return ruboutPath; }
    void RenumberProjectTools() override { ++renumbered; }
    void StencilOffsetRestored() override { ++stencilRestored; }
    void InitToolSlotTable() override { ++slotTableReset; }

    void AddDrill(double hole, const char* comment) {
        char entry[kDrillToolEntrySize] = {};
        std::memcpy(entry + kDrillEntryHoleOffset, &hole, sizeof hole);
        ToolRecord tool = Tool(hole, comment);
        std::memcpy(entry + kDrillEntryToolOffset, &tool, sizeof tool);
        // The key is the hole size in steps of 0.0001 in, rounded: 0.0315 gives 315. The list is
        // ordered by it, so drills come out by size whatever order they were added in.
        drills->Put(entry, uint64_t(hole * 10000 + 0.5));
    }
    // (hole, comment) of every drill entry in list order.
    std::vector<std::pair<double, std::string>> Drills() const {
        std::vector<std::pair<double, std::string>> out;
        char entry[kDrillToolEntrySize];
        for (int i = 0; i < drills->Count(); ++i) {
            drills->GetAt(i, entry);
            double hole;
            // Entries are raw bytes, so both parts are copied out at their offsets and not read
            // through a cast pointer.
            ToolRecord tool;
            std::memcpy(&hole, entry + kDrillEntryHoleOffset, sizeof hole);
            std::memcpy(&tool, entry + kDrillEntryToolOffset, sizeof tool);
            out.emplace_back(hole, tool.Comment);
        }
        return out;
    }
};

// The nested record that an Embed routine appended, opened as the reader does.
std::unique_ptr<CNCProjectClass> Nested(CNCProjectClass& project, uint32_t id) {
    // The caller owns the result. Used as *Nested(...) inside a call, the object lives until the
    // whole expression ends, which is long enough for the extract.
    auto nested = std::make_unique<CNCProjectClass>();
    EXPECT_TRUE(project.GetBlob(id, &nested->buffer, &nested->used));
    return nested;
}

struct SnapshotFolders {
    // Has to stay the first member: save and load are built from its root, and members are
    // initialised in order of declaration. Two folders keep the extracted file apart from the
    // saved one, so they can be compared.
    mivra::test::TestEnvironment env;
    fs::path save = env.root() / "save";
    fs::path load = env.root() / "load";
    SnapshotFolders() {
        fs::create_directories(save);
        fs::create_directories(load);
    }
};

TEST(ToolTableSnapshots, DrillTableComesBackWithFirstEntryPerRoundedSize) {
    SnapshotFolders f;
    FakeHost saver;
    saver.AddDrill(0.0315, "0.8 mm");
    saver.AddDrill(0.04, "1.0 mm");
    saver.AddDrill(0.125, "1/8");
    saver.layerChoice = 1;
    CNCProjectClass project;
    ASSERT_TRUE(EmbedDrillTable(project, f.save.c_str(), saver));
    // A second entry whose size rounds to 0.0400 in, written by hand behind the others.
    const std::string snapshot = ReadFileBytes(f.save / "~DrillTable.tbl") +
                                 "[Tool4]\r\nOperation=4\r\nDiameter=0.040000\r\nHole=0.040004\r\nComment=dup\r\n";
    // Holds the table text directly under the contents id, the form an extract expects, so no
    // Nested call is needed.
    CNCProjectClass withDuplicate;
    withDuplicate.AddCompressed(kDrillTableContentsId, snapshot.data(), int(snapshot.size()));

    FakeHost loader;
    loader.AddDrill(0.02, "old");
    bool changed = false;
    ASSERT_TRUE(ExtractDrillTable(withDuplicate, false, &changed, f.load.c_str(), loader));
    using Drills = std::vector<std::pair<double, std::string>>;
    // "old" is gone because this is an open and not a merge: the project's drills replace the
    // list. The duplicate is dropped too.
    EXPECT_EQ(loader.Drills(), (Drills{{0.0315, "0.8 mm"}, {0.04, "1.0 mm"}, {0.125, "1/8"}}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(loader.layerChoice, 1);
    EXPECT_EQ(loader.renumbered, 0) << "an open keeps the numbers the tools were saved with";
    // The file repeats the record's text, duplicate included; only the list in memory is thinned
    // out.
    EXPECT_EQ(ReadFileBytes(f.load / "~DrillTable.tbl"), snapshot);

    // The plain round trip keeps the snapshot file byte for byte.
    FakeHost again;
    ASSERT_TRUE(ExtractDrillTable(*Nested(project, kDrillTableRecord), false, &changed, f.load.c_str(), again));
    EXPECT_EQ(ReadFileBytes(f.load / "~DrillTable.tbl"), ReadFileBytes(f.save / "~DrillTable.tbl"));
    EXPECT_EQ(again.Drills().size(), 3u);
}

TEST(ToolTableSnapshots, SnapshotThatCannotBeWrittenWholeIsNotEmbedded) {
    SnapshotFolders f;
    FakeHost saver;
    saver.AddDrill(0.04, "1.0 mm");
    saver.AddDrill(0.125, "1/8");
    CNCProjectClass project;
    // Ten bytes are not enough for even one section, so the snapshot breaks off early. The failure
    // is set again before the second embed.
    mivra::platform::FailReplacementAfterBytesForTesting(10);
    EXPECT_FALSE(EmbedDrillTable(project, f.save.c_str(), saver));
    mivra::platform::FailReplacementAfterBytesForTesting(10);
    EXPECT_FALSE(EmbedToolSettings(project, f.save.c_str(), saver));
    CNCProjectClass nested;
    // A false result is not enough: neither the project nor the folder may keep a trace of the
    // broken snapshot.
    EXPECT_FALSE(project.GetBlob(kDrillTableRecord, &nested.buffer, &nested.used));
    EXPECT_FALSE(project.GetBlob(kToolSettingsRecord, &nested.buffer, &nested.used));
    EXPECT_FALSE(fs::exists(f.save / "~DrillTable.tbl"));
    EXPECT_FALSE(fs::exists(f.save / "~Tools.tbl"));
}

TEST(ToolTableSnapshots, MergingKeepsCurrentDrillsAndLayerChoice) {
    SnapshotFolders f;
    FakeHost saver;
    saver.AddDrill(0.04, "from project");
    saver.AddDrill(0.05, "new size");
    saver.layerChoice = 1;
    CNCProjectClass project;
    ASSERT_TRUE(EmbedDrillTable(project, f.save.c_str(), saver));
    FakeHost current;
    current.AddDrill(0.04, "current");
    // Starts as true, so the false expected below has to come from the call. The project's layer
    // choice 1 is not taken over in a merge.
    bool changed = true;
    ASSERT_TRUE(ExtractDrillTable(*Nested(project, kDrillTableRecord), true, &changed, f.load.c_str(), current));
    using Drills = std::vector<std::pair<double, std::string>>;
    EXPECT_EQ(current.Drills(), (Drills{{0.04, "current"}, {0.05, "new size"}}));
    EXPECT_FALSE(changed);
    EXPECT_EQ(current.layerChoice, 0);
}

// A merge numbers the list anew only when it adds a size to tools the job
// held (numbers from two jobs); the job's own sizes coming back, or a merge
// into an empty list, keep the numbers as they are.  Every choice of held
// and saved sizes among three, against the rule read off the two sets.
TEST(ToolTableSnapshots, MergeRenumbersOnlyWhenItAddsSizesToHeldTools) {
    const double sizes[] = {0.0315, 0.04, 0.125};
    for (int heldMask = 0; heldMask < 8; ++heldMask) {
        // Bit k stands for sizes[k]. Saved sets start at 1, leaving out the empty table, which
        // gives 8 * 7 = 56 combinations.
        for (int savedMask = 1; savedMask < 8; ++savedMask) {
            SCOPED_TRACE("held " + std::to_string(heldMask) + ", saved " + std::to_string(savedMask));
            SnapshotFolders f;
            FakeHost saver, current;
            for (int k = 0; k < 3; ++k) {
                if (savedMask & (1 << k)) saver.AddDrill(sizes[k], "saved");
                if (heldMask & (1 << k)) current.AddDrill(sizes[k], "held");
            }
            CNCProjectClass project;
            ASSERT_TRUE(EmbedDrillTable(project, f.save.c_str(), saver));
            // The output for the layer change may be null when the caller has no use for it.
            ASSERT_TRUE(ExtractDrillTable(*Nested(project, kDrillTableRecord), true, nullptr, f.load.c_str(), current));
            // With held 5 and saved 3, 3 & ~5 is 2, so 0.04 is new and the list is numbered again
            // once. With held 3 and saved 1 nothing is new, and with held 0 there is nothing to
            // clash with.
            const bool addsToHeld = heldMask != 0 && (savedMask & ~heldMask) != 0;
            EXPECT_EQ(current.renumbered, addsToHeld ? 1 : 0);
            // Built by rising size, as the list orders itself; where both sides have a size, the
            // held tool wins.
            std::vector<std::pair<double, std::string>> want;
            for (int k = 0; k < 3; ++k)
                if ((heldMask | savedMask) & (1 << k))
                    want.emplace_back(sizes[k], heldMask & (1 << k) ? "held" : "saved");
            EXPECT_EQ(current.Drills(), want);
        }
    }
}

TEST(ToolTableSnapshots, OnlyALayerChoiceOfZeroOrOneIsTaken) {
    SnapshotFolders f;
    struct Case {
        const char* options;
        bool changed;
        int32_t choice;
    };
    const Case cases[] = {{"", false, 1},
                          {"[Options]\r\nDrillLayer=2\r\n", false, 1},
                          {"[Options]\r\nDrillLayer=-12345\r\n", false, 1},
                          {"[Options]\r\nDrillLayer=0\r\n", true, 0}};
    for (const Case& c : cases) {
        const std::string snapshot = std::string("[Tool1]\r\nOperation=4\r\nHole=0.02\r\n") + c.options;
        CNCProjectClass nested;
        nested.AddCompressed(kDrillTableContentsId, snapshot.data(), int(snapshot.size()));
        FakeHost host;
        host.layerChoice = 1;
        // Starts as the opposite of what is expected, so a call that leaves it unwritten fails.
        bool changed = !c.changed;
        ASSERT_TRUE(ExtractDrillTable(nested, false, &changed, f.load.c_str(), host)) << c.options;
        EXPECT_EQ(changed, c.changed) << c.options;
        EXPECT_EQ(host.layerChoice, c.choice) << c.options;
        // A layer choice that is not taken does not spoil the rest: the drill is still read.
        EXPECT_EQ(host.Drills().size(), 1u);
    }
}

TEST(ToolTableSnapshots, CraftedDrillSnapshotsStayBounded) {
    SnapshotFolders f;
    std::string snapshot;
    const char* holes[] = {"nan", "-0.03", "inf", "1e300", "0.03"};
    for (int i = 0; i < 5; ++i) snapshot += "[Tool" + std::to_string(i + 1) + "]\nOperation=4\nHole=" + holes[i] + "\n";
    // The sizes run from 0.5006 to 0.62 in steps of 0.0001, the resolution of the list, so no two
    // of them merge and the count below is exact.
    for (int i = 6; i <= 1200; ++i)  // more sections than any board has
        snapshot += "[Tool" + std::to_string(i) + "]\nOperation=4\nHole=" + std::to_string(0.5 + i * 1e-4) + "\n";
    CNCProjectClass nested;
    nested.AddCompressed(kDrillTableContentsId, snapshot.data(), int(snapshot.size()));
    FakeHost host;
    bool changed;
    ASSERT_TRUE(ExtractDrillTable(nested, false, &changed, f.load.c_str(), host));
    const auto drills = host.Drills();
    // The passed-over sections count towards the limit: of sections 1 to 5 only 0.03 stays, and 6
    // to 1000 give 995 more, 996 in all.
    EXPECT_EQ(drills.size(), 1u + (1000 - 5)) << "sizes that are no holes are passed over; reading stops at 1000";
    for (const auto& [hole, comment] : drills) EXPECT_TRUE(hole > 0 && hole < 1) << hole;
    // Exactly one, so the -0.03 was not taken for its positive size.
    EXPECT_EQ(std::count_if(drills.begin(), drills.end(), [](const auto& d) { return d.first == 0.03; }), 1);
}

TEST(ToolTableSnapshots, RuboutTableIsCarriedAsItLiesOnDisk) {
    SnapshotFolders f;
    FakeHost host;
    host.ruboutPath = mivra::test::TestDataPath("project/RuboutToolTable.tbl").string();
    CNCProjectClass project;
    // No folder is passed: the table comes from the file at the host's path and not from state in
    // memory.
    ASSERT_TRUE(EmbedRuboutTable(project, host));
    ASSERT_TRUE(ExtractRuboutTable(*Nested(project, kRuboutTableRecord), f.load.c_str()));
    EXPECT_EQ(ReadFileBytes(f.load / "~RuboutTable.tbl"), ReadFileBytes(host.ruboutPath));

    FakeHost noDrills;
    // Without a drill list the host is refused throughout, even for the rub-out table, whose path
    // is still good.
    noDrills.drills.reset();
    noDrills.ruboutPath = host.ruboutPath;
    EXPECT_FALSE(EmbedRuboutTable(project, noDrills));
    EXPECT_FALSE(EmbedDrillTable(project, f.save.c_str(), noDrills));
    bool changed;
    EXPECT_FALSE(ExtractDrillTable(project, false, &changed, f.load.c_str(), noDrills));
}

// Gives each tool its own comment, so a record restored to the wrong place shows. Slots 2 and 6
// are off, to cover gaps in the middle of the table.
JobToolSettings SampleJob() {
    JobToolSettings job{};
    for (int slot = 0; slot < 8; ++slot) {
        job.slots.tool[slot] = Tool(0.006 + 0.001 * slot, ("slot " + std::to_string(slot + 1)).c_str());
        job.slots.tool[slot].Operation = 1;
        job.slots.enabled[slot] = slot != 2 && slot != 6;
    }
    job.tools.cutTool = Tool(0.0394, "cut");
    job.tools.singleTool = Tool(0.008, "stencil");
    job.tools.markingDrillTool = Tool(0.008, "marking");
    job.tools.drillEpTool = Tool(0.0394, "drill ep");
    job.tools.finalCutTool = Tool(0.0625, "final");
    job.cut = {1, 1, 3};
    job.stencil = {4.0, 1.5, 0.75};
    return job;
}

TEST(ToolTableSnapshots, JobToolSettingsComeBack) {
    SnapshotFolders f;
    FakeHost saver;
    saver.job = SampleJob();
    CNCProjectClass project;
    ASSERT_TRUE(EmbedToolSettings(project, f.save.c_str(), saver));

    FakeHost loader;
    // Slot 2 is off in the saved job, so this tool shows whether the extract clears slots that the
    // snapshot does not hold.
    loader.job.slots.tool[2] = Tool(0.5, "kept");
    ASSERT_TRUE(ExtractToolSettings(*Nested(project, kToolSettingsRecord), false, f.load.c_str(), loader));
    const JobToolSettings& want = saver.job;
    const JobToolSettings& got = loader.job;
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(got.slots.enabled[slot], want.slots.enabled[slot]) << slot;
        if (want.slots.enabled[slot]) {
            EXPECT_STREQ(got.slots.tool[slot].Comment, want.slots.tool[slot].Comment);
        }
    }
    EXPECT_STREQ(got.slots.tool[2].Comment, "kept") << "a disabled slot is not in the snapshot";
    EXPECT_STREQ(got.tools.cutTool.Comment, "cut");
    EXPECT_STREQ(got.tools.singleTool.Comment, "stencil");
    EXPECT_STREQ(got.tools.markingDrillTool.Comment, "marking");
    EXPECT_STREQ(got.tools.drillEpTool.Comment, "drill ep");
    EXPECT_DOUBLE_EQ(got.tools.finalCutTool.Diameter, 0.0625);
    EXPECT_EQ(got.cut.drillEnabled, 1);
    EXPECT_EQ(got.cut.finalCutEnabled, 1);
    EXPECT_EQ(got.cut.finalCutPasses, 3);
    EXPECT_DOUBLE_EQ(got.stencil.thicknessMil, 4.0);
    EXPECT_DOUBLE_EQ(got.stencil.toolTipMil, 1.5);
    EXPECT_DOUBLE_EQ(got.stencil.offsetMil, 0.75);
    // Each callback has to run exactly once for a full restore.
    EXPECT_EQ(loader.stencilRestored, 1);
    EXPECT_EQ(loader.slotTableReset, 1);
    EXPECT_EQ(ReadFileBytes(f.load / "~Tools.tbl"), ReadFileBytes(f.save / "~Tools.tbl"));
}

TEST(ToolTableSnapshots, SettingsRulesOnSaveAndRestore) {
    SnapshotFolders f;
    // Final cut stays off while the main setting is off, on both sides.
    FakeHost saver;
    saver.job = SampleJob();
    saver.finalCutTool = false;
    CNCProjectClass project;
    ASSERT_TRUE(EmbedToolSettings(project, f.save.c_str(), saver));
    // The embed changes the host's own job as well as the text it writes, so the job in memory and
    // the snapshot agree.
    EXPECT_EQ(saver.job.cut.finalCutEnabled, 0);
    EXPECT_NE(ReadFileBytes(f.save / "~Tools.tbl").find("FinalCutEnabled=0"), std::string::npos);

    // Asks for both options, but neither can hold: the drill of 0.05 is wider than the cut tool of
    // 0.03, and the loader's main setting for the final cut is off.
    const std::string wideDrill =
        "[Tool8]\r\nOperation=8\r\nDiameter=0.03\r\n[Tool256]\r\nOperation=4\r\nDiameter=0.05\r\n"
        "[CUT]\r\nDrillEnabled=1\r\nFinalCutEnabled=1\r\n";
    CNCProjectClass crafted;
    crafted.AddCompressed(kToolSettingsContentsId, wideDrill.data(), int(wideDrill.size()));
    FakeHost loader;
    loader.finalCutTool = false;
    loader.job.stencil = {6.0, 2.0, 1.0};
    ASSERT_TRUE(ExtractToolSettings(crafted, false, f.load.c_str(), loader));
    EXPECT_EQ(loader.job.cut.finalCutEnabled, 0);
    EXPECT_EQ(loader.job.cut.drillEnabled, 0) << "a drill wider than the cut tool is switched off";
    // The text has no number of passes and the loader's was 0, so 1 is put in.
    EXPECT_EQ(loader.job.cut.finalCutPasses, 1);
    // All slots were off and the snapshot has no tool with operation 1, yet the first slot ends up
    // on.
    EXPECT_EQ(loader.job.slots.enabled[0], 1);
    EXPECT_DOUBLE_EQ(loader.job.stencil.thicknessMil, 6.0) << "absent values keep the current ones";

    // Importing into the current job changes nothing at all.
    FakeHost current;
    current.job = SampleJob();
    const JobToolSettings before = current.job;
    // The call still reports success, although nothing is applied. The same record changed a host
    // above, so it is the import argument that makes the difference.
    EXPECT_TRUE(ExtractToolSettings(crafted, true, f.load.c_str(), current));
    EXPECT_EQ(std::memcmp(&before, &current.job, sizeof before), 0);
    EXPECT_EQ(current.slotTableReset, 0);
    CNCProjectClass empty;
    // A project without the settings contents is refused, unlike the import above, which returned
    // true.
    EXPECT_FALSE(ExtractToolSettings(empty, false, f.load.c_str(), current));
}

}  // namespace
