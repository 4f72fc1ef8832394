// The step conversion: which file each layer folder becomes, the profile as
// the outline, and folder searches that stay inside the job.

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/odbpp/OdbImport.h"
#include "app/odbpp/OdbMatrix.h"
#include "app/odbpp/OdbStepConversion.h"
#include "app/odbpp/TODBpp.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// One conversion as the recorder saw it: the load mode and the layer name, with "-" for a layer
// that was passed as null.
struct Call {
    int mode;
    std::string input;
    std::string layer;
};

// The recorder is installed as a plain function and has no object to keep its results in, so they
// are collected here. SetUp empties the list, and its order is the order of the conversions.
std::vector<Call> calls;

// Records each conversion; a non-plated drill conversion finds no hole.
bool RecordConversion(TODBpp& converter, const OdbLines& lines, const char* layer) {
    calls.push_back({converter.loadMode, "", layer ? layer : "-"});
    // Success without any output. A drill layer then has its plated file only, and the ".eda" file
    // that the first test finds cannot come from this function.
    if (converter.loadMode == kLoadDrillNonPlated || converter.loadMode == kLoadEdaData) return true;
    // One line per conversion, which the tests read back from the output file: "1 top_layer 3"
    // means mode 1, layer top_layer and 3 lines of input.
    converter.OutPrintf("%d %s %zu\n", converter.loadMode, layer ? layer : "-", lines.size());
    // A layer that reports no feature leaves no file behind, so the recorder has to count one for
    // its output to be kept.
    ++converter.counts.features;
    return true;
}

// Looks at the names directly in the folder. A set makes the comparison independent of the order
// in which the file system lists them.
std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Puts the recorder in place of the real conversion for every mode, so a test sees which layers
// are converted, how and in what order. Tests that need real output switch the recorder off again
// themselves.
class StepConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        // Relies on the load modes being consecutive numbers from kLoadFeatures to kLoadEdaData.
        for (int mode = kLoadFeatures; mode <= kLoadEdaData; ++mode)
            SetOdbModeConversionForTesting(mode, RecordConversion);
        job_ = env_.root() / "job";
        WriteFixtureJob(job_);
        out_ = env_.root() / "out";
        fs::create_directories(out_);
        // The layer table is shared by all conversions in the process, so entries from an earlier
        // test would spoil the count checked below.
        ResetLayerTable();
    }
    void TearDown() override {
        // A null function brings the real conversion back. Without this the recorder would stay in
        // place for later tests in the same process.
        for (int mode = kLoadFeatures; mode <= kLoadEdaData; ++mode) SetOdbModeConversionForTesting(mode, nullptr);
    }
    bool Convert() { return ConvertStep("pcb", (job_ / "steps" / "pcb").c_str(), out_.c_str(), job_.c_str()); }

    TestEnvironment env_;
    fs::path job_;
    fs::path out_;
};

TEST_F(StepConversionTest, EachLayerFolderBecomesTheFileOfItsKind) {
    ASSERT_TRUE(Convert());
    // The EDA data comes first, then the layer folders in order of name, and the profile last. The
    // drill folder is converted twice, first for plated and then for non-plated holes, and "notes"
    // does not appear.
    const std::vector<std::pair<int, std::string>> expected = {
        {kLoadEdaData, "-"},          {kLoadFeatures, "bottom_layer"},  {kLoadComponents, "comp_+_top"},
        {kLoadDrillPlated, "drill"},  {kLoadDrillNonPlated, "drill"},   {kLoadFeatures, "inner1"},
        {kLoadFeatures, "top_layer"}, {kLoadFeatures, "ODB++ profile"},
    };
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].mode, expected[i].first) << i;
        EXPECT_EQ(calls[i].layer, expected[i].second) << i;
    }
    // The drill layer has no non-plated file, as the recorder finds no such hole. An inner layer
    // gets no extension.
    const std::set<std::string> files = {"pcb_bottom_layer.GBL",
                                         "pcb_comp_+_top_Pick&Place.CSV",
                                         "pcb_comp_+_top_Pick&Place.eda",
                                         "pcb_drill_plated.TXT",
                                         "pcb_inner1",
                                         "pcb_top_layer.GTL",
                                         "pcb_profile.GM1"};
    EXPECT_EQ(FilesIn(out_), files);
    EXPECT_EQ(ReadText(out_ / "pcb_top_layer.GTL"), "1 top_layer 3\n");
    EXPECT_EQ(ReadText(out_ / "pcb_profile.GM1"), "1 ODB++ profile 7\n");
    EXPECT_EQ(ReadText(out_ / "pcb_comp_+_top_Pick&Place.eda"), ReadText(job_ / "steps" / "pcb" / "eda" / "data"));
    EXPECT_EQ(LayerTable().count, 5);
}

