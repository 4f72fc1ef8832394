// A drill file without holes (an empty NPTH file, as KiCad writes one for a
// board without unplated holes) through every way the window imports
// drill files: alone as an opened file, and beside a board as a set (the
// hand-over of the browser and the design tools).  It never becomes an
// item, the user is told in the import's box, and the board beside it is
// imported whole: its holes drilled, its copper isolated.

#include "app/importers/DrillLayerSource.h"  // before Qt: its records name a field "slots"
#include "app/importers/LayerImport.h"
// clang-format off
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
// clang-format on

#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/ExportIntoFolder.h"
#include "tests/mainwindow/PanelBoard.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

fs::path EmptyDrills(const char* name) {
    return mivra::test::TestDataPath(std::string("gerberbrowser/empty-drills/") + name);
}

TEST(EmptyDrillImport, ADrillFileWithoutHolesIsNeverAnItemAndTheSetBesideItIsWhole) {
    InstallDrillLayerReaders();
    const struct {
        const char* what;
        bool withBoard;  // the panel fixture's copper, outline and drill file beside it
        const char* file;
    } cases[] = {
        {"an empty NPTH file opened alone", false, "board-NPTH.drl"},
        {"a tool table without hits opened alone", false, "tools-without-holes.drl"},
        {"an empty NPTH file in the board's set", true, "board-NPTH.drl"},
        {"a tool table without hits in the board's set", true, "tools-without-holes.drl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mivra::test::ShownWindow shown("[SettingsVRKE]\r\nDNRT=1\r\nDefDrillLayer=0\r\n");
        TFormCNC& w = *shown.window;
        std::vector<std::string> boxes;
        ImportDialogs().showWarning = [&](QWidget*, const std::string&, const std::string& text) {
            boxes.push_back(text);
        };
        ImportDialogs().showError = ImportDialogs().showWarning;
        ProjectDialogs().showError = ImportDialogs().showWarning;
        const std::string file = EmptyDrills(c.file).string();
        bool made = false;
        if (c.withBoard) {
            LayerImportRequest request;
            request.topCopper = mivra::test::PanelBoardFile("board-F_Cu.gbr").string();
            request.bottomCopper = mivra::test::PanelBoardFile("board-B_Cu.gbr").string();
            request.mechanical1 = mivra::test::PanelBoardFile("board-Edge_Cuts.gbr").string();
            request.drills[0] = mivra::test::PanelBoardFile("board.drl").string();
            request.drills[1] = file;
            made = w.ImportLayerFile(request);
        } else {
            made = w.ImportLayerFile(file);
        }
        joblayer::WaitUntilIdle();
        EXPECT_EQ(made, c.withBoard);
        EXPECT_EQ(ObjectCount, c.withBoard ? 4 : 0) << "the set's four items, nothing of the empty file";
        for (int i = 0; i < ObjectCount; ++i) {
            const CNCObj* item = ObjectTable[i];
            ASSERT_NE(item->Layer(), nullptr) << i;
            EXPECT_NE(fs::path(item->ChosenFileName()).filename(), c.file) << i;
        }
        ASSERT_EQ(boxes.size(), 1u) << "the user is told";
        EXPECT_NE(boxes.front().find(c.file), std::string::npos) << boxes.front();
        EXPECT_NE(boxes.front().find("holds no holes"), std::string::npos) << boxes.front();
        if (!c.withBoard) continue;
        // The board's programs are written as without the empty file.
        const fs::path folder = shown.program.folder / "export";
        mivra::test::ExportProgramsInto(folder);
        JobDialogs().gcodeExport = [](QWidget*, GCodeExportRequest&) { return true; };
        const auto programs = mivra::test::ExportOnEnteringCncMode(w, folder);
        JobDialogs() = JobDialogHooks{};
        const std::string rs274 = mivra::test::FindRs274();
        ASSERT_TRUE(programs.count("Board1 - Drill (Top).GNC"));
        ASSERT_TRUE(programs.count("Board1 - Insulation (Top).GNC"));
        if (rs274.empty()) continue;
        const auto plunges =
            mivra::test::Plunges(rs274, programs.at("Board1 - Drill (Top).GNC"), shown.program.folder);
        EXPECT_EQ(plunges.size(), mivra::test::PanelBoardHoles().size());
        ResetImportDialogs();
        ResetProjectDialogs();
    }
    ResetImportDialogs();
    ResetProjectDialogs();
}

}  // namespace
