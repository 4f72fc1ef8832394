// The window "Pick & Place" over two board items whose lists come through
// the list reader, with a host that records what it asks of the main window:
// groups and counters, typed designators and Enter, board clicks, scrolling
// and zooming, the side, the blink, closing, two-section lists, the
// footprint panel and the board's package mark.

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/IniSettings.h"
#include "app/mainwindow/BoardItemDrawing.h"
#include "tests/pnp_qt/PnpWindowFixture.h"

namespace pnp_window_test {
namespace {

constexpr const char* kListA =
    "Designator,Footprint,Mid X,Mid Y,Ref X,Ref Y,Layer,Rotation,Comment\n"
    "R1,0603,1in,1in,1in,1in,T,0,10k\n"
    "R12,0603,2in,1in,2in,1in,T,0,10k\n"
    "C1,0805,3in,1in,3in,1in,T,90,100n\n"
    "U1,SO8,4in,2in,4in,2in,B,0,LM358\n";
// R1 and R2 share footprint and comment with list A's resistors; r5's
// comment differs from theirs in letter case only, so it is a group of its
// own.
constexpr const char* kListB =
    "Designator,Footprint,Mid X,Mid Y,Ref X,Ref Y,Layer,Rotation,Comment\n"
    "R1,0603,1in,3in,1in,3in,T,0,10k\n"
    "R2,0603,11in,3in,11in,3in,T,0,10k\n"
    "r5,0603,5in,3in,5in,3in,T,0,10K\n";

class PnpWindow : public PnpWindowTest {
protected:
    void SetUp() override {
        PnpWindowTest::SetUp();
        a = AddListItem("a.csv", kListA);
        b = AddListItem("b.csv", kListB);
        ASSERT_TRUE(a && b);
        NumberLists();
        ASSERT_EQ(ListOf(a)->ObjectId, 1);
        ASSERT_EQ(ListOf(b)->ObjectId, 2);
        ASSERT_EQ(a->placeListNumber, 1);
        ASSERT_EQ(b->placeListNumber, 1);
    }

    // The group entry whose first record has this designator.
    static int GroupOf(TFormFilterPNP* w, const char* designator) {
        for (int e = 0; e < w->ListBoxCommentFootPrint->topLevelItemCount(); ++e) {
            const int first = w->ListBoxCommentFootPrint->topLevelItem(e)->data(0, Qt::UserRole).toInt();
            if (std::strcmp(w->MergedCopy().at(static_cast<size_t>(first)).Designator, designator) == 0) return e;
        }
        return -1;
    }
    static void ChooseGroup(TFormFilterPNP* w, int entry) {
        w->ListBoxCommentFootPrint->setCurrentItem(w->ListBoxCommentFootPrint->topLevelItem(entry));
    }
    static std::vector<uint64_t> SelectionKeys(TPickAndPlaceClass* list) {
        std::vector<uint64_t> keys;
        for (int i = 0; i < list->Selection->Count(); ++i) keys.push_back(list->Selection->KeyAt(i));
        return keys;
    }

    CNCObj* a = nullptr;
    CNCObj* b = nullptr;
};

TEST_F(PnpWindow, EqualFootprintAndCommentOfTwoListsFormOneGroupWithItsCounters) {
    TFormFilterPNP* w = Open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->TntLabelU1->text().toStdString(), "Unique: 3");
    EXPECT_EQ(w->TntLabelU2->text().toStdString(), "ID: 6");
    EXPECT_EQ(w->TntLabelU3->text().toStdString(), "Total: 6");
    // Side, footprint, comment: "10K" before "10k" (same folded, then bytes).
    ASSERT_EQ(w->ListBoxCommentFootPrint->topLevelItemCount(), 3);
    EXPECT_EQ(GroupOf(w, "R5"), 0);
    EXPECT_EQ(GroupOf(w, "C1"), 2);
    // The first group is chosen on opening, and a chosen group is selected.
    EXPECT_EQ(Entries(w), std::vector<std::string>{"R5 {2.1.2}"});
    EXPECT_EQ(w->TntLabelCount->text().toStdString(), "1/1 pcs");

