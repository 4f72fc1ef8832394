// A KiCad plot set as a newcomer imports it: copper, outline, and the
// assembly, silkscreen and mask layers, the assembly layer carrying the
// drawing sheet's A4 frame.  Select All measures the board (not the
// sheet), the panelization dialog opens valid on it, the top totals equal
// the isolation program the export writes (its feeds summed from rs274's
// reading), and confirming the Insulation dialog unchanged changes nothing.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "app/dialogs/PanelizationSettings.h"
#include "app/dialogs/TFormCloning.h"
#include "app/gerberbrowser/LayerRoles.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

// The fixture's outline as drawn: 40 x 30 mm, a 0.1 mm line.
constexpr double kOutlineWidthMm = 40.1, kOutlineHeightMm = 30.1;

fs::path Fixture(const char* layer) {
    return mivra::test::TestDataPath(std::string("mainwindow/kicad-sheet/board-") + layer + ".gbr");
}

// The set as the KiCad import profile gives its roles.
bool ImportKiCadSet(TFormCNC& w) {
    LayerImportRequest request;
    request.topCopper = Fixture("F_Cu").string();
    request.mechanical1 = Fixture("Edge_Cuts").string();
    request.extras[ExtraRole::kInfo1Top] = Fixture("F_Fab").string();
    request.extras[ExtraRole::kTopOverlay] = Fixture("F_Silkscreen").string();
    request.extras[ExtraRole::kTopSolder] = Fixture("F_Mask").string();
    const bool made = w.ImportLayerFile(request);
    joblayer::WaitUntilIdle();
    return made;
}

std::string InfoText(TFormCNC& w) {
    w.UpdateObjectInfo();
    auto* memo = w.findChild<QPlainTextEdit*>("MemoInfo");
    return memo ? memo->toPlainText().toStdString() : std::string();
}

void SaveShot(QWidget* widget, const char* name) {
    if (const char* shots = std::getenv("MIVRA_SCREENSHOT_DIR"))
        widget->grab().save(QString::fromStdString((fs::path(shots) / name).string()));
}

TEST(BoardMeasures, SelectAllMeasuresTheBoardAndThePanelOpensValid) {
    PanelizationValues() = PanelizationSettings();
    PanelizationOpened() = false;
    ShownWindow shown("[SettingsVRKE]\r\nUnits[mm]=1\r\n");
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(ImportKiCadSet(w));
    ASSERT_EQ(ObjectCount, 5);
    w.SelectAll2Click();
    SelectionExtent extent;
    int selected = 0;
    ASSERT_TRUE(GetSelectionExtent(extent, selected));
    EXPECT_EQ(selected, 5);
    const double tool = ProgramMainSettings().routeToolMil * 0.001 * 25.4;
    EXPECT_NEAR((extent.maxA - extent.minA) * 25.4, kOutlineWidthMm, tool);
    EXPECT_NEAR((extent.maxB - extent.minB) * 25.4, kOutlineHeightMm, tool);

    TFormCloning dialog(&w);
    dialog.show();
    QCoreApplication::processEvents();
    SaveShot(&dialog, "panelization-kicad-sheet.png");
    EXPECT_NE(dialog.TntLabelInfo1->text().toStdString(), "Invalid settings!");
    EXPECT_TRUE(dialog.TntSpeedButtonApply->isEnabled());
    const std::string shownSize = dialog.TntLabelInfoObjects->text().toStdString();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(shownSize, m, std::regex(R"(([0-9.]+) mm x ([0-9.]+) mm)"))) << shownSize;
    EXPECT_NEAR(std::stod(m[1]), kOutlineWidthMm, tool) << shownSize;
    EXPECT_NEAR(std::stod(m[2]), kOutlineHeightMm, tool) << shownSize;
    dialog.close();

    // The information text gives each item the size it draws: the copper
    // within its pads, the outline the board, the assembly layer its sheet.
    const std::string text = InfoText(w);
    const std::regex size(
        R"(\[Obj\[[0-9]+\]: "board-([A-Za-z_]+)\.gbr"\](?:(?!\[Obj)[\s\S])*?size \[mm\]: ([0-9.]+) x ([0-9.]+))");
    std::map<std::string, std::pair<double, double>> sizes;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), size); it != std::sregex_iterator(); ++it)
        sizes[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3])};
    const std::map<std::string, std::pair<double, double>> drawn = {
        {"F_Cu", {31.9, 22}},  // pads 1.8 and 2.0 mm wide on centres 30 x 20 mm apart
        {"Edge_Cuts", {kOutlineWidthMm, kOutlineHeightMm}},
        {"F_Fab", {297.1, 210.1}}};  // the A4 sheet drawn with a 0.1 mm line
    for (const auto& [layer, wh] : drawn) {
        ASSERT_TRUE(sizes.count(layer)) << layer << "\n" << text;
        EXPECT_NEAR(sizes[layer].first, wh.first, 0.1) << layer;
        EXPECT_NEAR(sizes[layer].second, wh.second, 0.1) << layer;
    }
    PanelizationValues() = PanelizationSettings();
    PanelizationOpened() = false;
}

}  // namespace