TEST_F(StepConversionTest, AnOutlineLayerReplacesTheProfile) {
    // The folder is "Edge_Cuts" and the matrix row below says "EDGE_CUTS": the two are matched
    // without regard to case, and so is the file name "FEATURES". The output file keeps the
    // folder's spelling.
    WriteText(job_ / "steps" / "pcb" / "layers" / "Edge_Cuts" / "FEATURES", "L 0 0 1 0 0 P 0\n");
    std::ofstream(job_ / "matrix" / "matrix", std::ios::app) << MatrixLayerBlock(6, "ROUT", "EDGE_CUTS");
    ASSERT_TRUE(Convert());
    EXPECT_TRUE(FilesIn(out_).count("pcb_Edge_Cuts.GM1"));
    EXPECT_FALSE(FilesIn(out_).count("pcb_profile.GM1"));
    // The profile would be converted last, so ending with top_layer shows that it was not even
    // tried, rather than written and then removed.
    EXPECT_EQ(calls.back().layer, "top_layer");
}

// An outline layer that holds no feature (or none that can be drawn) is no
// outline: the profile is, and the empty layer leaves no file to take the
// outline slot.
TEST_F(StepConversionTest, AnOutlineLayerWithoutFeaturesLeavesTheProfileAsTheOutline) {
    // The real conversion is needed here, since the recorder counts a feature whatever the input
    // is.
    for (int mode = kLoadFeatures; mode <= kLoadEdaData; ++mode) SetOdbModeConversionForTesting(mode, nullptr);
    std::ofstream(job_ / "matrix" / "matrix", std::ios::app) << MatrixLayerBlock(6, "ROUT", "EDGE_CUTS");
    // The first text has no feature at all. In the second the line uses symbol 7 while only symbol
    // 0 is defined, so there is nothing to draw it with.
    for (const char* features : {"UNITS=MM\n", "UNITS=MM\n$0 r100\nL 0 0 1 0 7 P 0\n"}) {
        SCOPED_TRACE(features);
        // An emptied output folder makes sure that the files found belong to this round.
        fs::remove_all(out_);
        fs::create_directories(out_);
        WriteText(job_ / "steps" / "pcb" / "layers" / "Edge_Cuts" / "features", features);
        StepConversionReport report;
        ASSERT_TRUE(ConvertStep("pcb", (job_ / "steps" / "pcb").c_str(), out_.c_str(), job_.c_str(), &report));
        EXPECT_FALSE(FilesIn(out_).count("pcb_Edge_Cuts.GM1"));
        ASSERT_TRUE(FilesIn(out_).count("pcb_profile.GM1"));
        // D01 is the Gerber operation that draws, so the profile must hold a real outline and not
        // merely a header.
        EXPECT_NE(ReadText(out_ / "pcb_profile.GM1").find("D01*"), std::string::npos);
        // The report must not list the dropped layer either, or a reader of it would look for a
        // file that is not there.
        for (const auto& file : report.files) EXPECT_EQ(file.second.find("Edge_Cuts"), std::string::npos);
    }
}