    ChooseGroup(w, 1);
    const std::vector<std::string> both = {"R1 {1.1.0}", "R1 {2.1.0}", "R12 {1.1.1}", "R2 {2.1.1}"};
    EXPECT_EQ(Entries(w), both);
    EXPECT_EQ(Entries(w, true), both);
    EXPECT_EQ(w->TntLabelCount->text().toStdString(), "4/4 pcs");
    // Each list's selection set holds its own rows under the item's number.
    const uint64_t tag = uint64_t{1} << 24;
    EXPECT_EQ(SelectionKeys(ListOf(a)), (std::vector<uint64_t>{tag + 0, tag + 1}));
    EXPECT_EQ(SelectionKeys(ListOf(b)), (std::vector<uint64_t>{tag + 0, tag + 1}));
    EXPECT_EQ(GetPickAndPlaceFilter().footprint, "0603");
    EXPECT_EQ(GetPickAndPlaceFilter().designator, "");
    // Counting goes through the pieces of the copy, which the filling sets.
    for (const PNP_COMPONENT_STRUCT& r : ListOf(a)->Items) EXPECT_EQ(r.Pins, 1);
}

TEST_F(PnpWindow, TypedDesignatorAndEnterSelectOneEntryAtATime) {
    TFormFilterPNP* w = Open();
    Type(w, "r12");
    EXPECT_EQ(w->ListBoxCommentFootPrint->indexOfTopLevelItem(w->ListBoxCommentFootPrint->currentItem()), 1);
    EXPECT_EQ(Entries(w, true), std::vector<std::string>{"R12 {1.1.1}"});
    EXPECT_EQ(w->ListBoxDesignator->currentRow(), 2);
    EXPECT_EQ(w->TntLabelCount->text().toStdString(), "1/4 pcs");
    EXPECT_EQ(GetPickAndPlaceFilter().designator, "R12");
    EXPECT_EQ(SelectionKeys(ListOf(a)), std::vector<uint64_t>{(uint64_t{1} << 24) + 1});
    EXPECT_TRUE(SelectionKeys(ListOf(b)).empty());

    QTest::keyClick(w->ListBoxDesignator, Qt::Key_Return);
    EXPECT_EQ(Entries(w, true), std::vector<std::string>{"R2 {2.1.1}"});
    EXPECT_EQ(w->ListBoxDesignator->currentRow(), 3);
    EXPECT_TRUE(SelectionKeys(ListOf(a)).empty());
    EXPECT_EQ(SelectionKeys(ListOf(b)), std::vector<uint64_t>{(uint64_t{1} << 24) + 1});
    // On the last entry Enter changes nothing.
    QTest::keyClick(w->ListBoxDesignator, Qt::Key_Return);
    EXPECT_EQ(Entries(w, true), std::vector<std::string>{"R2 {2.1.1}"});

    // A designator that no record has changes nothing.
    Type(w, "R99");
    EXPECT_EQ(Entries(w, true), std::vector<std::string>{"R2 {2.1.1}"});
}

TEST_F(PnpWindow, BoardClickSelectsWithinTheRadiusOnly) {
    TFormFilterPNP* w = Open();
    const BoardPointResult p = BoardPointOf(a, "R12");
    Type(w, "C1");
    ASSERT_EQ(Entries(w, true), std::vector<std::string>{"C1 {1.1.2}"});
    EXPECT_FALSE(w->FindComponentAt(false, p.x, p.y + 0.5568));
    EXPECT_EQ(Entries(w, true), std::vector<std::string>{"C1 {1.1.2}"});
    EXPECT_TRUE(w->FindComponentAt(false, p.x, p.y + 0.5567));
    EXPECT_EQ(Entries(w, true), std::vector<std::string>{"R12 {1.1.1}"});
    EXPECT_EQ(w->ListBoxDesignator->currentItem()->text().toStdString(), "R12 {1.1.1}");
    EXPECT_EQ(host->refreshRequests, 1);

    // Clicked again while busy: the lists are not filled again.
    const QListWidgetItem* before = w->ListBoxDesignator->item(0);
    host->messages.clear();
    host->scrolls.clear();
    EXPECT_TRUE(w->FindComponentAt(true, p.x, p.y));
    EXPECT_EQ(w->ListBoxDesignator->item(0), before);
    EXPECT_TRUE(host->messages.empty());
    EXPECT_TRUE(host->scrolls.empty());
    EXPECT_FALSE(w->Busy);
    // Not busy, the same click fills the designator list anew.
    EXPECT_TRUE(w->FindComponentAt(false, p.x, p.y));
    EXPECT_NE(w->ListBoxDesignator->item(0), before);
}

TEST_F(PnpWindow, OneComponentScrollsSeveralThatDoNotFitZoomOutOnce) {
    TFormFilterPNP* w = Open();
    Type(w, "C1");
    EXPECT_TRUE(host->zooms.empty());
    ASSERT_FALSE(host->scrolls.empty());
    // C1's middle lies 3 inches right and 1 inch up from the list's origin,
    // 100 pixels per inch: the view is scrolled to put it in the middle.
    host->scrolls.clear();
    host->zooms.clear();
    ChooseGroup(w, 1);
    // R1 to R2 are 10 inches apart, 1,000 pixels in a view 800 wide.
    ASSERT_EQ(host->zooms.size(), 1u);
    EXPECT_NEAR(host->zooms[0], 100 / (1000.0 / 800 * 1.2), 0.2);
    // A group that fits does not zoom.
    host->zooms.clear();
    host->size = QSize(1600, 1200);
    ChooseGroup(w, 0);
    ChooseGroup(w, 1);
    EXPECT_TRUE(host->zooms.empty());
}

TEST_F(PnpWindow, SideChangePostsTheSideThenARedraw) {
    TFormFilterPNP* w = Open();
    EXPECT_FALSE(PickAndPlaceShowsBottom());
    w->TntComboBoxLayer->setCurrentIndex(1);
    ASSERT_GE(host->messages.size(), 2u);
    const size_t n = host->messages.size();
    EXPECT_EQ(host->messages[n - 2], (Message{UM_MAIN_COMMAND, 27, 'B', false}));
    EXPECT_EQ(host->messages[n - 1], (Message{UM_REDRAW_BOARD, 0, 0, false}));
    EXPECT_EQ(w->TntLabelU2->text().toStdString(), "ID: 1");
    EXPECT_EQ(Entries(w), std::vector<std::string>{"U1 {1.1.3}"});
    EXPECT_TRUE(PickAndPlaceShowsBottom());
    EXPECT_TRUE(BoardView.PickAndPlaceShowsBottom);
    host->cnc = true;
    EXPECT_FALSE(PickAndPlaceShowsBottom());
    host->cnc = false;
    // Choosing the side shown again posts nothing.
    host->messages.clear();
    w->TntComboBoxLayerChange();
    EXPECT_TRUE(host->messages.empty());
}

TEST_F(PnpWindow, TimerBlinksAndSendsOnlyWhileSomethingIsSelected) {
    TFormFilterPNP* w = Open();
    ASSERT_FALSE(Entries(w, true).empty());
    const bool phase = PnpFilter.GoldHighlight;
    w->Timer1Timer();
    EXPECT_NE(PnpFilter.GoldHighlight, phase);
    EXPECT_EQ(host->messages, (std::vector<Message>{{UM_MAIN_COMMAND, 6, 0, true}}));
    host->messages.clear();
    w->ListBoxDesignator->clearSelection();
    host->messages.clear();
    w->Timer1Timer();
    EXPECT_EQ(PnpFilter.GoldHighlight, phase);
    EXPECT_TRUE(host->messages.empty());
}

TEST_F(PnpWindow, CloseStoresThePlacementWhichTheNextOpeningRestores) {
    TFormFilterPNP* w = Open();
    w->TntCheckBoxShowOnlySelected->click();
    EXPECT_TRUE(PnpFilter.SelectedOnly);
    w->setGeometry(130, 140, 610, 470);
    const QRect placed = w->geometry();
    host->messages.clear();
    w->close();
    EXPECT_EQ(FormFilterPNP, nullptr);
    EXPECT_FALSE(PickAndPlaceWindowOpen());
    ASSERT_FALSE(host->messages.empty());
    EXPECT_EQ(host->messages.back(), (Message{UM_MAIN_COMMAND, 7, 0, false}));
    EXPECT_EQ(host->Count(UM_REDRAW_BOARD), 1);
    EXPECT_FALSE(PnpFilter.SelectedOnly);
    EXPECT_TRUE(PnpFilter.GoldHighlight);
    EXPECT_EQ(GetPickAndPlaceFilter().footprint, "");
    std::ifstream ini(GetIniPath());
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("[CAM_PNP]"), std::string::npos);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    TFormFilterPNP* again = Open();
    EXPECT_EQ(again->geometry(), placed);
}

