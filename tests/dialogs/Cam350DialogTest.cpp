// "CAM350 Import" offscreen over the hand-written export: the default roles
// of the first showing, releasing and moving roles by clicks in the role
// columns, the drill row's side, the mirror flags, the board-size warning,
// the role holders and the drill in the embedded layer preview,
// and the main window's CAM350 command importing the chosen roles as one
// undo step.  With MIVRA_SCREENSHOT_DIR set the dialog's picture is kept.
// clang-format off
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
// clang-format on

#include <memory>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/ProgramClosing.h"
#include "app/dialogs/TFormCAM350.h"
#include "app/gerber/CircleFootprintCache.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

class Cam350Dialog : public DialogTest {
protected:
    Cam350Dialog() {
        ProgramMainSettings().deskWidthIn = 12;
        ProgramMainSettings().deskHeightIn = 9;
    }
    std::unique_ptr<TFormCAM350> Open() {
        auto form = std::make_unique<TFormCAM350>(nullptr, mivra::test::TestDataPath("cam350/board.cam").string());
        form->resize(1000, 620);
        form->show();
        QCoreApplication::processEvents();
        return form;
    }
    // A click in a role column of a row.
    static void Click(TFormCAM350& form, int row, int column) {
        auto* list = form.findChild<QListWidget*>("ListBoxLayers");
        const int x = form.ColumnBounds()[static_cast<size_t>(column)] + 5;
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
        QCoreApplication::processEvents();
    }
    static bool ImportEnabled(const TFormCAM350& form) {
        return form.findChild<QToolButton*>("TntSpeedButtonExport")->isEnabled();
    }
};

TEST_F(Cam350Dialog, FirstShowingGivesTheFirstThreeLayersTheirRolesAndClicksMoveAndReleaseThem) {
    auto form = Open();
    auto* list = form->findChild<QListWidget*>("ListBoxLayers");
    ASSERT_EQ(list->count(), 6);  // five layers and the drill
    EXPECT_EQ(list->item(5)->text().toStdString(), "Drill.drl");
    EXPECT_EQ(form->RoleHolder(TFormCAM350::kTop), 0);
    EXPECT_EQ(form->RoleHolder(TFormCAM350::kBottom), 1);
    EXPECT_EQ(form->RoleHolder(TFormCAM350::kMech), 2);
    EXPECT_EQ(form->RoleHolder(TFormCAM350::kStencilTop), -1);
    EXPECT_TRUE(form->DrillShown());
    EXPECT_TRUE(ImportEnabled(*form));
    EXPECT_EQ(form->findChild<QLabel*>("TntLabelFileName")->text().toStdString(), "Layer: TOP");

    // Top given to the bottom layer moves it there; Bottom is then empty.
    Click(*form, 1, TFormCAM350::kTop);
    EXPECT_EQ(form->RoleHolder(TFormCAM350::kTop), 1);
    EXPECT_EQ(form->RoleHolder(TFormCAM350::kBottom), -1);
    // A click on the name assigns nothing.
    Click(*form, 3, TFormCAM350::kRoleCount + 1);
    EXPECT_EQ(form->RoleHolder(TFormCAM350::kStencilBottom), -1);
    Click(*form, 3, TFormCAM350::kStencilBottom);
    EXPECT_EQ(form->RoleHolder(TFormCAM350::kStencilBottom), 3);

    // Clicking the held columns releases them; with no role left "Import"
    // is disabled, whatever the drill.
    Click(*form, 1, TFormCAM350::kTop);
    Click(*form, 2, TFormCAM350::kMech);
    EXPECT_TRUE(ImportEnabled(*form));
    Click(*form, 3, TFormCAM350::kStencilBottom);
    for (int column = 0; column < TFormCAM350::kRoleCount; ++column) EXPECT_EQ(form->RoleHolder(column), -1);
    EXPECT_FALSE(ImportEnabled(*form));
    EXPECT_TRUE(form->DrillShown());
}

