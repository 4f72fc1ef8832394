// The import pipeline over a recording board: step headers, the top step,
// step-and-repeat copies (positions, nesting, cycles, refusals, the table's
// capacity), the step placement the placed steps are converted with, and
// what the summary tells.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbImport.h"
#include "app/odbpp/StepPlacement.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/odbpp/OdbTestFiles.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// A board that records what the import does: each output set becomes a
// template of one item per file, each copy as many items again.
class RecordingBoard : public OdbImportHost {
public:
    // The capacity counts items, not copies. Tests that need a full table pass a small one; the
    // others keep 8192.
    explicit RecordingBoard(fs::path root, int capacity = 8192) : root_(std::move(root)), capacity_(capacity) {}

    // The step name is the last part of the folder, which is how ImportOutputSet later learns
    // which step a set belongs to. The running number keeps folders apart even when two calls pass
    // the same name.
    std::string OutputFolder(const std::string& stepName) override {
        const fs::path folder = root_ / ("~" + std::to_string(folders_++)) / stepName;
        fs::create_directories(folder);
        return folder.string();
    }
    // Counts one item per slot that holds a path and takes the step name from the folder of the
    // last such file. A set with no files returns false before anything is recorded, so ids and
    // names stay in line.
    bool ImportOutputSet(const OdbOutputSet& set, OdbTemplate& made) override {
        int items = 0;
        std::string step;
        for (const std::string& path : set.slots) {
            if (path.empty()) continue;
            ++items;
            step = fs::path(path).parent_path().filename().string();
        }
        if (items == 0) return false;
        // The id is the index the step name is about to get in imported, so it must be read before
        // the push_back. PlaceCopy and DeleteTemplate look the name up by it.
        made.id = static_cast<int>(imported.size());
        made.items = items;
        imported.push_back(step);
        sets.push_back(set);
        live_ += items;
        return true;
    }
    // Templates count against the capacity as long as they are live. A copy of a two-file step
    // needs two free items, not one.
    int FreeItemCapacity() override { return capacity_ - live_; }
    // Accepts every copy and does not check the capacity itself. A limit on copies seen in a test
    // therefore comes from the import having asked FreeItemCapacity.
    bool PlaceCopy(const OdbTemplate& source, const OdbCopy& copy) override {
        copies.push_back({imported.at(static_cast<size_t>(source.id)), copy});
        live_ += source.items;
        return true;
    }
    // Gives back the template's own items; the copies made from it stay counted in live_.
    void DeleteTemplate(const OdbTemplate& source) override {
        deleted.push_back(imported.at(static_cast<size_t>(source.id)));
        live_ -= source.items;
    }
    // A group needs at least two live items, so a single imported file reports false here.
    bool GroupImportedObjects() override { return live_ >= 2; }
    int NewItemCount() override { return live_; }

    std::vector<std::string> imported, deleted;
    std::vector<OdbOutputSet> sets;
    std::vector<std::pair<std::string, OdbCopy>> copies;

private:
    fs::path root_;
    int capacity_;
    int folders_ = 0;
    // Items now on the board: raised by ImportOutputSet and PlaceCopy, lowered by DeleteTemplate,
    // and read by the capacity, group and count answers.
    int live_ = 0;
};

// What one run gives back. In these tests a successful result is the number of converted steps
// plus the number of placed copies.
struct Imported {
    int result = 0;
    std::string summary;
    OdbImportResult details;
};

// The board is passed in by the caller, so its records can be checked next to the returned summary
// and details.
Imported Import(const fs::path& job, RecordingBoard& board) {
    Imported imported;
    imported.result = ImportOdbJob(job.string(), imported.summary, board, &imported.details);
    return imported;
}

// GoogleTest builds a new fixture object for each test, so the job and output folders under env_
// are not shared between tests.
class OdbImportTest : public ::testing::Test {
protected:
    fs::path Job() const { return env_.root() / "job"; }
    fs::path Out() const { return env_.root() / "out"; }
    TestEnvironment env_;
};

