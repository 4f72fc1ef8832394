// The marking-drill and entry-point drill programs, and the export of
// every program to files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/DrillProgramBuilder.h"
#include "app/writers/EntryPointDrill.h"
#include "app/writers/ProgramExport.h"
#include "app/writers/WriterGlobals.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

// The writers work on process-wide state: the G-code buffer, the tool stores, the entry-point
// lists and the writer globals. Resetting on both sides of a test keeps one test's leftovers out
// of the next and lets a test change a global without putting it back.
class JobHoleProgramsTest : public testing::Test {
protected:
    JobHoleProgramsTest() {
        ResetWriterGlobals();
        ResetToolStores();
        FreeEntryPointLists();
    }
    ~JobHoleProgramsTest() override {
        FreeEntryPointLists();
        ResetProgramToolList();
        ClearGcodeBuffer();
        ResetToolStores();
        ResetWriterGlobals();
    }
};

// The text is copied by the buffer's own length, and a buffer with no text pointer yet reads as an
// empty string, so a test may call this even when nothing was written.
std::string Buffer() {
    return GcodeBuffer.text ? std::string(GcodeBuffer.text, static_cast<size_t>(GetGcodeBufferLength())) : "";
}

// The X, Y of every drilling line (the cycle's modal lines included, an
// omitted word keeping its value) in program order.
std::vector<std::pair<double, double>> DrillPoints(const std::string& program) {
    std::vector<std::pair<double, double>> points;
    const std::regex word(R"(([XY])(-?[0-9.]+))");
    // X and Y live outside the line loop because the words are modal: after "X1 Y1" a line with
    // only "X5" means the point (5, 1).
    double x = 0, y = 0;
    std::istringstream lines(program);
    for (std::string line; std::getline(lines, line);) {
        // Only numbered lines count, which drops the parenthesised header and comment lines, whose
        // sizes and tool texts are no positions. Rapids go too, as they would list points that are
        // merely approached. A program written without N words would give an empty list.
        if (line.empty() || line[0] != 'N' || line.find("G00") != std::string::npos) continue;
        bool moved = false;
        for (std::sregex_iterator m(line.begin(), line.end(), word), end; m != end; ++m) {
            ((*m)[1] == "X" ? x : y) = std::stod((*m)[2]);
            moved = true;
        }
        // A numbered line with neither X nor Y, such as a plain Z move, adds no point.
        if (moved) points.emplace_back(x, y);
    }
    return points;
}

