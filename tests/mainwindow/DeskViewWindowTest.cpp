// The desk in the real window, offscreen: the import's Center puts the
// board's centre on the centre of the machine's travel (read from the
// written cut program), and a board larger than that is named on import.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/importers/LayerImport.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/ExportIntoFolder.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

fs::path InfoBoard(const char* name) {
    return mivra::test::TestDataPath(std::string("mainwindow/info-board/") + name);
}

// Board inches: left, bottom, right, top.
struct Box {
    double x0, y0, x1, y1;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "X " << b.x0 * 25.4 << ".." << b.x1 * 25.4 << " Y " << b.y0 * 25.4 << ".." << b.y1 * 25.4 << " mm";
}

// The usable desk (the machine's travel from board 0) as the settings give it.
Box UsableDesk() {
    const MainSettings& s = ProgramMainSettings();
    return {0, 0, s.deskWidthIn - s.deskMarginLeftIn - s.deskMarginRightIn,
            s.deskHeightIn - s.deskMarginBottomIn - s.deskMarginTopIn};
}

// The board's copper (with the bottom side or without it) and outline.
bool ImportBoard(TFormCNC& w, bool centre, const fs::path& outline = InfoBoard("board-Edge_Cuts.gbr"),
                 bool bottom = true) {
    LayerImportRequest request;
    request.topCopper = InfoBoard("board-F_Cu.gbr").string();
    if (bottom) request.bottomCopper = InfoBoard("board-B_Cu.gbr").string();
    request.mechanical1 = outline.string();
    request.centreObjects = centre;
    const bool made = w.ImportLayerFile(request);
    joblayer::WaitUntilIdle();
    return made;
}

// An outline `widthMm` x `heightMm` as a Gerber file.
fs::path OutlineFile(const fs::path& folder, double widthMm, double heightMm) {
    const fs::path path = folder / ("outline-" + std::to_string(int(widthMm)) + ".gbr");
    std::ofstream out(path);
    const auto c = [](double mm) { return std::to_string(static_cast<long long>(mm * 1e6)); };
    out << "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\n%ADD10C,0.100000*%\nD10*\nX0Y0D02*\n"
        << "X" << c(widthMm) << "Y0D01*\nX" << c(widthMm) << "Y" << c(heightMm) << "D01*\nX0Y" << c(heightMm)
        << "D01*\nX0Y0D01*\nM02*\n";
    return path;
}

// The written cut program follows the outline: its middle is the board's
// (a one-sided board: the bottom side's programs are mirrored).
TEST(DeskView, CenterPutsTheBoardCentreOnTheDeskCentre) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written cut was not read";
    for (const char* desk : {"", "DeskWidth[in]=12\r\nDeskHeight[in]=8\r\nExtendedDesk[in]=0\r\n"}) {
        SCOPED_TRACE(desk);
        ShownWindow shown(std::string("[SettingsVRKE]\r\nUnits[mm]=1\r\nDNRT=1\r\n") + desk);
        TFormCNC& w = *shown.window;
        const fs::path folder = shown.program.folder / "export";
        mivra::test::ExportProgramsInto(folder);
        JobDialogs().gcodeExport = [](QWidget*, GCodeExportRequest&) { return true; };
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::No;
        };
        ASSERT_TRUE(ImportBoard(w, true, InfoBoard("board-Edge_Cuts.gbr"), false));
        w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
        JobDialogs() = JobDialogHooks{};
        ResetProjectDialogs();
        fs::path cut;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find("- Cut (") != std::string::npos) cut = entry.path();
        ASSERT_FALSE(cut.empty()) << "no cut program";
        // The set numbers its tools after the board's drills: a table that
        // holds them.
        const fs::path table = shown.program.folder / "tools.tbl";
        {
            std::ofstream out(table);
            for (int t = 0; t <= 99; ++t) out << "T" << t << " P" << t << " D0.01 ;\n";
        }
        mivra::test::ReferenceRun run;
        ASSERT_TRUE(mivra::test::RunRs274(rs274, cut.string(), &run, table.string()));
        ASSERT_FALSE(run.refused) << run.error;
        Box cutBox{1e9, 1e9, -1e9, -1e9};
        for (const mivra::test::ReferenceMove& move : run.moves) {
            if (move.kind == 'T') continue;
            cutBox = {std::min(cutBox.x0, move.x), std::min(cutBox.y0, move.y), std::max(cutBox.x1, move.x),
                      std::max(cutBox.y1, move.y)};
        }
        const Box usable = UsableDesk();
        // The 30 x 20 mm outline with the cutter around it.
        EXPECT_NEAR((cutBox.x1 - cutBox.x0) * 25.4, 30, 4) << cutBox;
        EXPECT_NEAR((cutBox.x0 + cutBox.x1) / 2 * 25.4, (usable.x0 + usable.x1) / 2 * 25.4, 0.1) << cutBox;
        EXPECT_NEAR((cutBox.y0 + cutBox.y1) / 2 * 25.4, (usable.y0 + usable.y1) / 2 * 25.4, 0.1) << cutBox;
    }
}

TEST(DeskView, ABoardLargerThanTheDeskIsNamedOnImport) {
    const char* desk = "DeskWidth[in]=12\r\nDeskHeight[in]=8\r\nExtendedDesk[in]=0\r\n";
    const struct {
        double widthMm, heightMm;
        bool named;
    } cases[] = {{312, 107, true}, {200, 250, true}, {300, 100, false}, {30, 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.widthMm) + " x " + std::to_string(c.heightMm));
        ShownWindow shown(std::string("[SettingsVRKE]\r\nUnits[mm]=1\r\n") + desk);
        std::vector<std::string> warnings;
        ImportDialogs().showWarning = [&](QWidget*, const std::string& title, const std::string& text) {
            warnings.push_back(title + ": " + text);
        };
        ASSERT_TRUE(ImportBoard(*shown.window, true, OutlineFile(shown.program.folder, c.widthMm, c.heightMm)));
        ResetImportDialogs();
        const bool named = std::any_of(warnings.begin(), warnings.end(), [](const std::string& text) {
            return text.find("larger than the desk's usable area (304.80 x 203.20 mm)") != std::string::npos;
        });
        EXPECT_EQ(named, c.named) << (warnings.empty() ? "no warning" : warnings.front());
    }
}

}  // namespace