TEST_F(Cam350Dialog, TheDrillRowTogglesItsSideAndHidesAndMirrorsGiveFlagsThree) {
    auto form = Open();
    const int drill = form->DrillRow();
    Click(*form, drill, TFormCAM350::kBottom);
    EXPECT_TRUE(form->DrillShown());
    form->findChild<QToolButton*>("TntSpeedButtonExport")->click();
    EXPECT_EQ(form->Result().drillSide, 1);
    form->show();
    Click(*form, drill, TFormCAM350::kBottom);
    EXPECT_FALSE(form->DrillShown());
    Click(*form, drill, TFormCAM350::kMech);  // no such column on the drill row
    EXPECT_FALSE(form->DrillShown());
    Click(*form, drill, TFormCAM350::kTop);
    EXPECT_TRUE(form->DrillShown());
    Click(*form, drill, TFormCAM350::kTop);
    EXPECT_FALSE(form->DrillShown());

    QTest::mouseClick(form->findChild<QCheckBox*>("TntCheckBoxInvertedY"), Qt::LeftButton);
    QTest::mouseClick(form->findChild<QCheckBox*>("TntCheckBoxInvertedX"), Qt::LeftButton);
    form->findChild<QToolButton*>("TntSpeedButtonExport")->click();
    const CamImportResult& result = form->Result();
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.mirrorFlags, 3);
    EXPECT_EQ(result.drillPath, "");  // hidden: not imported
    EXPECT_EQ(result.top, form->Parse().WorkFolder() + "/TOP");
    EXPECT_EQ(result.mech, form->Parse().WorkFolder() + "/MECH");
    EXPECT_EQ(result.stencilTop, "");
}

TEST_F(Cam350Dialog, ABoardLargerThanTheTableIsMarked) {
    auto form = Open();
    const std::string size = form->findChild<QLabel*>("LabelBordSize")->text().toStdString();
    EXPECT_EQ(size, "size: 1.630\" x 1.230\"") << size;
    ProgramMainSettings().deskWidthIn = 1.6;
    Click(*form, 3, TFormCAM350::kStencilTop);
    EXPECT_EQ(form->findChild<QLabel*>("LabelBordSize")->text().toStdString(), "size: 1.630\" x 1.230\" !");

    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        form->findChild<QListWidget*>("ListBoxLayers")->setCurrentRow(0);
        QCoreApplication::processEvents();
        form->grab().save(QString::fromUtf8(folder) + "/cam350-import.png");
    }
}

// The layers in the big preview, as (preview, colour role) in drawing order.
std::vector<std::pair<const TGerberView*, PreviewRole>> Shown(const TFormPaintView& view) {
    std::vector<std::pair<const TGerberView*, PreviewRole>> shown;
    for (int i = 0; i < view.ViewCount(); ++i) shown.emplace_back(view.View(i), view.ViewColour(i).role);
    return shown;
}

TEST_F(Cam350Dialog, TheRoleHoldersAndTheDrillShowInTheEmbeddedPreview) {
    auto form = Open();
    TFormPaintView* view = form->PaintView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), form->findChild<QWidget*>("PanelGerberView"));
    EXPECT_FALSE(view->findChild<QToolButton*>("TntSpeedButtonSelectGerber")->isVisibleTo(view));
    const int side = form->Result().drillSide;
    const auto sideRole = [](int drillSide) { return drillSide == 1 ? PreviewRole::kBottom : PreviewRole::kTop; };
    using Layers = std::vector<std::pair<const TGerberView*, PreviewRole>>;
    // Bottom, top, mech, then the drill in its side's colour.
    EXPECT_EQ(Shown(*view), (Layers{{form->LayerView(1), PreviewRole::kBottom},
                                    {form->LayerView(0), PreviewRole::kTop},
                                    {form->LayerView(2), PreviewRole::kMechanical},
                                    {form->LayerView(form->DrillRow()), sideRole(side)}}));
    for (const auto& shown : Shown(*view)) ASSERT_TRUE(shown.first && shown.first->Loaded());
    // Fitted: the whole board in the paint box, and copper drawn over the
    // preview background.
    EXPECT_LE(view->ContentWidth(), view->PaintBox()->width());
    EXPECT_LE(view->ContentHeight(), view->PaintBox()->height());
    const QImage frame = view->Frame().convertToFormat(QImage::Format_RGB32);
    const QRgb ground = QColorFromColorWord(MapColor(kColorDesktop)).rgb();
    int drawn = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) drawn += frame.pixel(x, y) != ground;
    EXPECT_GT(drawn, 500);
    // The read-out goes to status panels 2..4; the file's time in panel 0 stays.
    const auto panels = form->findChild<QStatusBar*>("StatusBar")->findChildren<QLabel*>();
    ASSERT_GE(panels.size(), 5);
    const QString time = panels[0]->text();
    view->UpdateStatus();
    EXPECT_EQ(panels[0]->text(), time);
    EXPECT_FALSE(panels[2]->text().isEmpty());

    // A released role leaves the preview, a stencil holder joins it, the
    // drill follows its side and leaves when hidden.
    Click(*form, 0, TFormCAM350::kTop);
    Click(*form, 3, TFormCAM350::kStencilTop);
    Click(*form, form->DrillRow(), 1 - side);
    EXPECT_EQ(Shown(*view), (Layers{{form->LayerView(1), PreviewRole::kBottom},
                                    {form->LayerView(2), PreviewRole::kMechanical},
                                    {form->LayerView(3), PreviewRole::kStencilTop},
                                    {form->LayerView(form->DrillRow()), sideRole(1 - side)}}));
    Click(*form, form->DrillRow(), 1 - side);
    EXPECT_EQ(view->ViewCount(), 3);

    // Mirroring reloads the shown layers; the preview holds the new ones.
    QTest::mouseClick(form->findChild<QCheckBox*>("TntCheckBoxInvertedY"), Qt::LeftButton);
    EXPECT_EQ(Shown(*view), (Layers{{form->LayerView(1), PreviewRole::kBottom},
                                    {form->LayerView(2), PreviewRole::kMechanical},
                                    {form->LayerView(3), PreviewRole::kStencilTop}}));
    for (const auto& shown : Shown(*view)) EXPECT_TRUE(shown.first && shown.first->Loaded());
}

