// Every program header that names its source names the file the user gave
// for the item it writes: through the real window, each kind of item is
// made as a user makes it (a Gerber set, its panel copies, the set saved
// and opened again, a DXF set, a bitmap, an ODB++ job), every program is
// written on entering CNC mode, and each creation comment read back from
// the files must name the base name of the file the case itself imported
// for that item: never an empty name, never the program's work copy; rs274
// reads every program.

#include "app/importers/DrillLayerSource.h"  // before Qt: its records name a field "slots"
#include "app/importers/LayerImport.h"
// clang-format off
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>
// clang-format on

#include "app/core/WorkFolder.h"
#include "app/dialogs/PanelizationSettings.h"
#include "app/importers/BitmapPicture.h"
#include "app/importers/DxfConversion.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/WriterGlobals.h"
#include "tests/mainwindow/ExportIntoFolder.h"
#include "tests/mainwindow/PanelBoard.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using Programs = std::map<std::string, std::string>;

// The names the creation comments of a program give ("from :'<name>'" and
// "from Gerber:'<name>'"), in the order written.
std::vector<std::string> NamedSources(const std::string& program) {
    static const std::regex created(R"(\( Created [0-9:]+ [0-9-]+ from (Gerber)?:'([^'\r\n]*)' \))");
    std::vector<std::string> names;
    for (std::sregex_iterator m(program.begin(), program.end(), created), end; m != end; ++m) names.push_back((*m)[2]);
    return names;
}

struct SourcesWindow {
    mivra::test::ShownWindow shown{"[SettingsVRKE]\r\nDNRT=1\r\nDefDrillLayer=0\r\n"};
    TFormCNC& w = *shown.window;
    fs::path folder = shown.program.folder / "export";
    std::vector<std::string> errors;

    SourcesWindow() {
        InstallDrillLayerReaders();
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
        ProgramMainSettings().centerPanel = true;
        mivra::test::ExportProgramsInto(folder);
        JobDialogs().gcodeExport = [](QWidget*, GCodeExportRequest&) { return true; };
        const auto error = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
        ProjectDialogs().showError = error;
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::No;
        };
        ImportDialogs().showError = error;
        ImportDialogs().showWarning = [](QWidget*, const std::string&, const std::string&) {};
        ImportDialogs().showInfo = [](QWidget*, const std::string&, int) {};
        SetPanelizationDialogRunner(&RunPanelizationDialog);
    }
    ~SourcesWindow() {
        SetPanelizationDialogRunner({});
        JobDialogs() = JobDialogHooks{};
        ResetProjectDialogs();
        ResetImportDialogs();
        ResetInsertionDialogs();
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
    }

    Programs Export() {
        joblayer::WaitUntilIdle();
        return mivra::test::ExportOnEnteringCncMode(w, folder);
    }
};

// A picture of a few copper bars, as a user's logo.
void WriteLogo(const fs::path& file) {
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(0xffffffff);
    for (int y = 8; y < 32; ++y)
        for (int x = 6; x < 54; ++x)
            if ((x / 8) % 2 == 0) image.setPixel(x, y, 0xff202020);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
}

// The bitmap command with its dialog preparing the picture as the real one
// does (a copy of its own in the work folder), as positive copper.
void ImportLogo(TFormCNC& w, const fs::path& picture) {
    ImportDialogs().chooseFile = [picture](QWidget*, const std::string&, const std::string&, const std::string&) {
        return picture.string();
    };
    InsertionDialogs().bitmapImport = [](QWidget*, const std::string& chosen, std::string& resultFile,
                                         BitmapImportResult& result, std::string& error) {
        char scratch[1040], made[1040];
        EXPECT_TRUE(MakeTempFilePath(scratch, sizeof scratch, "scratch.bmp"));
        EXPECT_TRUE(MakeTempFilePath(made, sizeof made, "prepared-picture.bmp"));
        const PreparedPicture p = PreparePictureForImport(chosen, scratch, made);
        error = p.error;
        if (p.picture.isNull()) return false;
        resultFile = made;
        result.resolutionX = result.resolutionY = 500;
        result.width = p.picture.width();
        result.height = p.picture.height();
        result.mode = 1;
        return true;
    };
    w.ImportBitmap1Click();
}

// The panel fixture's files under names of their own, as the DXF dialog
// names what it writes of a drawing ("<drawing> Cut.GBR", "<drawing>
// <program>.GBR", whose program names hold the side in parentheses).
DxfOutputSet DxfSetOf(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(mivra::test::PanelBoardFile("board-Edge_Cuts.gbr"), folder / "drawing Cut.GBR");
    fs::copy_file(mivra::test::PanelBoardFile("board-F_Cu.gbr"), folder / "drawing F_Cu Mill 0.0100 (Top) Pos.GBR");
    DxfOutputSet outputs;
    outputs.cut = (folder / "drawing Cut.GBR").string();
    outputs.programs = {{(folder / "drawing F_Cu Mill 0.0100 (Top) Pos.GBR").string(), 1.0, 1}};
    return outputs;
}

using Expected = std::map<std::string, std::multiset<std::string>>;