TEST_F(JobHoleProgramsTest, EntryPointTourTakesTheNearestPointFirst) {
    struct Case {
        std::vector<EntryPoint> points;
        std::vector<int> order;
    };
    // The tour starts at the origin and the expected order holds indexes into the points. In the
    // first case (1, 0) is 1 away and comes first; from there (2, 0) is 1 away and (5, 0) is 4,
    // which gives 0, 2, 1. In the third, (-1, -1) is 1.41 from the origin against 2.83 for (2, 2).
    const Case cases[] = {
        {{{1, 0}, {5, 0}, {2, 0}}, {0, 2, 1}},
        {{{0, 3}, {3, 0}}, {0, 1}},  // a tie keeps the earlier point
        {{{-1, -1}, {4, 4}, {2, 2}}, {0, 2, 1}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(EntryPointTour(c.points), c.order);
}

TEST_F(JobHoleProgramsTest, EntryPointProgramDrillsEachCollectedPointOnce) {
    BeginEntryPointCollection(0, true);
    for (auto [x, y] : std::vector<std::pair<double, double>>{{1, 0}, {5, 0}, {2, 0}, {5, 0}}) AddEntryPoint(x, y);
    // Zero is the answer for a point already in the list as well as for collection being off, as
    // the disabled side below shows.
    EXPECT_EQ(AddEntryPoint(1, 0), 0);  // a contour entered at a known point
    ASSERT_TRUE(WriteEntryPointProgram(true));
    const std::string program = Buffer();
    // The points went in as 1, 5, 2 along X and come out as 1, 2, 5: the program follows the
    // nearest-point tour, not the order of collection.
    EXPECT_EQ(DrillPoints(program), (std::vector<std::pair<double, double>>{{1, 0}, {2, 0}, {5, 0}})) << program;
    EXPECT_NE(program.find("from mechanical files DRILL CUT )"), std::string::npos);
    EXPECT_NE(program.find("( *** Hole 0.0394\" T1 0.0394\"/1.001mm DRILL CUT S"), std::string::npos) << program;
    EndEntryPointCollection(0);
    // Ending the collection keeps the side's list: five calls with two repeats leave three points.
    // The other side's list is separate and still empty.
    EXPECT_EQ(EntryPointList(0).size(), 3u);
    EXPECT_TRUE(EntryPointList(1).empty());

    // "DrillEnabled" off: no list, no program.
    BeginEntryPointCollection(1, false);
    EXPECT_EQ(AddEntryPoint(3, 3), 0);
    EXPECT_FALSE(WriteEntryPointProgram(false));
    EndEntryPointCollection(1);
    EXPECT_TRUE(EntryPointList(1).empty());
    // A side whose cut produced no point builds nothing.
    BeginEntryPointCollection(1, true);
    EXPECT_FALSE(WriteEntryPointProgram(true));
    EndEntryPointCollection(1);
    EXPECT_TRUE(EntryPointList(1).empty());
}

// A drill layer of holes in file inches (Y as the file has it).
struct DrillFixture {
    CNCVector layer{0, nullptr, nullptr, nullptr, "board.drl", nullptr, 0, 0, 0, 0};
    TDrill drill;
    int count = 0;
    // With a resolution of 1 and a height of 0 the stored Y of -y turns back into y in the
    // program, so a test can name its points as the program prints them.
    DrillFixture() {
        layer.Resolution = 1;
        layer.LayerHeight = 0;
    }
    void Add(double diameter, double x, double y, bool slot = false) {
        DrillHole hole{};
        hole.Diameter = diameter;
        hole.X = x;
        hole.Y = -y;
        hole.EndX = slot ? x + 0.1 : x;
        hole.EndY = -y;
        hole.Slot = slot ? 1 : 0;
        // The count is raised before use, so the first hole has key 1 and each further hole a key
        // of its own.
        drill.Holes()->Put(&hole, static_cast<uint64_t>(++count));
    }
};

TEST_F(JobHoleProgramsTest, MarkingProgramSpotsBothSidesAcrossSizesSkippingSlotsAndRouters) {
    DrillFixture top, bottom;
    top.Add(0.04, 1, 1);
    top.Add(0.04, 3, 1);
    top.Add(0.04, 3.2, 1.1, true);  // a slot
    top.Add(0.02, 5, 1);
    bottom.Add(0.02, 3.1, 1);
    bottom.Add(0.125, 2, 2);  // routed
    Tarray routers(kDrillToolEntrySize, 1, 4);
    DrillToolEntry router{};
    router.HoleDiameter = 0.125;
    router.Tool.Type = kToolTypeRouter;
    router.Tool.Diameter = 0.0394;
    router.Tool.ToolID = -1;
    // The table's elements are kDrillToolEntrySize bytes long, so the entry is first stored into a
    // buffer of that size instead of being put in as the struct itself.
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    StoreDrillToolEntry(router, bytes.data());
    // The key is the entry's hole diameter of 0.125 in times 10000.
    routers.Put(bytes.data(), static_cast<uint64_t>(1250));
    // The store now points at a table that is local to this test, so the pointer has to be taken
    // out again before the table goes out of scope.
    GetToolStores().drillTools = &routers;

    const std::vector<DrillJobLayer> layers = {{&top.layer, &top.drill, 0, true},
                                               {&bottom.layer, &bottom.drill, 1, true}};
    ASSERT_TRUE(BuildMarkingDrillProgram(layers, 0));
    const std::string program = Buffer();
    // Smallest size first from the origin, then the 0.04 in holes from
    // where the 0.02 in tour ended: (3.1, 1) is nearer to (3, 1) than to (1, 1).
    EXPECT_EQ(DrillPoints(program), (std::vector<std::pair<double, double>>{{3.1, 1}, {5, 1}, {3, 1}, {1, 1}}))
        << program;
    // Six holes were added; the slot and the routed 0.125 in hole are left out, which leaves three
    // from the top and one from the bottom.
    EXPECT_EQ(HolesWrittenByLastProgram(), 4);
    EXPECT_NE(program.find("from drill files MARKING DRILL )"), std::string::npos);
    EXPECT_EQ(program.find("ROUTER"), std::string::npos) << program;
    // The router has no header line but keeps its place in the numbering;
    // a tool is listed under the number the drill program calls it by.
    EXPECT_EQ(program.find("( Hole 3 "), std::string::npos) << program;
    // Hole and tool numbers are separate counts. By size the holes are 0.02, 0.04 and 0.125, so
    // 0.04 is hole 2, yet its tool is number 3.
    EXPECT_NE(program.find("( Hole 2 0.0400\", Tool 3: 0.0400 DRILL"), std::string::npos) << program;
    EXPECT_NE(program.find("MARKING DRILL S"), std::string::npos);
    GetToolStores().drillTools = nullptr;

    // "SDE" off: the job has no marking-drill program.
    DrillJobBuilders builders([&] { return layers; });
    ProgramSlots slots;
    // The flag is still at its reset value here, so this run relies on marking drills being off by
    // default.
    BuildAllPrograms(builders, slots);
    EXPECT_FALSE(slots.Has(kProcessMarkingDrillTop));
    WriterGlobals.Programs.MarkingDrill = true;
    BuildAllPrograms(builders, slots);
    EXPECT_TRUE(slots.Has(kProcessMarkingDrillTop));
    // One program spots the holes of both sides, so only the top slot is filled, even though a
    // bottom layer is in the job.
    EXPECT_FALSE(slots.Has(kProcessMarkingDrillBottom));
}

TEST_F(JobHoleProgramsTest, ExportWritesOneFilePerProgramUnderItsProcessName) {
    mivra::test::TestEnvironment env;
    ProgramSlots all;
    // Each program's text is its own list name, so the content of a file tells which program
    // landed in it.
    for (const ProcessInfo& process : kProcesses) all.Set(process.code, std::string(process.listText) + "\r\n");
    const std::string folder = (env.root() / "out").string();
    std::filesystem::create_directories(folder);
    ProgramExportResult result;
    int shown = 0;
    EXPECT_TRUE(ExportAllPrograms(
        all, {folder, "Board1", "GNC"}, [&](const std::string&) { ++shown; }, &result));
    // Seven programs for each side and two stencils make 16; the final cuts were set too but are
    // not counted.
    EXPECT_EQ(result.written, 16);
    EXPECT_EQ(shown, 0);
    std::set<std::string> names;
    // A directory is listed in no fixed order, so the names are compared as sets.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    std::set<std::string> expected;
    for (const char* name :
         {"Insulation (Top)", "Marking Drill (Top)", "Drill (Top)", "Countersink (Top)", "Rubout (Top)", "Cut (Top)",
          "Drill EP (Top)", "Insulation (Bottom)", "Marking Drill (Bottom)", "Drill (Bottom)", "Countersink (Bottom)",
          "Rubout (Bottom)", "Cut (Bottom)", "Drill EP (Bottom)", "Stencil (Top)", "Stencil (Bottom)"})
        expected.insert(std::string("Board1 - ") + name + ".GNC");
    EXPECT_EQ(names, expected) << "the final cuts are not exported";
    EXPECT_EQ(mivra::test::ReadFileBytes(folder + "/Board1 - Drill (Top).GNC"), "Drill (Top)\r\n");

    // Without a prefix; only the programs that exist; older files stay.
    ProgramSlots top;
    top.Set(kProcessInsulationTop, "x");
    EXPECT_TRUE(ExportAllPrograms(top, {folder, "", "GNC"}, nullptr, &result));
    // The same result object reads 1 and not 17, so each export starts its counts afresh. The null
    // callback is accepted as long as nothing has to be shown.
    EXPECT_EQ(result.written, 1);
    EXPECT_TRUE(std::filesystem::exists(folder + "/Insulation (Top).GNC"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/Board1 - Cut (Bottom).GNC"));

    // A name over 255 bytes fails as a failed write does.
    EXPECT_FALSE(ExportAllPrograms(top, {folder, std::string(250, 'p'), "GNC"}, nullptr, &result));
    // The name is 250 bytes of prefix plus 23 for " - Insulation (Top).GNC", 273 in all.
    EXPECT_EQ(result.failed, 1);
}

// A read-only folder (or, for root, who writes anywhere, a file standing
// where the folder should be).
TEST_F(JobHoleProgramsTest, UnwritableFolderGivesOneBoxListingEveryProgram) {
    mivra::test::TestEnvironment env;
    const std::string folder = (env.root() / "locked").string();
    if (geteuid() == 0) {
        mivra::test::WriteFileBytes(folder, "");
    } else {
        std::filesystem::create_directories(folder);
        // Mode 0555 still lets the folder be listed and entered, but no file can be created in it.
        chmod(folder.c_str(), 0555);
    }
    ProgramSlots slots;
    slots.Set(kProcessInsulationTop, "a");
    slots.Set(kProcessCutBottom, "b");
    // The final cut adds neither a line to the box nor a failure to the count, because it is not
    // exported at all.
    slots.Set(kProcessFinalCutTop, "c");
    std::vector<std::string> boxes;
    ProgramExportResult result;
    EXPECT_FALSE(ExportAllPrograms(
        slots, {folder, "B", "nc"}, [&](const std::string& t) { boxes.push_back(t); }, &result));
    // Write permission comes back before the ASSERT, which would leave the test early and the
    // folder locked.
    if (geteuid() != 0) chmod(folder.c_str(), 0755);
    ASSERT_EQ(boxes.size(), 1u);
    // The failures are gathered into one text, a line for each file in program order, and the
    // common reason follows once after a blank line.
    EXPECT_EQ(boxes[0], "Cannot create the '" + folder + "/B - Insulation (Top).nc' file!\r\nCannot create the '" +
                            folder + "/B - Cut (Bottom).nc' file!\r\n\r\nInvalid path, access rights or file in use!");
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(result.failed, 2);
}

}  // namespace