TEST_F(PnpWindow, NoComponentOnTheSideEmptiesTheLists) {
    TFormFilterPNP* w = Open();
    a->enabled = b->enabled = 0;
    EXPECT_FALSE(w->FillComponentLists());
    EXPECT_EQ(w->ListBoxDesignator->count(), 0);
    EXPECT_EQ(w->ListBoxCommentFootPrint->topLevelItemCount(), 0);
    EXPECT_TRUE(w->TntLabelU1->text().isEmpty());
    EXPECT_TRUE(w->TntLabelCount->text().isEmpty());
    EXPECT_FALSE(w->PanelFootPrint->isVisibleTo(w));
    EXPECT_FALSE(AnyPickAndPlaceObject());
}

TEST_F(PnpWindow, FootprintPanelShowsTheGroupsPackage) {
    auto packages = std::make_unique<StandInPackages>();
    StandInPackages* standIn = packages.get();
    ListOf(b)->Packages = std::move(packages);  // found in any list of the board
    TFormFilterPNP* w = Open();
    w->resize(600, 500);
    Type(w, "R12");
    EXPECT_TRUE(w->PanelFootPrint->isVisibleTo(w));
    EXPECT_EQ(w->LabelFootPrint->text().toStdString(), "0603");
    EXPECT_EQ(w->TntLabelFootPrintDimensions->text().toStdString(), "60 x 30mil\r\npitch: 1.27mm");
    host->mm = true;
    Type(w, "R1");
    EXPECT_EQ(w->TntLabelFootPrintDimensions->text().toStdString(), "1.5 x 0.8mm\r\npitch: 1.27mm");
    Type(w, "C1");
    EXPECT_FALSE(w->PanelFootPrint->isVisibleTo(w));
    EXPECT_EQ(PreviewPackageData(), nullptr);

    Type(w, "R1");
    w->show();
    standIn->drawn.clear();
    const QImage shown = w->PaintBoxFootPrint->grab().toImage();
    ASSERT_EQ(standIn->drawn.size(), 1u);
    const PackageDrawRequest& r = standIn->drawn[0].second;
    const int width = w->PaintBoxFootPrint->width(), height = w->PaintBoxFootPrint->height();
    EXPECT_TRUE(r.preview);
    EXPECT_TRUE(r.unrotated);
    EXPECT_FALSE(r.mirrored);
    EXPECT_EQ(r.centreX, width / 2);
    EXPECT_EQ(r.centreY, height / 2);
    // The room of the box over the package's extents at the view's zoom,
    // 0.6 of the smaller because the extents differ.
    const double expected = std::min((width / 2 - 2) / 0.1 / 0.03, (height / 2 - 2) / 0.1 / 0.015) * 0.6;
    EXPECT_DOUBLE_EQ(r.scale, expected);
    int orange = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) orange += (shown.pixel(x, y) & 0xFFFFFF) == 0xFFA500;
    EXPECT_GT(orange, 20);

    // The item whose list held the package goes: the panel and the board
    // draw nothing from it any more.
    ASSERT_EQ(ObjectTable[1], b);
    ASSERT_TRUE(DeleteObjectAt(1, false));
    b = nullptr;
    w->PaintBoxFootPrint->grab();
    QImage image(100, 100, QImage::Format_RGB32);
    QImageCanvas canvas(&image);
    EXPECT_FALSE(DrawFootprintPreview(&canvas, TRect{0, 0, 100, 100}, true, true, 0, 0, 50, 50));
    EXPECT_EQ(PreviewPackageData(), nullptr);
}

