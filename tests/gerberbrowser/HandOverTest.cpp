// What Import hands to the layer import: copies in the hand-over folder,
// drill readers, the merged mechanical file and the bottom-only flip.

#include <fstream>
#include <sstream>

#include "app/core/LayerMirror.h"
#include "app/gerber/CircleFootprintCache.h"
#include "tests/gerberbrowser/BrowserFixture.h"
#include "tests/support/FileContents.h"

namespace mivra::test {
namespace {

using namespace LayerRoleCode;
namespace fs = std::filesystem;

// Checks what GatherResult makes of the roles given in the browser: paths of copies in the
// hand-over folder, drill readers opened on those copies, one merged mechanical file, and the flip
// of a design that has a bottom layer alone. The tests assign roles through the layer table,
// gather into a fresh GerberBrowserResult and look at its paths, flags and problems.
// MergeMechanicalTexts and the freeing of the footprint cache are tested directly, without a
// browser session. CountOf counts how often a word occurs, which shows how many end-of-program
// codes a merged text holds.
int CountOf(const std::string& text, const std::string& word) {
    int count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

class HandOverTest : public BrowserFixture {
protected:
    void SetUp() override {
        ListFixture("board");
        handOver = environment.root() / "~ABCD";
        fs::create_directories(handOver);
    }
    fs::path handOver;
};

TEST(MechanicalMergeTest, OnlyTheLastFileEndsTheProgram) {
    // The end code appears in two spellings, M02* and m2*, and with both kinds of line ending; the
    // merge has to recognise each of them.
    const std::vector<std::string> texts = {"G04 one*\r\nX0Y0D02*\r\nM02*\r\n", "G04 two*\nX1Y1D02*\nm2*\n",
                                            "tiny", "G04 three*\r\nX2Y2D02*\r\nM02*\r\n"};
    const std::string merged = MergeMechanicalTexts(texts);
    // A Gerber reader stops at M02, so an end code left between two texts would hide what follows
    // it.
    EXPECT_EQ(CountOf(merged, "M02*"), 1);
    EXPECT_EQ(CountOf(merged, "m2*"), 0);
    EXPECT_EQ(merged.find("tiny"), std::string::npos);
    // M02* with its line ending is six characters, so this pins the end code to the very end of
    // the text.
    EXPECT_EQ(merged.substr(merged.size() - 6), "M02*\r\n");
}

TEST_F(HandOverTest, RolesAreCopiedIntoTheHandOverFolderWithTheirReaders) {
    Table().AssignRole(Click("board.GTL"), kTop);
    Table().AssignRole(Click("board.GBL"), kBottom);
    // Mechanical takes several layers at once, unlike Top and Bottom; the three files end up in
    // the single Mechanical.GM.
    for (const char* name : {"board.GM1", "board.GM2", "board.GKO"}) Table().AssignRole(Click(name), kMechanical);
    // On a drill file the Bottom role means drilled from the bottom, seen below as drillSide 1;
    // the bottom copper keeps its own file.
    Table().AssignRole(Click("board.drl"), kBottom);
    Table().AssignRole(Click("board.GTO"), ExtraRoleCode(ExtraRole::kTopOverlay));
    GerberBrowserResult result;
    session.GatherResult(handOver.string(), false, false, result);
    EXPECT_TRUE(result.somethingToImport);
    EXPECT_EQ(result.top, (handOver / "board.GTL").string());
    EXPECT_EQ(result.bottom, (handOver / "board.GBL").string());
    EXPECT_EQ(result.extras[ExtraRole::kTopOverlay], (handOver / "board.GTO").string());
    EXPECT_EQ(result.mechanical, (handOver / "Mechanical.GM").string());
    EXPECT_EQ(CountOf(ReadFileBytes(result.mechanical), "M02*"), 1);
    EXPECT_EQ(result.drills[0], (handOver / "board.drl").string());
    ASSERT_TRUE(result.drillReaders[0]);
    // The reader has to name the copy and not the file in the browsed folder, so that path and
    // reader agree in the import.
    EXPECT_EQ(std::string(result.drillReaders[0]->Path()), result.drills[0]);
    EXPECT_EQ(result.drillSide, 1);
    EXPECT_TRUE(fs::exists(result.drills[0]));
    LayerImportRequest request;
    result.MoveInto(request);
    // The path is compared after the move, so MoveInto has to leave it in the result.
    EXPECT_EQ(request.topCopper, result.top);
    EXPECT_TRUE(request.readers[0]);
}

TEST_F(HandOverTest, OverlaysAloneImportNothingButVCutCounts) {
    Table().AssignRole(Click("board.GTO"), ExtraRoleCode(ExtraRole::kTopOverlay));
    GerberBrowserResult overlay;
    session.GatherResult(handOver.string(), false, false, overlay);
    EXPECT_FALSE(overlay.somethingToImport);
    // The overlay keeps its role, so the V-cut alone turns the answer to true.
    Table().AssignRole(Click("board.GTS"), ExtraRoleCode(ExtraRole::kVCutTop));
    GerberBrowserResult vcut;
    session.GatherResult(handOver.string(), false, false, vcut);
    EXPECT_TRUE(vcut.somethingToImport);
}

TEST_F(HandOverTest, BottomOnlySingleLayerDesignIsFlippedToTheTop) {
    Table().AssignRole(Click("board.GBL"), kBottom);
    Table().AssignRole(Click("board.GBO"), ExtraRoleCode(ExtraRole::kBottomOverlay));
    Table().AssignRole(Click("board.drl"), kBottom);
    GerberBrowserResult result;
    // With the second argument true and the third false, a bottom without a top counts as the one
    // copper side and is flipped.
    session.GatherResult(handOver.string(), true, false, result);
    EXPECT_EQ(result.top, (handOver / "board.GBL").string());
    EXPECT_EQ(result.bottom, "");
    EXPECT_EQ(result.extras[ExtraRole::kTopOverlay], (handOver / "board.GBO").string());
    EXPECT_EQ(result.extras[ExtraRole::kBottomOverlay], "");
    EXPECT_EQ(result.drillSide, 0);
    // Masked, because other mirror flags may be set beside this one.
    EXPECT_EQ(result.mirrorFlags & kMirrorNegateY, kMirrorNegateY);
    ASSERT_TRUE(result.drillReaders[0]);
    // The drill reader is mirrored along with the copper, otherwise the holes would miss their
    // pads after the flip.
    EXPECT_EQ(result.drillReaders[0]->MirrorY, 1);
}

TEST_F(HandOverTest, StencilTopOrTheDualLayerWizardKeepsTheBottom) {
    Table().AssignRole(Click("board.GBL"), kBottom);
    Table().AssignRole(Click("board.GTS"), kStencilTop);
    GerberBrowserResult result;
    session.GatherResult(handOver.string(), true, false, result);
    EXPECT_NE(result.bottom, "");
    EXPECT_EQ(result.top, "");
    // With the stencil gone the table holds a lone bottom layer, as in the flip test, so the third
    // argument alone keeps it in place.
    Table().AssignRole(IndexOf("board.GTS"), kStencilTop);  // off again
    GerberBrowserResult dual;
    session.GatherResult(handOver.string(), true, true, dual);
    EXPECT_NE(dual.bottom, "");
}

TEST_F(HandOverTest, EditedLayerThatCannotBeWrittenIsNamedAndNotHandedOver) {
    const int top = Click("board.GTL");
    Table().AssignRole(top, kTop);
    Table().View(top)->edited = true;
    // Stands in for a failed save: an edited layer goes through this callback, and false means
    // that no file was written.
    session.writeEditedLayer = [](const BrowserLayer&, const std::string&) { return false; };
    GerberBrowserResult result;
    session.GatherResult(handOver.string(), false, false, result);
    // Top was the one role given, so without it nothing is left to import.
    EXPECT_FALSE(result.somethingToImport);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0], "Top: board.GTL");
}

TEST_F(HandOverTest, LongPathsAreHandedOverWhole) {
    fs::path deep = environment.root();
    // Six folders of 60 letters add 6 x 61 = 366 characters with their separators, well past the
    // classic Windows limit of 260, while each single name stays short enough for the file system.
    for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    fs::copy_file(folder / "board.GTL", deep / "board.GTL");
    session.ListFolder(deep.string());
    Table().AssignRole(Click("board.GTL"), kTop);
    GerberBrowserResult result;
    // With an empty hand-over folder the result names the file in the deep folder itself, which is
    // why its path can exceed 300 characters.
    session.GatherResult("", false, false, result);
    EXPECT_GT(result.top.size(), 300u);
    EXPECT_TRUE(fs::exists(result.top));
}

}  // namespace
}  // namespace mivra::test

namespace mivra::test {
namespace {

TEST(FootprintCacheAtCloseTest, FreedOnlyWhileNoJobRuns) {
    ASSERT_TRUE(InitFootprintCache());
    // Two jobs are still running, so the call refuses and leaves the cache in place for the next
    // call to free.
    EXPECT_FALSE(FreeFootprintCacheWhenIdle(2));
    EXPECT_TRUE(FreeFootprintCacheWhenIdle(0));
    EXPECT_FALSE(FreeFootprintCacheWhenIdle(0));  // nothing left to free
}

}  // namespace
}  // namespace mivra::test