TEST_F(OdbImportTest, PanelOfThreeByTwoBoards) {
    WritePanelStep(Job(), "board", "X_DATUM=0\nY_DATUM=0\n");
    // The arguments are name, x, y, dx, dy, nx, ny. The name is in capitals while the folder is
    // "board", so the match has to ignore case.
    WritePanelStep(Job(), "panel", RepeatBlock("BOARD", 1, 2, 3, 4, 3, 2));
    RecordingBoard board(Out());
    const Imported imported = Import(Job(), board);
    // One conversion of the panel, one of the board, six copies.
    EXPECT_EQ(imported.result, 8);
    EXPECT_EQ(imported.details.topStep, "panel");
    // The panel is converted first, and the board once for all six copies.
    EXPECT_EQ(board.imported, (std::vector<std::string>{"panel", "board"}));
    // The board was a template to copy from and is removed afterwards; the top step's own items
    // stay.
    EXPECT_EQ(board.deleted, std::vector<std::string>{"board"});
    ASSERT_EQ(board.copies.size(), 6u);
    // Copies come row by row with the x index running fastest. Copy n = 4 is i = 1, j = 1 and sits
    // at dx 4000, dy -6000.
    for (int j = 0, n = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i, ++n) {
            const OdbCopy& copy = board.copies[static_cast<size_t>(n)].second;
            EXPECT_EQ(board.copies[static_cast<size_t>(n)].first, "board");
            // One inch is 1000 dots, and the y offset changes sign because dots count in the
            // opposite vertical direction to the job.
            EXPECT_DOUBLE_EQ(copy.dxDots, (1 + 3 * i) * 1000.0) << i << "," << j;
            EXPECT_DOUBLE_EQ(copy.dyDots, -(2 + 4 * j) * 1000.0) << i << "," << j;
        }
    }
    EXPECT_TRUE(imported.details.grouped);
    // The summary keeps the name as the header spells it, 'BOARD', while the copies above carry
    // the folder's name.
    EXPECT_NE(imported.summary.find(" top step: 'panel' \r\n   rep[1]: 'BOARD' 3x2 \r\n"), std::string::npos)
        << imported.summary;
    EXPECT_NE(imported.summary.find(" 6 step copies placed"), std::string::npos) << imported.summary;
    // Each step's files were written once, into a folder of its own.
    EXPECT_TRUE(fs::exists(fs::path(board.sets[1].slots[0]).parent_path() / "board_top_layer.GTL"));
}

