// The main window's "Import Gerber && Drill ..." with the Gerber browser as
// its dialog: the roles given in the browser are imported from the copies
// that Import put into a new "~XXXX" folder of the work folder.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/core/DataFolders.h"
#include "app/gerberbrowser/qt/TFormGerberBrowser.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/WriterGlobals.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

namespace fs = std::filesystem;
using namespace LayerRoleCode;

TEST(GerberBrowserImport, TheWindowImportsTheHandedOverCopies) {
    mivra::test::ShownWindow w;
    const fs::path board = w.program.env.root() / "board";
    fs::copy(mivra::test::TestDataPath("gerberbrowser/board"), board, fs::copy_options::recursive);
    char work[kDataPathSize] = {};
    ASSERT_TRUE(GetWorkPath(work, sizeof work, nullptr));
    const ImportDialogHooks saved = ImportDialogs();
    BrowserHooks() = GerberBrowserHooks();
    fs::path handOver;
    ImportDialogs().gerberDialog = [&](QWidget* owner, GerberImportChoice& choice) {
        GerberBrowserSetup setup;
        setup.openPath2 = board.string();
        setup.workFolder = work;
        setup.dataFolder = w.program.folder.string();
        TFormGerberBrowser dialog(owner, setup);
        dialog.show();
        // The operator's roles: top, bottom, mechanical and a drill from the top.
        const std::pair<const char*, int> roles[] = {
            {"board.GTL", kTop}, {"board.GBL", kBottom}, {"board.GM1", kMechanical}, {"board.drl", kTop}};
        for (const auto& [name, code] : roles) {
            const FolderListing& files = dialog.Session().Files();
            for (int i = 0; i < files.Count(); ++i)
                if (files.Entry(i).name == name) dialog.FileEntryClicked(i, false);
            dialog.Session().SelectLayerByMenu(code);
        }
        dialog.UpdateBoardSize();
        dialog.TntSpeedButtonExportClick();
        GerberBrowserResult& result = dialog.Result();
        handOver = fs::path(result.top).parent_path();
        choice.drillSide = result.drillSide;
        result.MoveInto(choice.request);
        return dialog.Imported() && result.somethingToImport;
    };
    // The import switches to the dialog's machine profile.
    std::ofstream(w.program.folder / "Default.mpf", std::ios::binary) << "[Global]\r\nRapidHeight=0.2\r\n";
    const int before = ObjectCount;
    w.window->ImportGerberDrillExporer1Click();
    ImportDialogs() = saved;
    EXPECT_EQ(handOver.parent_path(), fs::path(work));
    EXPECT_EQ(handOver.filename().string().substr(0, 1), "~");
    ASSERT_GT(ObjectCount, before);
    std::set<std::string> imported;
    for (int i = before; i < ObjectCount; ++i) {
        const std::string source = ObjectTable[i]->Layer()->SourceName;
        EXPECT_EQ(fs::path(source).parent_path(), handOver) << source;
        imported.insert(fs::path(source).filename().string());
    }
    EXPECT_EQ(imported, (std::set<std::string>{"board.GTL", "board.GBL", "board.GM1", "board.drl"}));
    // Its global rapid height is held in machine steps, not raster dots.
    EXPECT_EQ(WriterGlobals.Profile.GlobalRapidHeightSteps,
              std::lround(0.2 * ProgramMainSettings().machineResolutionDpi));
}

}  // namespace