TEST_F(PnpWindow, BoardMarksTheHighlightedComponentsWithThePackage) {
    auto packages = std::make_unique<StandInPackages>();
    StandInPackages* standIn = packages.get();
    ListOf(a)->Packages = std::move(packages);
    TFormFilterPNP* w = Open();
    auto drawA = [&] {
        QImage image(1400, 600, QImage::Format_RGB32);
        image.fill(Qt::black);
        QImageCanvas canvas(&image);
        BoardCanvas = &canvas;
        ViewRecord view = host->view;
        view.ViewCanvas = &canvas;
        standIn->drawn.clear();
        DrawBoardItem(*a, view);
        BoardCanvas = nullptr;
    };
    Type(w, "R12");
    drawA();
    // Only R12: a designator is highlighted.
    ASSERT_EQ(standIn->drawn.size(), 1u);
    EXPECT_TRUE(standIn->drawn[0].second.componentOutline);
    EXPECT_FALSE(standIn->drawn[0].second.preview);
    EXPECT_DOUBLE_EQ(standIn->drawn[0].second.scale, 0.1 * 1000);
    const CanvasPoint r12 = {standIn->drawn[0].second.centreX, standIn->drawn[0].second.centreY};
    // The whole group chosen: no designator, both resistors of the list, 100
    // pixels (one inch) apart.
    ChooseGroup(w, 0);
    ChooseGroup(w, 1);
    drawA();
    ASSERT_EQ(standIn->drawn.size(), 2u);
    EXPECT_EQ(standIn->drawn[1].second.centreX, r12.x);
    EXPECT_EQ(standIn->drawn[0].second.centreX, r12.x - 100);
    EXPECT_EQ(standIn->drawn[0].second.centreY, r12.y);
    // Closed, the window marks nothing.
    w->close();
    drawA();
    EXPECT_TRUE(standIn->drawn.empty());
}