TEST_F(Cam350Dialog, ThePlacementComesBackUnderItsSection) {
    {
        TFormCAM350 form(nullptr, mivra::test::TestDataPath("cam350/board.cam").string());
        form.setGeometry(60, 40, 900, 560);
        form.reject();
    }
    TFormCAM350 again(nullptr, mivra::test::TestDataPath("cam350/board.cam").string());
    EXPECT_EQ(again.geometry().topLeft(), QPoint(60, 40));
    EXPECT_EQ(again.size(), QSize(900, 560));
}

// Closed without an import the dialog frees the footprint cache, unless a
// job computes; an import keeps it for the layers being loaded.
TEST_F(Cam350Dialog, ClosingWithoutImportFreesTheFootprintCacheWhileNoJobRuns) {
    struct Case {
        bool import, jobRunning, cacheLeft;
    };
    for (const Case& c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true}}) {
        ASSERT_TRUE(InitFootprintCache());
        CircleFootprint footprint{};
        ASSERT_TRUE(GetRoundFootprint(12, &footprint));
        if (c.jobRunning) joblayer::AdmitItemThread();
        {
            auto form = Open();
            if (c.import)
                form->findChild<QToolButton*>("TntSpeedButtonExport")->click();
            else
                form->reject();
            EXPECT_EQ(form->Result().accepted, c.import);
        }
        if (c.jobRunning) joblayer::ReleaseItemThread();
        // Emptying an existing cache answers true; without one, false.
        EXPECT_EQ(ClearFootprintCache(false), c.cacheLeft) << c.import << c.jobRunning;
    }
    FreeFootprintCache();
}

TEST_F(Cam350Dialog, TheMainWindowImportsTheRolesAsOneUndoStep) {
    SetProgramClosing(false);
    ResetUndoJournalForTesting();
    auto window = std::make_unique<TFormCNC>();
    window->resize(1000, 800);
    window->show();
    QCoreApplication::processEvents();
    ImportDialogs().chooseFile = [](QWidget*, const std::string&, const std::string&, const std::string&) {
        return mivra::test::TestDataPath("cam350/board.cam").string();
    };
    ImportDialogs().cam350Dialog = [](QWidget* owner, const std::string& path, CamImportResult& result) {
        TFormCAM350 form(owner, path);
        form.show();
        QCoreApplication::processEvents();
        Click(form, form.DrillRow(), TFormCAM350::kBottom);
        form.findChild<QToolButton*>("TntSpeedButtonExport")->click();
        result = form.Result();
        return result.accepted;
    };
    const int steps = UndoStepCount();
    window->findChild<QAction*>("ImportCAM3501")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(ObjectCount, 4);  // top, bottom and mech copper, the drill
    EXPECT_EQ(UndoStepCount(), steps + 1);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kImport);
    EXPECT_EQ(ProgramMainSettings().defDrillLayer, 1);
    window->close();
    window.reset();
    FreeObjectTable();
    ResetImportDialogs();
    SetProgramClosing(false);
}

}  // namespace