// A '\\' in a Linux path is part of a name: the job is found where the path
// says, with or without a compressed file; a path that does not exist as
// given is read with '\\' as a separator.
TEST_F(OdbImportTest, PathsWithABackslashAreTheLinuxNamesTheyAre) {
    // Each "\\" is one backslash in the string. In the "windows" row folder and argument differ,
    // so it depends on the fallback to separators; in the other rows they are equal and must be
    // taken literally.
    const struct {
        const char* folder;
        const char* argument;
        bool compressed;
    } cases[] = {
        {"exports/back\\slash/odb", "exports/back\\slash/odb", false},
        {"exports/odb\\job", "exports/odb\\job", false},
        {"windows/odb", "windows\\odb", false},
        {"packed/odb\\job", "packed/odb\\job", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const fs::path job = env_.root() / c.folder;
        WritePanelStep(job, "board", "");
        if (c.compressed) {
            // GTEST_SKIP leaves the whole test, not just this round. The compressed row is the
            // last one, so the three others have been checked by then.
            if (!HaveProgram("compress")) GTEST_SKIP() << "ncompress is not installed";
            // With -f a small profile is compressed even if it does not shrink; without it
            // compress could leave the file as it was and the case would test nothing.
            ASSERT_EQ(RunCommand("compress -f " + Quoted(job / "steps" / "board" / "profile") + " 2>&1").exitCode, 0);
        }
        RecordingBoard board(Out());
        const Imported imported = Import(env_.root().string() + "/" + c.argument, board);
        EXPECT_EQ(imported.result, 1) << imported.summary;
        EXPECT_EQ(board.imported, std::vector<std::string>{"board"});
        ASSERT_EQ(board.sets.size(), 1u);
        // Slot 2 holds the profile's outline. In the compressed row it can be filled only if
        // profile.Z was found and decoded under the path with the backslash.
        EXPECT_FALSE(board.sets[0].slots[2].empty()) << "the profile's outline";
    }
}

// Layers that are not read whole reach the summary, the notes box's text:
// a features file cut inside a record, one cut inside a surface, a drill
// layer with a record that does not parse, a component row skipped for its
// position (named with its line); whole layers say nothing.
TEST_F(OdbImportTest, LayersNotReadWholeAreNamedInTheSummary) {
    // Lays down a good job first; the writes below then put damaged layer files into it.
    WritePanelStep(Job(), "board", "");
    const fs::path layers = Job() / "steps" / "board" / "layers";
    WriteText(layers / "top_layer" / "features", "UNITS=INCH\n$0 r10\n#\nP 0.2 0.1 0 P 0 0\nP 0.3 0.");
    WriteText(layers / "bottom_layer" / "features", "UNITS=INCH\n$0 r10\nP 0.2 0.1 0 P 0 0\nS P 0\nOB 0 0 I\n");
    WriteText(layers / "drill" / "features", "UNITS=INCH\n$0 r10\nP 0.2 0.1 0 P 0 0\nP 0.5\n");
    WriteText(layers / "drill" / "tools", "UNITS=INCH\n");
    WriteText(layers / "silk" / "features", "UNITS=INCH\n$0 r10\nP 0.2 0.1 0 P 0 0\n");
    // R1 is good and R2 has nan as its x. The bad row is skipped by itself, and the note gives its
    // name and its line, 3.
    WriteText(layers / "comp_+_top" / "components", "UNITS=INCH\nCMP 0 0.1 0.1 0 N R1 X\nCMP 0 nan 0.1 0 N R2 X\n");
    WriteText(layers / "comp_+_top" / "features", "UNITS=INCH\n");
    RecordingBoard board(Out());
    const Imported imported = Import(Job(), board);
    // Damage in a layer does not fail the import: the step still counts as one converted step, and
    // the notes carry the rest.
    EXPECT_EQ(imported.result, 1) << imported.summary;
    for (const char* note : {
             "layer 'bottom_layer' not read whole: unterminated ODB++ surface starting at input line 4\r\n",
             "layer 'drill' not read whole: drill pad record at input line 4 lacks its y: P 0.5 (1 more lines in the log)\r\n",
             "layer 'top_layer' not read whole: the file ends inside its record at input line 5: cut short (",
             "layer 'comp_+_top' not read whole: PnP component 'R2' at line 3 has a position or rotation that is not "
             "finite or out of range; row skipped",
         })
        EXPECT_NE(imported.summary.find(note), std::string::npos) << imported.summary;
    // The silk layer is the control: its file is whole, so its quoted name must not turn up in the
    // summary.
    EXPECT_EQ(imported.summary.find("'silk'"), std::string::npos) << imported.summary;
    EXPECT_NE(imported.details.notes.find("layer 'drill'"), std::string::npos);
}

// Three levels: the sheet places two panels, and each panel places four boards.
TEST_F(OdbImportTest, NestedPanelsPlaceEveryCopyAndLeaveNoTemplate) {
    WritePanelStep(Job(), "board", "");
    WritePanelStep(Job(), "panel", RepeatBlock("board", 0.5, 0.5, 2, 1, 2, 2));
    WritePanelStep(Job(), "sheet", RepeatBlock("panel", 10, 20, 5, 0, 2, 1));
    RecordingBoard board(Out());
    const Imported imported = Import(Job(), board);
    // The sheet is the one step that no other step places.
    EXPECT_EQ(imported.details.topStep, "sheet");
    // Every step converted once.
    EXPECT_EQ(board.imported, (std::vector<std::string>{"sheet", "board", "panel"}));
    std::vector<std::pair<double, double>> boards;
    int panels = 0;
    // Splits the recorded copies by step. The order of boards against panels is left open, but the
    // order among the boards is kept for the comparison below.
    for (const auto& [step, copy] : board.copies) {
        if (step == "board") boards.emplace_back(copy.xInch, copy.yInch);
        panels += step == "panel";
    }
    EXPECT_EQ(panels, 2);
    ASSERT_EQ(boards.size(), 8u);
    // Sheet copy k at (10 + 5k, 20); board (i, j) of it at + (0.5 + 2i, 0.5 + j).
    std::vector<std::pair<double, double>> expected;
    // The order is sheet copy, then row, then column. For k = 1, j = 1, i = 0 the board lies at x
    // = 10 + 5 + 0.5 = 15.5 and y = 20 + 0.5 + 1 = 21.5.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) expected.emplace_back(10 + 5 * k + 0.5 + 2 * i, 20 + 0.5 + j);
    // Exact comparison of doubles holds here because all the terms are whole numbers or halves,
    // which binary floating point stores without rounding.
    EXPECT_EQ(boards, expected);
    // Three converted steps and ten copies, eight boards and two panels, give 13.
    EXPECT_EQ(imported.result, 1 + 2 + 8 + 2);
    // Sorted first because the test fixes which templates are deleted, not in which order.
    std::sort(board.deleted.begin(), board.deleted.end());
    EXPECT_EQ(board.deleted, (std::vector<std::string>{"board", "panel"}));
}

TEST_F(OdbImportTest, CyclesEndAtOnceAndAreReported) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> steps;  // name, header
        // Zero means the count is not checked for this case, not that zero is expected.
        int result;
        const char* note;
    };
    // In the first case the panel still gets its four boards, and just the board's entry for
    // itself is refused, giving 6. In the last case the step refers to itself, so no unreferenced
    // step is left to start from.
    const Case cases[] = {
        {"a step that repeats itself",
         {{"board", RepeatBlock("board", 0, 0, 1, 1, 50, 50)}, {"panel", RepeatBlock("board", 0, 0, 1, 1, 2, 2)}},
         1 + 1 + 4,
         "step 'board' places 'board', which encloses it; entry refused"},
        {"two steps placing each other",
         {{"a", RepeatBlock("b", 0, 0, 1, 1, 40, 40)},
          {"b", RepeatBlock("a", 0, 0, 1, 1, 40, 40)},
          {"panel", RepeatBlock("a", 0, 0, 1, 1, 1, 1)}},
         0,
         "step 'b' places 'a', which encloses it; entry refused"},
        {"the only step repeats itself", {{"solo", RepeatBlock("solo", 0, 0, 1, 1, 2, 2)}}, 0, "no top step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh environment per case, since steps left from an earlier case would change which
        // step is on top.
        TestEnvironment env;
        const fs::path job = env.root() / "job";
        for (const auto& [name, header] : c.steps) WritePanelStep(job, name, header);
        RecordingBoard board(env.root() / "out");
        const auto start = std::chrono::steady_clock::now();
        const Imported imported = Import(job, board);
        // Refused before any repeat is expanded: 40 x 40 steps that place
        // each other would never end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        if (c.result > 0) {
            EXPECT_EQ(imported.result, c.result);
        }
        EXPECT_NE(imported.summary.find(c.note), std::string::npos) << imported.summary;
    }
}