TEST_F(PnpWindowTest, TwoSectionListsAreSelectedFromTheListAndByAClick) {
    CNCObj* item = AddListFile(mivra::test::TestDataPath("pnp/two-section.txt").string());
    ASSERT_TRUE(item);
    NumberLists();
    TPickAndPlaceClass* list = ListOf(item);
    int last = -1;
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items[static_cast<size_t>(i)].Layer == 'T') last = i;
    ASSERT_GT(last, 0) << "a top component after the first";
    const std::string designator = list->Items[static_cast<size_t>(last)].Designator;
    TFormFilterPNP* w = Open();
    Type(w, designator.c_str());
    ASSERT_EQ(list->Selection->Count(), 1);
    EXPECT_EQ(list->Selection->KeyAt(0), (uint64_t{1} << 24) + static_cast<uint64_t>(last));

    Type(w, list->Items[0].Designator);
    ASSERT_EQ(list->Selection->KeyAt(0), uint64_t{1} << 24);
    const BoardPointResult p = BoardPointOf(item, designator.c_str());
    EXPECT_TRUE(w->FindComponentAt(false, p.x, p.y));
    ASSERT_EQ(list->Selection->Count(), 1);
    EXPECT_EQ(list->Selection->KeyAt(0), (uint64_t{1} << 24) + static_cast<uint64_t>(last));
}

}  // namespace
}  // namespace pnp_window_test