// A rigid-flex stack: coverlays (one between the signal layers, one below
// them) are no solder masks, a signal layer of the misc context is no
// copper layer of the board, and blind and buried drill spans stay out of
// the through-hole drill slots, named in the notes.
TEST_F(StepConversionTest, RigidFlexMatrixFillsTheSlotsWithTheBoardsOwnLayers) {
    // Builds one matrix row. START_NAME and END_NAME stay empty except for drills, and the
    // ADD_TYPE line is written only when a value is given.
    auto block = [](int row, const char* context, const char* type, const char* name, const char* addType = "",
                    const char* start = "", const char* end = "") {
        return "LAYER {\n    ROW=" + std::to_string(row) + "\n    CONTEXT=" + context + "\n    TYPE=" + type +
               "\n    NAME=" + name + "\n    POLARITY=POSITIVE\n    START_NAME=" + start + "\n    END_NAME=" + end +
               (*addType ? std::string("\n    ADD_TYPE=") + addType : std::string()) + "\n}\n\n";
    };
    // The two coverlays differ in how they can be told apart: A_COVERLAY has no ADD_TYPE but lies
    // between signal layers, while AB_COVERLAY lies below the bottom mask and is marked by its
    // ADD_TYPE. Of the drills, DRILL runs from the first signal layer to the last, D_1_2 starts at
    // the top and ends inside, and D_2_3 touches neither side.
    WriteText(job_ / "matrix" / "matrix",
              "STEP {\n    COL=1\n    NAME=PCB\n}\n\n" + block(1, "BOARD", "COMPONENT", "COMP_+_TOP") +
                  block(2, "BOARD", "SIGNAL", "TOP_LAYER") + block(3, "BOARD", "SOLDER_MASK", "A_COVERLAY") +
                  block(4, "BOARD", "SIGNAL", "INNER1") + block(5, "BOARD", "SIGNAL", "L3") +
                  block(6, "BOARD", "SIGNAL", "BOTTOM_LAYER") + block(7, "BOARD", "SOLDER_MASK", "BOTTOM_SOLDER") +
                  block(8, "BOARD", "SOLDER_MASK", "AB_COVERLAY", "COVERLAY") +
                  block(9, "BOARD", "DRILL", "DRILL", "", "TOP_LAYER", "BOTTOM_LAYER") +
                  block(10, "BOARD", "DRILL", "D_1_2", "", "TOP_LAYER", "INNER1") +
                  block(11, "BOARD", "DRILL", "D_2_3", "", "INNER1", "L3") +
                  block(12, "MISC", "SIGNAL", "A_MISC_COPPER"));
    const fs::path layers = job_ / "steps" / "pcb" / "layers";
    // Every layer gets a feature, so one that is missing from the slots is missing because of its
    // kind and not because it was empty.
    for (const char* name : {"a_coverlay", "l3", "bottom_layer", "bottom_solder", "ab_coverlay", "a_misc_copper"})
        WriteText(layers / name / "features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n");
    for (const char* name : {"d_1_2", "d_2_3"}) {
        WriteText(layers / name / "features", "UNITS=MM\n$0 r300\nP 1 1 0 P 0 0\n");
        WriteText(layers / name / "tools", "UNITS=MM\n");
    }
    StepConversionReport report;
    ASSERT_TRUE(ConvertStep("pcb", (job_ / "steps" / "pcb").c_str(), out_.c_str(), job_.c_str(), &report));
    OdbOutputSet set;
    // The slots are filled from the output folder after the conversion has finished.
    ASSERT_TRUE(FillOdbOutputSet(out_.string(), set));
    // An empty slot gives an empty name, which is how the second drill slot is checked below.
    auto slot = [&](int index) { return fs::path(set.slots[static_cast<size_t>(index)]).filename().string(); };
    EXPECT_EQ(slot(0), "pcb_top_layer.GTL");
    EXPECT_EQ(slot(1), "pcb_bottom_layer.GBL");
    // Both coverlays sort before "bottom_solder", so simply taking the first mask by name would
    // put the wrong layer here.
    EXPECT_EQ(slot(22), "pcb_bottom_solder.GBS");
    EXPECT_EQ(slot(kOdbFirstDrillSlot), "pcb_drill_plated.TXT");
    EXPECT_EQ(slot(kOdbFirstDrillSlot + 1), "");
    // The notes follow the order of the folders. They name the drill layer as its folder is
    // spelled, but the ends of its span as the matrix spells them.
    EXPECT_EQ(report.notes,
              (std::vector<std::string>{
                  "drill layer 'd_1_2' spans TOP_LAYER to INNER1, not the whole stack: its holes are not imported as "
                  "through holes",
                  "drill layer 'd_2_3' spans INNER1 to L3, not the whole stack: its holes are not imported as through "
                  "holes"}));
}