TEST_F(OdbImportTest, RefusedEntriesAndAFullTable) {
    WritePanelStep(Job(), "board", "");
    // Four entries: two with a repeat count below one, one naming a step that does not exist, and
    // a valid 10 x 10. The unknown name is not among the two that refusedEntries counts.
    WritePanelStep(Job(), "panel",
                   RepeatBlock("board", 0, 0, 1, 1, 0, 3) + RepeatBlock("board", 0, 0, 1, 1, 2, -1) +
                       RepeatBlock("nothing", 0, 0, 1, 1, 2, 2) + RepeatBlock("board", 0, 0, 1, 1, 10, 10));
    // The panel's two files and the board's two leave room for 3 copies.
    RecordingBoard board(Out(), 2 + 2 + 3 * 2 + 1);
    const Imported imported = Import(Job(), board);
    EXPECT_EQ(board.copies.size(), 3u);
    EXPECT_EQ(imported.details.refusedEntries, 2);
    // 10 x 10 copies asked for, less the 3 placed.
    EXPECT_EQ(imported.details.missingCopies, 97);
    EXPECT_EQ(imported.result, 1 + 1 + 3);
    for (const char* note : {"step 'panel' repeats 'board' 0x3 times; entry refused",
                             "step 'panel' repeats 'board' 2x-1 times; entry refused",
                             "97 copies of step 'board' not placed: the object table is full"})
        EXPECT_NE(imported.summary.find(note), std::string::npos) << imported.summary;
}

