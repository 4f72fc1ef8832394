// The ODB++ folder import of the program as shipped, offscreen: a panel of
// boards becomes the panel's items and one copy of the board's items per
// repetition, placed by the repetitions' offsets from the panel's origin,
// all in one group that one undo takes away; the corpus job likewise.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/DataFolders.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ProgramClosing.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/PnpLayerSource.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/LayerSources.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectRecords.h"
#include "app/objects/ObjectTable.h"
#include "app/odbpp/OdbImport.h"
#include "app/odbpp/OdbPackageReader.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/odbpp/DamagedJobs.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

struct OdbWindow {
    PrivateProgram program;
    std::unique_ptr<TFormCNC> window;
    std::vector<std::string> errors, warnings, infos;

    OdbWindow() {
        SetProgramClosing(false);
        std::ofstream(program.settingsFile(), std::ios::binary) << "[SettingsVRKE]\r\nDefDrillLayer=0\r\n";
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::No;
        };
        ImportDialogs().showError = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
        ImportDialogs().showWarning = [this](QWidget*, const std::string& title, const std::string& text) {
            warnings.push_back(title + ": " + text);
        };
        ImportDialogs().showInfo = [this](QWidget*, const std::string& text, int) { infos.push_back(text); };
        window = std::make_unique<TFormCNC>();
        window->resize(1024, 768);
        window->show();
        QCoreApplication::processEvents();
    }
    ~OdbWindow() {
        if (window) window->close();
        window.reset();
        ResetProjectDialogs();
        ResetImportDialogs();
        SetProgramClosing(false);
    }
    void ImportFolder(const fs::path& folder) {
        ImportDialogs().chooseFolder = [folder](QWidget*, const std::string&, const std::string&) {
            return folder.string();
        };
        QAction* action = window->findChild<QAction*>("ImportODBFolder1");
        ASSERT_NE(action, nullptr);
        action->trigger();
        QCoreApplication::processEvents();
    }
};

// Every item of the table in one group.
void ExpectOneGroup() {
    ASSERT_GT(ObjectCount, 0);
    const CNCObjGroup* group = FindGroupOf(ObjectTable[0]);
    ASSERT_NE(group, nullptr);
    for (int i = 0; i < ObjectCount; ++i) EXPECT_EQ(FindGroupOf(ObjectTable[i]), group) << i;
    EXPECT_EQ(group->CountObjects(), ObjectCount);
}

// Where an item puts its file's origin on the board (dots).
bool FileOrigin(const CNCObj& item, double& x, double& y) {
    const CNCVector* copper = item.Layer() ? item.Layer()->CopperLayer() : nullptr;
    if (!copper) return false;
    x = item.x + copper->OriginX;
    y = item.y + copper->OriginY;
    return true;
}

TEST(OdbImportWindow, PanelCopiesLandAtTheirOffsetsInOneGroup) {
    OdbWindow w;
    const fs::path job = w.program.env.root() / "panel job";
    WritePanelStep(job, "board", "");
    WritePanelStep(job, "panel", RepeatBlock("board", 1, 2, 3, 4, 3, 2));
    const int steps = UndoStepCount();
    w.ImportFolder(job);
    for (const std::string& error : w.errors) ADD_FAILURE() << error;
    // The panel's outline and copper, six copies of the board's.
    ASSERT_EQ(ObjectCount, 2 + 6 * 2);
    ExpectOneGroup();
    EXPECT_EQ(UndoStepCount(), steps + 1);
    // Every item's file origin: the panel's (first two items) and each
    // board copy's, at (1 + 3i, 2 + 4j) inches from it, Y down.
    const double dpi = w.window->View().dotsPerInch;
    double panelX = 0, panelY = 0;
    ASSERT_TRUE(FileOrigin(*ObjectTable[0], panelX, panelY));
    std::multiset<std::pair<long, long>> offsets;
    for (int i = 2; i < ObjectCount; ++i) {
        double x, y;
        ASSERT_TRUE(FileOrigin(*ObjectTable[i], x, y));
        offsets.insert({std::lround((x - panelX) / dpi * 1000), std::lround((y - panelY) / dpi * 1000)});
    }
    std::multiset<std::pair<long, long>> expected;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            for (int item = 0; item < 2; ++item) expected.insert({(1 + 3 * i) * 1000L, -(2 + 4 * j) * 1000L});
    EXPECT_EQ(offsets, expected);
    ASSERT_FALSE(w.infos.empty());
    EXPECT_NE(w.infos.back().find(" top step: 'panel' "), std::string::npos) << w.infos.back();

    // One undo takes the whole import away.
    EXPECT_TRUE(UndoLastStep());
    QCoreApplication::processEvents();
    EXPECT_EQ(ObjectCount, 0);
}