struct SourceCase {
    const char* kind;
    // Makes the case's items; the names each program's creation comments
    // must give, by program ("Insulation (Top)").
    std::function<Expected(SourcesWindow&)> make;
};

std::multiset<std::string> Times(int n, const std::string& name) {
    std::multiset<std::string> names;
    for (int i = 0; i < n; ++i) names.insert(name);
    return names;
}

Expected GerberSet(int copies) {
    return {{"Insulation (Top)", Times(copies, "board-F_Cu")},
            {"Insulation (Bottom)", Times(copies, "board-B_Cu")},
            {"Cut (Bottom)", Times(copies, "board-Edge_Cuts")}};
}

const SourceCase kCases[] = {
    {"a Gerber set",
     [](SourcesWindow& s) {
         EXPECT_TRUE(mivra::test::ImportPanelBoard(s.w));
         return GerberSet(1);
     }},
    {"the Gerber set saved and opened again (the layers load from the project's copies)",
     [](SourcesWindow& s) {
         EXPECT_TRUE(mivra::test::ImportPanelBoard(s.w));
         joblayer::WaitUntilIdle();
         const std::string project = (s.shown.program.folder / "job.MVJ").string();
         EXPECT_TRUE(s.w.SaveProjectAs(project));
         EXPECT_TRUE(s.w.ResetProject(false));
         EXPECT_TRUE(s.w.LoadProject(project, project, false, false));
         for (int i = 0; i < ObjectCount; ++i)
             EXPECT_NE(fs::path(ObjectTable[i]->name).parent_path(), mivra::test::PanelBoardFile("").parent_path())
                 << "item " << i << " loads from the user's file, not from a copy";
         return GerberSet(1);
     }},
    {"panel copies 2 x 2 (and the panel's fiducial marks)",
     [](SourcesWindow& s) {
         EXPECT_TRUE(mivra::test::ImportPanelBoard(s.w));
         joblayer::WaitUntilIdle();
         mivra::test::PaneliseWithTheDialogsDefaults(s.w);
         Expected expected = GerberSet(4);
         // The marks are the program's own: their generated files, "Target
         // 0.100" (the mark's size), named without what reads as an extension.
         for (int i = 0; i < 6; ++i) expected["Insulation (Top)"].insert("Target 0");
         return expected;
     }},
    {"a DXF set",
     [](SourcesWindow& s) {
         EXPECT_TRUE(s.w.ImportDxfOutputSet(DxfSetOf(s.shown.program.env.root() / "dxf")));
         // Parentheses would end the comment: written as braces.
         return Expected{{"Insulation (Top)", {"drawing F_Cu Mill 0.0100 {Top} Pos"}}, {"Cut (Top)", {"drawing Cut"}}};
     }},
    {"a bitmap as copper",
     [](SourcesWindow& s) {
         const fs::path picture = s.shown.program.env.root() / "pictures" / "company logo.png";
         fs::create_directories(picture.parent_path());
         WriteLogo(picture);
         ImportLogo(s.w, picture);
         EXPECT_EQ(ObjectCount, 1);
         return Expected{{"Insulation (Top)", {"company logo"}}};
     }},
    {"an ODB++ job (its layers converted to files named by step and layer)",
     [](SourcesWindow& s) {
         const fs::path job = s.shown.program.env.root() / "odb job";
         mivra::test::WriteFixtureJob(job);
         ImportDialogs().chooseFolder = [job](QWidget*, const std::string&, const std::string&) {
             return job.string();
         };
         s.w.findChild<QAction*>("ImportODBFolder1")->trigger();
         QCoreApplication::processEvents();
         return Expected{{"Insulation (Top)", {"pcb_top_layer"}},
                         {"Insulation (Bottom)", {"pcb_bottom_layer"}},
                         {"Cut (Bottom)", {"pcb_profile"}}};
     }},
};

TEST(ProgramSourceNames, EveryCreationCommentNamesTheFileItsItemWasMadeFrom) {
    for (const SourceCase& c : kCases) {
        SCOPED_TRACE(c.kind);
        SourcesWindow s;
        const Expected expected = c.make(s);
        const Programs programs = s.Export();
        for (const std::string& error : s.errors) ADD_FAILURE() << error;
        for (const auto& [program, names] : expected) {
            const auto written = programs.find("Board1 - " + program + ".GNC");
            ASSERT_NE(written, programs.end()) << program << " was not written";
            const std::vector<std::string> named = NamedSources(written->second);
            EXPECT_EQ(std::multiset<std::string>(named.begin(), named.end()), names) << program;
        }
        // No other program writes a creation comment that names a source,
        // and rs274 reads every program (a name never ends its comment).
        const std::string rs274 = mivra::test::FindRs274();
        for (const auto& [file, text] : programs) {
            const std::string program = file.substr(9, file.size() - 9 - 4);
            if (!expected.count(program)) {
                EXPECT_EQ(NamedSources(text), std::vector<std::string>{}) << file;
            }
            if (rs274.empty()) continue;
            const mivra::test::ReferenceRun run = mivra::test::ReadWithRs274(rs274, text, s.shown.program.folder);
            EXPECT_FALSE(run.refused) << file << ": " << run.error;
        }
    }
}

}  // namespace