// Mirrored and turned copies in inch and millimetre jobs with a datum: the
// copies sit at (X + i DX, Y + j DY); the board's pad at (0.2, 0.1) inch,
// taken about the datum (0.1, 0.05) inch, mirrored in X and turned 90
// degrees clockwise lands at (0.05, 0.1) inch in the converted file.
TEST_F(OdbImportTest, MirroredAndTurnedStepsInInchAndMillimetreJobs) {
    // The millimetre job is the same geometry with its lengths multiplied by 25.4, so both rounds
    // must give the same dots and the same Gerber coordinates.
    for (const bool mm : {false, true}) {
        SCOPED_TRACE(mm ? "mm" : "inch");
        TestEnvironment env;
        const fs::path job = env.root() / "job";
        const double k = mm ? 25.4 : 1.0;
        char datum[128];
        std::snprintf(datum, sizeof datum, "X_DATUM=%g\nY_DATUM=%g\n", 0.1 * k, 0.05 * k);
        WritePanelStep(job, "board", datum, mm);
        // DY is given but has no effect with one row, so both copies share the same y.
        WritePanelStep(job, "panel", RepeatBlock("board", 1 * k, 2 * k, 3 * k, 4 * k, 2, 1, 90, "yes"), mm);
        RecordingBoard board(env.root() / "out");
        const Imported imported = Import(job, board);
        ASSERT_EQ(board.copies.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            // Compared with a tolerance because the millimetre values pass through a unit
            // conversion. Copy 1 lies at (1 + 3) * 1000 = 4000 dots.
            EXPECT_NEAR(board.copies[static_cast<size_t>(i)].second.dxDots, (1 + 3 * i) * 1000.0, 1e-6);
            EXPECT_NEAR(board.copies[static_cast<size_t>(i)].second.dyDots, -2000.0, 1e-6);
            // The copy still reports mirror and angle, although the converted file checked below
            // already holds the mirrored and turned pad.
            EXPECT_TRUE(board.copies[static_cast<size_t>(i)].second.mirror);
            EXPECT_EQ(board.copies[static_cast<size_t>(i)].second.angle, 90);
        }
        ASSERT_EQ(board.sets.size(), 2u);
        // The panel is converted first, so sets[1] is the board's.
        const std::string gerber = ReadText(board.sets[1].slots[0]);
        // Relative to the datum the pad is at (0.1, 0.05); mirroring in X gives (-0.1, 0.05), and
        // a quarter turn clockwise gives (0.05, 0.1). With six decimals that is X050000 Y100000.
        EXPECT_NE(gerber.find("X050000Y100000D02*"), std::string::npos) << gerber;
        // StepPlacement is shared state that outlives the import. It must be back to neutral here,
        // or a later conversion would be mirrored and turned as well.
        EXPECT_FALSE(StepPlacement.mirror);
        EXPECT_EQ(StepPlacement.rotation, 0);
        EXPECT_EQ(imported.result, 4);
    }
}

TEST_F(OdbImportTest, OneItemIsAnImportWithoutAGroup) {
    // Written by hand because WritePanelStep gives a step two files, and this test needs a step
    // that makes one item.
    const fs::path step = Job() / "steps" / "only";
    WriteText(step / "stephdr", "");
    WriteText(Job() / "matrix" / "matrix", MatrixLayerBlock(1, "SIGNAL", "TOP_LAYER"));
    WriteText(step / "layers" / "top_layer" / "features", "UNITS=INCH\n$0 r10\nP 0 0 0 P 0 0\n");
    RecordingBoard board(Out());
    const Imported imported = Import(Job(), board);
    EXPECT_EQ(imported.result, 1);
    // One live item is below the two that RecordingBoard wants for a group, yet the import itself
    // succeeds with 1.
    EXPECT_FALSE(imported.details.grouped);
    EXPECT_EQ(board.imported, std::vector<std::string>{"only"});

    // Nothing there at all.
    std::string summary;
    RecordingBoard empty(Out());
    EXPECT_EQ(ImportOdbJob((env_.root() / "none").string(), summary, empty), 0);
    EXPECT_NE(summary.find("ODB++ preparation failed:\r\n"), std::string::npos) << summary;
    // The folder exists this time but holds no steps, which is a different failure from a missing
    // path and has its own text.
    fs::create_directories(env_.root() / "plain");
    EXPECT_EQ(ImportOdbJob((env_.root() / "plain").string(), summary, empty), 0);
    EXPECT_NE(summary.find("no \"steps\" folder"), std::string::npos) << summary;
}