// Each damaged or incomplete job: its refusal in an error box, or its note
// in a box to confirm, which stays until the user closes it (a balloon
// would be gone after two seconds).
TEST(OdbImportWindow, DamagedJobsAreRefusedOrNamedInABoxToConfirm) {
    for (const DamagedJob& damaged : DamagedJobs()) {
        SCOPED_TRACE(damaged.name);
        OdbWindow w;
        const fs::path job = w.program.env.root() / "kinds";
        WriteRecordKindsJob(job);
        damaged.damage(job);
        w.ImportFolder(job);
        const std::vector<std::string>& boxes = damaged.refused ? w.errors : w.warnings;
        ASSERT_EQ(boxes.size(), 1u) << (w.infos.empty() ? std::string() : w.infos.back());
        EXPECT_EQ(boxes[0].rfind("ODB++ import: ", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(damaged.said), std::string::npos) << boxes[0];
        EXPECT_EQ(ObjectCount == 0, damaged.refused);
        if (!damaged.refused) {
            EXPECT_TRUE(w.errors.empty()) << w.errors[0];
        }
    }
}

// "UseOrigin" on: the job's origin lands on the configured origin, less the
// tool allowance, as any layer import's would; off: where the import fits
// it on the desk.
TEST(OdbImportWindow, UseOriginPutsTheJobsOriginOnTheConfiguredOrigin) {
    double placed[2][2] = {};
    for (const bool useOrigin : {false, true}) {
        SCOPED_TRACE(useOrigin ? "UseOrigin on" : "UseOrigin off");
        OdbWindow w;
        ProgramMainSettings().useOrigin = useOrigin;
        ProgramMainSettings().originXInch = 1.5;
        ProgramMainSettings().originYInch = 1.25;
        const fs::path job = w.program.env.root() / "board job";
        WritePanelStep(job, "board", "");
        w.ImportFolder(job);
        for (const std::string& error : w.errors) ADD_FAILURE() << error;
        ASSERT_GT(ObjectCount, 0);
        const BoardViewState& view = w.window->View();
        for (int i = 0; i < ObjectCount; ++i) {
            double x, y;
            ASSERT_TRUE(FileOrigin(*ObjectTable[i], x, y)) << i;
            placed[useOrigin][0] = x / view.dotsPerInch;
            placed[useOrigin][1] = view.deskHeightIn - y / view.dotsPerInch;
            if (useOrigin) {
                const double tool = JobInsulationWidth().Inch();
                EXPECT_NEAR(placed[1][0], 1.5 - tool, 1e-3) << i;
                EXPECT_NEAR(placed[1][1], 1.25 + tool, 1e-3) << i;
            }
        }
        ProgramMainSettings().useOrigin = false;
    }
    EXPECT_GT(std::hypot(placed[1][0] - placed[0][0], placed[1][1] - placed[0][1]), 0.1)
        << "off, the job is not put on the origin";
}

TEST(OdbImportWindow, CorpusJobBecomesOneGroupOfItsLayers) {
    const std::optional<fs::path> corpus = CorpusPath("odbpp/stage-test-ok");
    if (!corpus) GTEST_SKIP() << "the ODB++ corpus is not there";
    OdbWindow w;
    InstallPnpLayerReaders();
    InstallOdbPackageReader();
    w.ImportFolder(*corpus);
    for (const std::string& error : w.errors) ADD_FAILURE() << error;
    // The imported list opened its ".eda" copy: every component's footprint
    // is one of the job's packages, and a package draws as the pick-and-place
    // window shows it (orange body on black).
    TPickAndPlaceClass* list = nullptr;
    for (int i = 0; i < ObjectCount && !list; ++i)
        if (ObjectTable[i]->Layer()) list = PickAndPlaceOfSource(ObjectTable[i]->Layer()->PickAndPlace());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->Packages, nullptr);
    ASSERT_FALSE(list->Items.empty());
    int found = -1;
    for (const PNP_COMPONENT_STRUCT& record : list->Items) {
        const std::string footprint(record.Footprint, strnlen(record.Footprint, sizeof record.Footprint));
        const int index = list->Packages->FindPackage(footprint.c_str());
        EXPECT_GE(index, 0) << footprint;
        if (found < 0) found = index;
    }
    ASSERT_GE(found, 0);
    QImage preview(200, 100, QImage::Format_RGB32);
    preview.fill(Qt::white);
    {
        QImageCanvas canvas(&preview);
        PackageDrawRequest request;
        request.canvas = &canvas;
        request.right = 200;
        request.bottom = 100;
        request.preview = true;
        request.centreX = 100;
        request.centreY = 50;
        EXPECT_TRUE(list->Packages->DrawPackage(found, request));
    }
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        preview.save(QString::fromStdString((fs::path(folder) / "odb-corpus-footprint.png").string()));
    int orange = 0;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x) orange += preview.pixel(x, y) == 0xFFFFA500u;
    EXPECT_GT(orange, 20) << "package body";
    SetPnpPackageReader(nullptr);
    InstallLayerSourceReader(LayerSourceKind::PickAndPlace, nullptr);
    InstallPickAndPlaceRecordHandlers(nullptr, nullptr);
    // The files the import handed to the layer import, from the step's
    // output folder in the work folder: one item each.
    char work[4096] = {};
    ASSERT_TRUE(GetWorkPath(work, sizeof work, ""));
    fs::path converted;
    for (const auto& entry : fs::recursive_directory_iterator(work))
        if (entry.path().filename() == "pcb_top_layer.GTL") converted = entry.path().parent_path();
    ASSERT_FALSE(converted.empty());
    OdbOutputSet set;
    ASSERT_TRUE(FillOdbOutputSet(converted.string(), set));
    int files = 0;
    for (const std::string& path : set.slots) files += !path.empty();
    ASSERT_GT(files, 4);
    EXPECT_FALSE(set.slots[kOdbPickAndPlaceSlot].empty());
    EXPECT_EQ(ObjectCount, files);
    ExpectOneGroup();
    EXPECT_TRUE(UndoLastStep());
    QCoreApplication::processEvents();
    EXPECT_EQ(ObjectCount, 0);
}

}  // namespace
}  // namespace mivra::test