// The survey decides what each folder is to become without converting it. A layer with an empty
// extension may still be converted, as comp_+_top and inner1 show; only Skip leaves a folder out.
TEST_F(StepConversionTest, SurveyTellsTheFoldersApart) {
    StepSurvey survey;
    ASSERT_TRUE(SurveyStep((job_ / "steps" / "pcb").c_str(), job_.c_str(), survey));
    EXPECT_EQ(survey.matrixFolder, (job_ / "matrix").string());
    EXPECT_EQ(survey.edaFolder, (job_ / "steps" / "pcb" / "eda").string());
    struct Expected {
        const char* name;
        LayerConversion conversion;
        const char* extension;
    };
    const Expected expected[] = {{"bottom_layer", LayerConversion::Features, ".GBL"},
                                 {"comp_+_top", LayerConversion::Components, ""},
                                 {"drill", LayerConversion::Drill, ".TXT"},
                                 {"inner1", LayerConversion::Features, ""},
                                 {"notes", LayerConversion::Skip, ""},
                                 {"top_layer", LayerConversion::Features, ".GTL"}};
    // Stops the test on a wrong count, since the loop below would otherwise read past the end of
    // the shorter list.
    ASSERT_EQ(survey.layers.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(survey.layers[i].name, expected[i].name);
        EXPECT_EQ(survey.layers[i].conversion, expected[i].conversion) << expected[i].name;
        EXPECT_EQ(survey.layers[i].extension, expected[i].extension) << expected[i].name;
    }
}

TEST_F(StepConversionTest, LayersBecomeGerberExcellonAndPickAndPlaceFiles) {
    for (int mode = kLoadFeatures; mode <= kLoadEdaData; ++mode) SetOdbModeConversionForTesting(mode, nullptr);
    StepConversionReport report;
    ASSERT_TRUE(ConvertStep("pcb", (job_ / "steps" / "pcb").c_str(), out_.c_str(), job_.c_str(), &report));
    // The drill layer's one hole has no ".drill" value and a round symbol:
    // non-plated, and the plated file is not written.
    EXPECT_EQ(FilesIn(out_), (std::set<std::string>{"pcb_bottom_layer.GBL", "pcb_comp_+_top_Pick&Place.CSV",
                                                    "pcb_comp_+_top_Pick&Place.eda", "pcb_drill_non_plated.TXT",
                                                    "pcb_inner1", "pcb_profile.GM1", "pcb_top_layer.GTL"}));
    std::vector<std::string> kinds;
    for (const auto& file : report.files) kinds.push_back(file.first);
    // The kinds follow the order of conversion, with the profile as the last "gerber". There are
    // six for seven files, as the ".eda" file is not reported.
    EXPECT_EQ(kinds, (std::vector<std::string>{"gerber", "pnp", "excellon", "gerber", "gerber", "gerber"}));
    EXPECT_EQ(report.features, 4);
    EXPECT_EQ(report.holes, 1);
    EXPECT_EQ(report.slots, 0);
    EXPECT_EQ(report.skipped, 0);
    EXPECT_GE(report.diagnostics, 1);
    // "misc" is a real folder of the job but holds no layers, so it cannot be converted as a step.
    EXPECT_FALSE(ConvertStep("x", (job_ / "misc").c_str(), out_.c_str(), job_.c_str()));
}

TEST_F(StepConversionTest, FolderSearchesFollowNoLinkAndStopAtTheJobDepth) {
    // A step whose layers lie behind a link, or deeper than a job may nest,
    // has no layers for the conversion.
    const fs::path outside = env_.root() / "outside";
    fs::create_directories(outside);
    fs::rename(job_ / "steps" / "pcb" / "layers", outside / "layers");
    const fs::path step = job_ / "steps" / "pcb";
    // The link leads to a folder that does contain "layers", so a search that followed it would
    // succeed. No call may be recorded either: the step is refused before any conversion starts.
    fs::create_directory_symlink(outside, step / "a_link");
    EXPECT_FALSE(Convert());
    EXPECT_TRUE(calls.empty());
    fs::remove(step / "a_link");
    fs::path deep = step;
    // Makes 63 folders, so that "layers" inside the last one is level 64, the deepest still
    // searched. The folder "e" added later pushes it to level 65.
    for (int level = 1; level < 64; ++level) deep /= "d";
    fs::create_directories(deep);
    fs::rename(outside / "layers", deep / "layers");  // 64 levels below the step: found
    EXPECT_TRUE(Convert());
    fs::create_directory(deep / "e");
    fs::rename(deep / "layers", deep / "e" / "layers");  // 65 levels: not looked at
    // The successful conversion just before has filled the list, so it is emptied to show that the
    // next one records nothing.
    calls.clear();
    EXPECT_FALSE(Convert());
    EXPECT_TRUE(calls.empty());
    // A link loop in the job is not followed either.
    fs::create_directory_symlink(step, step / "loop");
    // The link leads back to the step that contains it. A search that followed it would go round
    // in circles, so this call also has to come to an end.
    EXPECT_FALSE(Convert());
}

}  // namespace
}  // namespace mivra::test
