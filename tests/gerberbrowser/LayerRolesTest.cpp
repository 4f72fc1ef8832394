// The role state of the browser's layer list: toggles, exclusive roles,
// the one drill side, menu roles, removal and mirror reloads (pick-and-place
// lists read again under the new flags).

#include "app/core/LayerMirror.h"
#include "tests/gerberbrowser/BrowserFixture.h"

namespace mivra::test {
namespace {

using namespace LayerRoleCode;

// Exercises the role state behind the browser's layer list. Click loads a file and gives its index
// in the table, AssignRole gives or takes a role at that index, and Roles shows who holds what; an
// entry without a role makes way at the next click, so indexes can move. The tests follow
// toggling, exclusive roles, the side shared by drill files, removal and mirrored reloads, and the
// last group covers layers that lack apertures. The events object counts dialogs and supplies
// their answers.
class LayerRolesTest : public BrowserFixture {
protected:
    void SetUp() override { ListFixture("board"); }
};

TEST_F(LayerRolesTest, GivingARoleTwiceTakesEveryRoleAway) {
    for (int code : {kTop, kBottom, kMechanical, kStencilTop, kStencilBottom, ExtraRoleCode(ExtraRole::kTopOverlay),
                     ExtraRoleCode(ExtraRole::kVCutTop), ExtraRoleCode(ExtraRole::kBottomRubout)}) {
        // The layer lost its role at the end of the round before, so the list does not grow and
        // the index is 0 in each round.
        const int layer = Click("board.GTL");
        ASSERT_EQ(layer, 0) << code;
        Table().AssignRole(layer, code);
        EXPECT_TRUE(Roles().HoldsRole(layer)) << code;
        Table().AssignRole(layer, code);
        EXPECT_FALSE(Roles().HoldsRole(layer)) << code;
    }
}

TEST_F(LayerRolesTest, ExclusiveRolesMoveBetweenLayersAndKinds) {
    const int a = Click("board.GTL");
    Table().AssignRole(a, kTop);
    Table().AssignRole(a, kBottom);  // Bottom to the top layer
    EXPECT_EQ(Roles().top, -1);
    EXPECT_EQ(Roles().bottom, a);
    Table().AssignRole(a, kMechanical);
    EXPECT_EQ(Roles().bottom, -1);
    EXPECT_TRUE(Roles().mechanical.Has(a));
    const int b = Click("board.GM1");
    Table().AssignRole(b, kMechanical);
    EXPECT_EQ(Roles().mechanical.Count(), 2);
    // Mechanical layers keep the order in which they were given the role, so the second one stands
    // at position 1.
    EXPECT_EQ(Roles().mechanical.Position(b), 1);
    Table().AssignRole(b, kStencilTop);
    EXPECT_FALSE(Roles().mechanical.Has(b));
    EXPECT_EQ(Roles().stencilTop, b);
    Table().AssignRole(a, kStencilTop);  // the old holder loses it
    EXPECT_EQ(Roles().stencilTop, a);
    EXPECT_FALSE(Roles().HoldsRole(b));
}

TEST_F(LayerRolesTest, DrillFilesShareOneSide) {
    const int first = Click("board.drl");
    Table().AssignRole(first, kTop);
    EXPECT_TRUE(Roles().drills.Has(first));
    EXPECT_EQ(Roles().drillSide, 0);
    // Giving the first role to a drill file opens the drill dialog once.
    EXPECT_EQ(events.drillDialogs, 1);
    Table().AssignRole(first, kTop);  // in the set with side top: out
    EXPECT_FALSE(Roles().drills.Has(first));
    // Put back from the top, so that the next file can change the side while this one is in the
    // set.
    Table().AssignRole(first, kTop);
    const int second = Click("second.drl");
    Table().AssignRole(second, kBottom);
    EXPECT_TRUE(Roles().drills.Has(first));
    EXPECT_TRUE(Roles().drills.Has(second));
    // There is one side for the whole set: giving Bottom to the second file moves the first one to
    // the bottom as well, without taking it out.
    EXPECT_EQ(Roles().drillSide, 1);
    Table().AssignRole(first, kBottom);  // already bottom: out
    EXPECT_FALSE(Roles().drills.Has(first));
    // The call is ignored for a drill layer and must not put it among the mechanical layers.
    Table().AssignRole(second, kMechanical);  // no other role on a drill layer
    EXPECT_FALSE(Roles().mechanical.Has(second));
}

TEST_F(LayerRolesTest, MenuRolesClearFirst) {
    const int layer = Click("board.GTO");
    session.SelectExtraRoleByMenu(ExtraRole::kTopSolder);
    EXPECT_EQ(Roles().extras[ExtraRole::kTopSolder], layer);
    // The menu acts on the selected file and replaces its role, so a second choice moves the layer
    // from solder to overlay.
    session.SelectExtraRoleByMenu(ExtraRole::kTopOverlay);
    EXPECT_EQ(Roles().extras[ExtraRole::kTopOverlay], layer);
    EXPECT_EQ(Roles().extras[ExtraRole::kTopSolder], -1);
    EXPECT_EQ(Roles().FindExtraRole(layer), ExtraRole::kTopOverlay);
}

TEST_F(LayerRolesTest, RemovingAnEntryShiftsLaterIndexes) {
    const int a = Click("board.GTL");
    Table().AssignRole(a, kTop);
    const int p = Click("board-pos.csv");
    ASSERT_EQ(p, 1);
    ASSERT_TRUE(Table().View(p)->IsPickAndPlace());
    Table().AssignRole(p, kTop);  // the top column of a pick-and-place row: its role
    EXPECT_EQ(Roles().pickAndPlace, p);
    const int d = Click("board.drl");
    Table().AssignRole(d, kTop);
    // A second Top on the same layer takes the role away and leaves entry 0 free to be removed.
    Table().AssignRole(a, kTop);  // the first entry loses its role
    Click("board.GBL");           // so the next click removes it
    EXPECT_EQ(IndexOf("board.GTL"), -1);
    // Stored indexes have to follow the removal: before it the list was GTL 0, pos 1, drl 2, and
    // afterwards it is pos 0, drl 1, GBL 2.
    EXPECT_EQ(Roles().pickAndPlace, 0);
    EXPECT_TRUE(Roles().drills.Has(1));
    EXPECT_EQ(IndexOf("board.GBL"), 2);
    EXPECT_EQ(Table().Count(), 3);
}

TEST_F(LayerRolesTest, MirrorReloadKeepsRolesAndDrillFormats) {
    const int top = Click("board.GTL");
    Table().AssignRole(top, kTop);
    const int drill = Click("board.drl");
    Table().AssignRole(drill, kBottom);
    const int list = Click("board-pos.csv");
    ASSERT_TRUE(Table().View(list)->pickAndPlace);
    // Copied before the reload, which replaces the loaded layers and their boxes.
    const LayerBox before = Table().View(top)->extents;
    const LayerBox listBefore = Table().View(list)->extents;
    const double firstY = Table().View(list)->pickAndPlace->Items[0].MidY;
    const int dialogs = events.drillDialogs;
    Table().ReloadMirrored(kMirrorNegateY);
    // The list is read again mirrored: its Y values and extents turn over.
    ASSERT_TRUE(Table().View(list)->pickAndPlace);
    EXPECT_TRUE(Table().View(list)->pickAndPlace->MirrorY);
    // Changing a sign is exact in floating point, so no tolerance is needed here.
    EXPECT_EQ(Table().View(list)->pickAndPlace->Items[0].MidY, -firstY);
    // Negating Y swaps the ends of a box: one from 1 to 3 becomes -3 to -1, so the new minimum is
    // the old maximum negated.
    EXPECT_NEAR(Table().View(list)->extents.minY, -listBefore.maxY, 1e-9);
    EXPECT_EQ(Roles().top, top);
    EXPECT_TRUE(Roles().drills.Has(drill));
    EXPECT_EQ(Roles().drillSide, 1);
    // The drill file is read again with the format already chosen, so the user is not asked a
    // second time.
    EXPECT_EQ(events.drillDialogs, dialogs);
    EXPECT_NEAR(Table().View(top)->extents.minY, -before.maxY, 1e-9);
    ASSERT_TRUE(Table().View(drill)->drill);
    EXPECT_EQ(Table().View(drill)->drill->MirrorY, 1);
}

TEST_F(LayerRolesTest, FileThatNoLoaderTakesIsNotListed) {
    EXPECT_EQ(Click("notes.txt"), -1);
    EXPECT_EQ(Table().Count(), 0);
}

TEST_F(LayerRolesTest, LayerExtentsCountOnlySizedRoles) {
    const int overlay = Click("board.GTO");
    Table().AssignRole(overlay, ExtraRoleCode(ExtraRole::kTopOverlay));
    LayerBox box;
    // An overlay gives the board no size, so there are no extents to return while it is the one
    // role held.
    EXPECT_FALSE(Table().GetLayerExtents(false, box));
    EXPECT_FALSE(Table().HasBoardRole());
    const int top = Click("board.GKO");
    Table().AssignRole(top, kTop);
    ASSERT_TRUE(Table().GetLayerExtents(false, box));
    // The reader's box keeps one dot (0.001 inch) beyond the copper on each side.
    EXPECT_NEAR(box.maxX - box.minX, 0.5 + 0.01 + 0.3 + 0.002, 1e-6);
}

}  // namespace
}  // namespace mivra::test

