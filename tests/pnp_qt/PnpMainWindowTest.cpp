// The window "Pick & Place" in the main window with the services the
// program installs: KiCad's top copper and position file imported as one
// set, the window opened by the "PnP" button, and F3 over each component on
// the canvas selecting that component in the window; the CNC switch closes
// the window.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <cstring>

#include "app/ProgramDialogs.h"
#include "app/geometry/CanvasService.h"
#include "app/importers/LayerImport.h"
#include "app/importers/PnpLayerSource.h"
#include "app/mainwindow/PickAndPlaceWindowHooks.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectRecords.h"
#include "app/objects/ObjectTable.h"
#include "app/pnp/qt/TFormFilterPNP.h"
#include "app/writers/PickAndPlaceList.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

TEST(PnpMainWindow, F3OverEachComponentSelectsItInTheWindow) {
    mivra::test::ShownWindow w;
    InstallPnpLayerReaders();
    InstallProgramDialogs();
    PnpFilter = PnpFilterState{};
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("kicad/F_Cu.gbr").string();
    request.pickAndPlace = mivra::test::TestDataPath("kicad/ecc83-pp-all.pos").string();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    CNCObj* listItem = ObjectTable[0]->kind == LayerKind::kPickAndPlace ? ObjectTable[0] : ObjectTable[1];
    const TPickAndPlaceClass* list = PickAndPlaceOfSource(listItem->Layer()->PickAndPlace());
    ASSERT_TRUE(list);
    EXPECT_GT(list->ObjectId, 0) << "numbered by the object tree";
    EXPECT_GT(listItem->placeListNumber, 0);

    auto* button = w.window->findChild<QToolButton*>("TntSpeedButtonPNP");
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    ASSERT_TRUE(FormFilterPNP);
    EXPECT_TRUE(button->isChecked());

    const CNCVector& layer = *listItem->Layer()->CopperLayer();
    QWidget* canvas = reinterpret_cast<QWidget*>(w.canvas());
    int checked = 0;
    for (const PNP_COMPONENT_STRUCT& c : list->Items) {
        if (c.Layer != 'T') continue;
        w.window->RefreshCurrentViewRecord();
        const CanvasPoint at = ViewRotatePoint({ScreenTrunc(layer.ElementScreenX(c.RefX * layer.Resolution)),
                                                ScreenTrunc(layer.ElementScreenY(c.RefY * layer.Resolution))});
        if (!canvas->rect().contains(at.x, at.y)) continue;
        QTest::mouseMove(canvas, QPoint(at.x, at.y));
        QTest::keyClick(canvas, Qt::Key_F3);
        const QListWidgetItem* current = FormFilterPNP->ListBoxDesignator->currentItem();
        ASSERT_TRUE(current) << c.Designator;
        const std::string entry = current->text().toStdString();
        EXPECT_EQ(entry.substr(0, entry.find(" {")), c.Designator);
        ++checked;
    }
    EXPECT_GE(checked, 8);

    // Into CNC mode and back: the window is gone.
    w.window->ToggleCncMode();
    EXPECT_EQ(FormFilterPNP, nullptr);
    EXPECT_FALSE(PickAndPlaceWindow().isOpen());
    w.window->ToggleCncMode();
    InstallLayerSourceReader(LayerSourceKind::PickAndPlace, nullptr);
    InstallPickAndPlaceRecordHandlers(nullptr, nullptr);
    PickAndPlaceWindow() = PickAndPlaceWindowHooks{};
    PnpFilter = PnpFilterState{};
}

}  // namespace