TEST(StepHeaders, EntriesAndKeywords) {
    struct Case {
        const char* name;
        std::string header;
        size_t entries;
        // Compared with the last entry that was read, while entries gives how many there must be.
        OdbRepeatEntry last;
        double datumX, datumY;
    };
    OdbRepeatEntry mirrored;
    mirrored.name = "pcb";
    mirrored.x = 1.5, mirrored.y = -2, mirrored.dx = 0.25, mirrored.dy = 3, mirrored.nx = 4, mirrored.ny = 2;
    mirrored.angle = 270, mirrored.mirror = true;
    // Only the name is set, so the cases using it check that keys left out keep the values of a
    // default-constructed OdbRepeatEntry.
    OdbRepeatEntry defaults;
    defaults.name = "B";
    // The first case mixes upper and lower case, indents lines and puts a space after "=". The
    // third adds a key and a word that are not known, and neither may disturb the entry.
    const Case cases[] = {
        {"lower-case keywords, MIRROR=yes",
         "x_datum=0.5\n  step-repeat {\n name=pcb\n x=1.5\n Y=-2\n dx=0.25\n DY=3\n nx=4\n ny=2\n angle=270\n"
         " mirror=yes\n }\nY_DATUM= 0.25\n",
         1, mirrored, 0.5, 0.25},
        {"defaults; a block open at the end is dropped", "STEP-REPEAT {\nNAME=B\n}\nSTEP-REPEAT {\nNAME=C\n", 1,
         defaults, 0, 0},
        {"MIRROR=NO and other lines", "STEP-REPEAT {\nNAME=B\nMIRROR=NO\nFLIP=YES\nBOGUS\n}\n", 1, defaults, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdbStepRecord record;
        ASSERT_TRUE(ReadStepHeaderText(c.header, record));
        // Must stop the test on a mismatch, because back() on an empty vector is undefined.
        ASSERT_EQ(record.repeats.size(), c.entries);
        const OdbRepeatEntry& e = record.repeats.back();
        EXPECT_EQ(e.name, c.last.name);
        // Plain equality works since the numbers in the headers, such as 1.5 and 0.25, have exact
        // binary values.
        EXPECT_EQ(e.x, c.last.x);
        EXPECT_EQ(e.y, c.last.y);
        EXPECT_EQ(e.dx, c.last.dx);
        EXPECT_EQ(e.dy, c.last.dy);
        EXPECT_EQ(e.nx, c.last.nx);
        EXPECT_EQ(e.ny, c.last.ny);
        EXPECT_EQ(e.angle, c.last.angle);
        EXPECT_EQ(e.mirror, c.last.mirror);
        EXPECT_EQ(record.datumX, c.datumX);
        EXPECT_EQ(record.datumY, c.datumY);
    }
    std::string many;
    // Asks for 600 entries to show that the list stops growing at kMaxStepRepeats.
    for (int i = 0; i < 600; ++i) many += RepeatBlock("s" + std::to_string(i), 0, 0, 0, 0, 1, 1);
    OdbStepRecord record;
    ReadStepHeaderText(many, record);
    EXPECT_EQ(record.repeats.size(), static_cast<size_t>(kMaxStepRepeats));
    // Blanks, tabs and line ends go from both ends; the blank inside the text stays.
    EXPECT_EQ(TrimOdbLine(" \t a b\r\n"), "a b");
}

TEST(StepHeaders, TopStepAndUnknownNames) {
    std::vector<OdbStepRecord> steps(4);
    steps[0].step.name = "alpha";
    steps[1].step.name = "beta";
    steps[2].step.name = "Board";
    steps[3].step.name = "panel";
    ReadStepHeaderText(RepeatBlock("BOARD", 0, 0, 0, 0, 1, 1) + RepeatBlock("missing", 0, 0, 0, 0, 1, 1), steps[3]);
    ReadStepHeaderText(RepeatBlock("PANEL", 0, 0, 0, 0, 1, 1), steps[1]);
    // Needs all headers read before it runs: it turns each entry's name into an index into steps
    // and marks the steps that are named.
    ResolveStepRepeats(steps);
    // "BOARD" finds "Board" at index 2 regardless of case, and the unknown name gets -1.
    EXPECT_EQ(steps[3].repeats[0].step, 2);
    EXPECT_EQ(steps[3].repeats[1].step, -1);
    EXPECT_TRUE(steps[2].referenced);
    // beta names panel although nobody imports beta: panel is no top step.
    EXPECT_TRUE(steps[3].referenced);
    EXPECT_FALSE(steps[0].referenced);
    // Both alpha and beta are unreferenced; the first in the list is chosen.
    EXPECT_EQ(FindTopStep(steps), 0);
}

TEST_F(OdbImportTest, TwoUnreferencedStepsImportTheFirst) {
    WritePanelStep(Job(), "alpha", "");
    // Beta places gamma, so gamma is referenced while alpha and beta both remain candidates.
    WritePanelStep(Job(), "beta", RepeatBlock("gamma", 0, 0, 0, 0, 1, 1));
    WritePanelStep(Job(), "gamma", "");
    RecordingBoard board(Out());
    const Imported imported = Import(Job(), board);
    EXPECT_EQ(board.imported, std::vector<std::string>{"alpha"});
    EXPECT_EQ(imported.result, 1);
    // Both candidates are listed with their repeats, although just alpha was converted.
    EXPECT_NE(imported.summary.find(" top step: 'alpha' \r\n top step: 'beta' \r\n   rep[1]: 'gamma' 1x1 "),
              std::string::npos)
        << imported.summary;
}

}  // namespace
}  // namespace mivra::test