namespace mivra::test {
namespace {

class MissingAperturesTest : public BrowserFixture {
protected:
    void SetUp() override { ListFixture("missing"); }
};

TEST_F(MissingAperturesTest, TopRoleOpensTheDialogAndItsFileReplacesTheLayer) {
    const int layer = Click("lacking.GTL");
    ASSERT_TRUE(Table().View(layer)->HasMissingApertures());
    Table().AssignRole(layer, LayerRoleCode::kTop);
    // No completed file has been set yet, so this dialog closes without a result.
    EXPECT_EQ(events.missingApertureDialogs, 1);
    EXPECT_TRUE(Table().cancelApply);  // closed without a result
    // This call opens no dialog: the layer kept Top after the cancelled one, and giving it again
    // takes it away.
    Table().AssignRole(layer, LayerRoleCode::kTop);
    // Has to be set before the next role is given, because the dialog opened by that call answers
    // with this path.
    events.completedPath = (folder / "completed.gbr").string();
    Table().AssignRole(layer, LayerRoleCode::kBottom);
    // Three calls to AssignRole, two dialogs: the one that took the role away did not ask.
    EXPECT_EQ(events.missingApertureDialogs, 2);
    // The completed file takes over the same entry, so the index stays valid and the new role
    // lands on it.
    EXPECT_EQ(Table().EntryPath(layer), events.completedPath);
    EXPECT_FALSE(Table().View(layer)->HasMissingApertures());
    EXPECT_EQ(Roles().bottom, layer);
}

TEST_F(MissingAperturesTest, StepAndRepeatWarningIsPartOfTheLayerInfo) {
    const int layer = Click("repeat.GTL");
    ASSERT_GE(layer, 0);
    // Searches within the text, as the layer info may hold other lines around the warning.
    EXPECT_NE(Table().View(layer)->InfoText().find("Step and repeat (%SR) with 2 x 1 copies"), std::string::npos)
        << Table().View(layer)->InfoText();
}

TEST_F(MissingAperturesTest, VCutRoleDoesNotAskForApertures) {
    const int layer = Click("lacking.GTL");
    // The same file asks for its apertures when given Top, but a V-cut is accepted as it is and
    // the role is set at once.
    Table().AssignRole(layer, ExtraRoleCode(ExtraRole::kVCutTop));
    EXPECT_EQ(events.missingApertureDialogs, 0);
    EXPECT_EQ(Roles().extras[ExtraRole::kVCutTop], layer);
}

}  // namespace
}  // namespace mivra::test
