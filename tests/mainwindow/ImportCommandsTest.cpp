// The main window's import commands, offscreen: CAM350 through its dialog
// hook into the layer import with one undo step, ODB++ through a scripted
// stand-in of the ODB++ import, the default import profiles, the reload
// at the fixed raster resolution, and the DXF output set as board items.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "app/core/DataFolders.h"
#include "app/core/FirstStart.h"
#include "app/core/FolderWalks.h"
#include "app/core/ProgramClosing.h"
#include "app/geometry/DeskMargins.h"
#include "app/importers/Cam350Export.h"
#include "app/importers/DrillLayerSource.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "platform/Beep.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/odbpp/MemoryTar.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ImportsWindow {
    mivra::test::PrivateProgram program;
    std::unique_ptr<TFormCNC> window;
    std::vector<std::string> errors, infos, folders;

    ImportsWindow() {
        SetProgramClosing(false);
        std::ofstream(program.settingsFile(), std::ios::binary) << "[SettingsVRKE]\r\nDefDrillLayer=0\r\n";
        ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
            return ProjectDialogHooks::No;
        };
        ProjectDialogs().showError = [this](QWidget*, const std::string& title, const std::string& text) {
            errors.push_back(title + ": " + text);
        };
        ImportDialogs().showError = ProjectDialogs().showError;
        ImportDialogs().showInfo = [this](QWidget*, const std::string& text, int) { infos.push_back(text); };
        window = std::make_unique<TFormCNC>();
        window->resize(1024, 768);
        window->show();
        QCoreApplication::processEvents();
    }
    ~ImportsWindow() {
        if (window) window->close();
        window.reset();
        ResetProjectDialogs();
        ResetImportDialogs();
        TFormCNC::SetReloadMergeForTesting({});
        SetProgramClosing(false);
    }
    void Trigger(const char* item) {
        QAction* action = window->findChild<QAction*>(item);
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
        QCoreApplication::processEvents();
    }
};

TEST(ImportCommands, Cam350ImportsTheChosenRolesAsOneUndoStepAndRemembersTheFolder) {
    ImportsWindow w;
    const fs::path exportFile = mivra::test::TestDataPath("cam350/board.cam");
    ImportDialogs().chooseFile = [&](QWidget*, const std::string& title, const std::string& filter,
                                     const std::string& folder) {
        EXPECT_EQ(title, "Open CAM350 file");
        EXPECT_EQ(filter, "CAM350 files  (*.CAM)|*.CAM");
        w.folders.push_back(folder);
        return exportFile.string();
    };
    Cam350Export parse;
    ImportDialogs().cam350Dialog = [&](QWidget*, const std::string& path, CamImportResult& result) {
        EXPECT_TRUE(parse.ParseExport(path, (w.program.env.root() / "cam").string()));
        result.accepted = true;
        result.top = parse.LayerFilePath(0);
        result.bottom = parse.LayerFilePath(1);
        result.drillPath = parse.DrillPath();
        result.drillPresent = true;
        result.drillName = parse.DrillName();
        result.drillSide = 1;
        return true;
    };
    const int steps = UndoStepCount();
    w.Trigger("ImportCAM3501");
    EXPECT_EQ(ObjectCount, 3);
    EXPECT_EQ(UndoStepCount(), steps + 1);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kImport);
    EXPECT_EQ(ProgramMainSettings().defDrillLayer, 1);

    // A second import starts in the export's folder; a cancelled dialog
    // imports nothing and records nothing.
    ImportDialogs().cam350Dialog = [](QWidget*, const std::string&, CamImportResult&) { return false; };
    w.Trigger("ImportCAM3501");
    ASSERT_EQ(w.folders.size(), 2u);
    EXPECT_EQ(w.folders[1], exportFile.parent_path().string());
    EXPECT_EQ(ObjectCount, 3);
    EXPECT_EQ(UndoStepCount(), steps + 1);
    for (const std::string& error : w.errors) ADD_FAILURE() << error;
}

TEST(ImportCommands, OdbArchiveAndFolderGoThroughTheOdbImport) {
    ImportsWindow w;
    const fs::path archive = w.program.env.root() / "job.tgz";
    std::ofstream(archive) << "archive";
    std::vector<std::string> calls;
    ImportDialogs().chooseFile = [&](QWidget*, const std::string& title, const std::string&, const std::string&) {
        EXPECT_EQ(title, "Import ODB++ (ZIP)");
        return archive.string();
    };
    ImportDialogs().odb.ExtractOdbArchive = [&](const std::string& path, std::string& folder, std::string&) {
        calls.push_back("extract " + fs::path(path).filename().string() + " " + fs::path(folder).filename().string());
        folder += "/job";
        return true;
    };
    ImportDialogs().odb.ImportOdbJob = [&](const std::string& folder, std::string& message) {
        calls.push_back("import " + fs::path(folder).filename().string());
        message = "2 steps";
        return true;
    };
    const int steps = UndoStepCount();
    w.Trigger("ImportODBCompressed1");
    EXPECT_EQ(calls, (std::vector<std::string>{"extract job.tgz job.tgz", "import job"}));
    EXPECT_EQ(UndoStepCount(), steps + 1);
    ASSERT_FALSE(w.infos.empty());
    EXPECT_EQ(w.infos.back(), "2 steps");

    // A path that does not exist is named in the box; nothing is imported.
    fs::remove(archive);
    w.Trigger("ImportODBCompressed1");
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_EQ(w.errors[0], "Mivra -> Invalid ODB++ Zip/Tgz file!: " + archive.string());
    EXPECT_EQ(calls.size(), 2u);

    // The folder command of the program as shipped: a folder without a job
    // imports nothing and says why.
    ResetImportDialogs();
    fs::create_directories(w.program.env.root() / "no job");
    ImportDialogs().showError = [&](QWidget*, const std::string& title, const std::string& text) {
        w.errors.push_back(title + ": " + text);
    };
    ImportDialogs().chooseFolder = [&](QWidget*, const std::string& title, const std::string&) {
        EXPECT_EQ(title, "Select ODB++ Folder ... ");
        return (w.program.env.root() / "no job").string();
    };
    w.Trigger("ImportODBFolder1");
    ASSERT_EQ(w.errors.size(), 2u);
    EXPECT_EQ(w.errors[1], "ODB++ import: No ODB++ job (no \"steps\" folder) was found there.");
}

// The archive command of the program as shipped: the archive is unpacked
// into a fresh folder of the work folder and the job root below its wrapper
// folder goes to the folder import; a hostile archive beeps and imports
// nothing, and the box says why.
TEST(ImportCommands, OdbArchiveIsExtractedBeforeTheFolderImport) {
    ImportsWindow w;
    const fs::path root = w.program.env.root();
    const fs::path job = root / "source" / "wrapper" / "board";
    fs::create_directories(job / "steps" / "pcb" / "layers" / "top");
    std::ofstream(job / "steps" / "pcb" / "layers" / "top" / "features") << "UNITS=MM\n";
    const fs::path archive = root / "board.tgz";
    ASSERT_EQ(
        std::system(("tar -czf '" + archive.string() + "' -C '" + (root / "source").string() + "' wrapper").c_str()),
        0);
    fs::path chosen = archive;
    ImportDialogs().chooseFile = [&](QWidget*, const std::string&, const std::string&, const std::string&) {
        return chosen.string();
    };
    std::vector<std::string> imported;
    ImportDialogs().odb.ImportOdbJob = [&](const std::string& folder, std::string&) {
        imported.push_back(folder);
        return false;
    };
    int beeps = 0;
    mivra::platform::SetBeepSounder([&](unsigned) { ++beeps; });
    const int steps = UndoStepCount();
    w.Trigger("ImportODBCompressed1");
    ASSERT_EQ(imported.size(), 1u);
    const fs::path folder = imported[0];
    EXPECT_EQ(folder.filename(), "board");
    EXPECT_EQ(folder.parent_path().filename(), "wrapper");
    EXPECT_EQ(folder.parent_path().parent_path().filename(), "board.tgz");
    char work[1040] = {};
    ASSERT_TRUE(GetWorkPath(work, sizeof work, nullptr));
    EXPECT_EQ(fs::path(work), folder.parent_path().parent_path().parent_path().parent_path());
    EXPECT_TRUE(fs::exists(folder / "steps" / "pcb" / "layers" / "top" / "features"));
    EXPECT_EQ(UndoStepCount(), steps + 1);
    EXPECT_EQ(beeps, 0);

    std::vector<uint8_t> bytes;
    mivra::test::AppendMember(bytes, "../escaped.txt", "outside\n");
    mivra::test::AppendEnd(bytes);
    chosen = root / "evil.tar";
    std::ofstream(chosen, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    w.Trigger("ImportODBCompressed1");
    EXPECT_EQ(imported.size(), 1u);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(UndoStepCount(), steps + 1);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_NE(entry.path().filename(), "escaped.txt") << entry.path();
    mivra::platform::SetBeepSounder({});
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_NE(w.errors[0].find("Mivra -> Invalid ODB++ Zip/Tgz file!: "), std::string::npos) << w.errors[0];
    EXPECT_NE(w.errors[0].find("../escaped.txt"), std::string::npos) << w.errors[0];
}

// An installed program keeps its data in the per-user folder, apart from
// the shipped profiles.
struct InstalledProgram {
    mivra::test::PrivateProgram program;
    InstalledProgram() {
        setenv("MIVRA_PROGRAM_FILES_DIR", program.folder.c_str(), 1);
        ResetProgramFilesAnswerForTesting();
        UacMode = 1;
        ResetDataFoldersForTesting();
    }
    ~InstalledProgram() {
        unsetenv("MIVRA_PROGRAM_FILES_DIR");
        ResetProgramFilesAnswerForTesting();
        ResetUacModeForTesting();
        ResetDataFoldersForTesting();
    }
};

TEST(ImportCommands, ProfilesAreCopiedOnlyWhenMissing) {
    InstalledProgram installed;
    mivra::test::PrivateProgram& program = installed.program;
    char data[1040] = {};
    GetDataPath(data, sizeof data, nullptr);
    ASSERT_NE(fs::path(data), program.folder);
    std::ofstream(program.folder / "KiCAD.CGIC") << "shipped";
    std::ofstream(fs::path(data) / "KiCAD.CGIC") << "the user's";
    EXPECT_FALSE(CopyProfileIfMissing("KiCAD.CGIC", true));
    EXPECT_EQ(ReadText(fs::path(data) / "KiCAD.CGIC"), "the user's");
    std::ofstream(program.folder / "OrCAD.CGIC") << "shipped";
    EXPECT_TRUE(CopyProfileIfMissing("OrCAD.CGIC", true));
    EXPECT_EQ(ReadText(fs::path(data) / "OrCAD.CGIC"), "shipped");
    EXPECT_FALSE(CopyProfileIfMissing("Proteus.CGIC", true));
    EXPECT_FALSE(fs::exists(fs::path(data) / "Proteus.CGIC"));
    // Without the only-if-missing flag a profile is replaced.
    EXPECT_TRUE(CopyProfileIfMissing("KiCAD.CGIC", false));
    EXPECT_EQ(ReadText(fs::path(data) / "KiCAD.CGIC"), "shipped");
}

TEST(ImportCommands, ReloadAtResolutionKeepsTheJobUnlessTheMergeSucceeds) {
    ImportsWindow w;
    ASSERT_TRUE(w.window->ImportLayerFile(mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string()));
    ASSERT_EQ(ObjectCount, 1);
    CNCObj* item = ObjectTable[0];
    auto workProjects = [&] {
        int count = 0;
        char work[1040] = {};
        GetWorkPath(work, sizeof work, nullptr);
        for (const auto& entry : fs::directory_iterator(work)) count += entry.path().extension() == ".MVJ";
        return count;
    };

    // Already at 1,000 dots per inch: nothing changes.
    EXPECT_TRUE(w.window->ReloadAtResolution());
    EXPECT_TRUE(w.window->ReloadAtResolution(4000));
    EXPECT_EQ(ObjectTable[0], item);

    // A merge that throws: the same items stay, the old resolution, the
    // operator told, no temporary project left.
    JobLayerSettings settings = CurrentJobLayerSettings();
    settings.layerResolution = 500;
    SetJobLayerSettings(settings);
    TFormCNC::SetReloadMergeForTesting([](TFormCNC& window, const std::string& path) -> bool {
        window.ImportProjectData(path, true);
        throw std::runtime_error("merge failed");
    });
    EXPECT_FALSE(w.window->ReloadAtResolution(1000));
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_EQ(ObjectTable[0], item);
    EXPECT_EQ(CurrentJobLayerSettings().layerResolution, 500);
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_EQ(workProjects(), 0);

    // The real merge replaces the job at 1,000 dots per inch.
    TFormCNC::SetReloadMergeForTesting({});
    w.errors.clear();
    EXPECT_TRUE(w.window->ReloadAtResolution(1000));
    EXPECT_EQ(ObjectCount, 1);
    EXPECT_EQ(CurrentJobLayerSettings().layerResolution, 1000);
    EXPECT_EQ(workProjects(), 0);
    EXPECT_TRUE(w.errors.empty());

    // A lower target re-renders the job, never below 750 dots per inch.
    EXPECT_TRUE(w.window->ReloadAtResolution(600));
    EXPECT_EQ(ObjectCount, 1);
    EXPECT_EQ(CurrentJobLayerSettings().layerResolution, 750);
    EXPECT_TRUE(w.window->ReloadAtResolution(900));
    EXPECT_EQ(CurrentJobLayerSettings().layerResolution, 900);
    EXPECT_TRUE(w.window->ReloadAtResolution());
    EXPECT_EQ(CurrentJobLayerSettings().layerResolution, 1000);
    EXPECT_EQ(workProjects(), 0);
}

TEST(ImportCommands, ALargeDxfDrawingRendersTheJobAtWhatFitsInMemory) {
    ImportsWindow w;
    const std::string outline = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
    ImportDialogs().chooseFile = [&](QWidget*, const std::string&, const std::string&, const std::string&) {
        return outline;
    };
    double drawingInches = 0;
    ImportDialogs().dxfDialog = [&](QWidget*, const std::string&, DxfOutputSet& outputs) {
        outputs = DxfOutputSet{};
        outputs.cut = outline;
        outputs.widthInch = outputs.heightInch = drawingInches;
        return true;
    };

    // A board-sized drawing keeps the job's resolution.
    drawingInches = 4;
    w.Trigger("ImportDXF1");
    EXPECT_EQ(ObjectCount, 1);
    EXPECT_EQ(CurrentJobLayerSettings().layerResolution, 1000);

    // 60 x 60 in at 1,000 dots per inch needs far more than the raster budget
    // of any machine: the job is re-rendered lower, never below 750.
    drawingInches = 60;
    w.Trigger("ImportDXF1");
    EXPECT_EQ(ObjectCount, 2);
    EXPECT_EQ(CurrentJobLayerSettings().layerResolution, TFormCNC::kMinimumReloadDpi);
    EXPECT_TRUE(w.errors.empty());

    EXPECT_TRUE(w.window->ReloadAtResolution());
    EXPECT_EQ(CurrentJobLayerSettings().layerResolution, 1000);
}

// The DXF set: the outline is made first and everything is stacked on it;
// the layers end at the first empty slot; the countersinks are read before
// the drill, but the group lists the drill first; a layer whose first
// Gerber option is set gets one rub-out region over its extent and the
// desk margin.
TEST(ImportCommands, TheDxfSetIsStackedOnItsOutlineAndItsLayersEndAtTheFirstEmptySlot) {
    ImportsWindow w;
    auto data = [](const char* name) { return mivra::test::TestDataPath(name).string(); };
    DxfOutputSet outputs;
    outputs.cut = data("excellon/board-Edge_Cuts.gbr");
    outputs.programs = {{data("excellon/board-F_Cu.gbr"), 1.0, 1},
                        {data("excellon/board-B_Cu.gbr"), 2.0, 2},
                        {"", 3.0, 1},
                        {data("excellon/board-F_Paste.gbr"), 4.0, 1}};
    outputs.drill = data("excellon/board-in-decimal.drl");
    outputs.countersinkBottom = data("excellon/board-mm-decimal.drl");
    std::vector<CNCObj*> flagged;
    TFormCNC::SetDxfLayerMadeForTesting([&](CNCObj& item) {
        if (item.layerGroup != kBottomSide) return;
        item.Layer()->FirstGerberOption = 1;
        flagged.push_back(&item);
    });
    const int changes = w.window->ProcessingSettingsChangeCount();
    const bool imported = w.window->ImportDxfOutputSet(outputs);
    TFormCNC::SetDxfLayerMadeForTesting({});
    ASSERT_TRUE(imported);

    // Made in the set's order: outline, the two layers before the empty slot,
    // the bottom countersinks, the drill.
    ASSERT_EQ(ObjectCount, 5);
    CNCObj* outline = ObjectTable[0];
    EXPECT_EQ(outline->kind, LayerKind::kMechanical);
    EXPECT_EQ(outline->layerGroup, kBottomSide);  // a layer lies below
    EXPECT_EQ(ObjectTable[1]->layerGroup, kTopSide);
    EXPECT_EQ(ObjectTable[2]->layerGroup, kBottomSide);
    auto drillOf = [](const CNCObj* item) { return item->Layer() ? DrillOfSource(item->Layer()->Drill()) : nullptr; };
    ASSERT_NE(drillOf(ObjectTable[3]), nullptr);
    ASSERT_NE(drillOf(ObjectTable[4]), nullptr);
    EXPECT_EQ(drillOf(ObjectTable[3])->CounterSink, 1);
    EXPECT_EQ(ObjectTable[3]->layerGroup, kBottomSide);
    EXPECT_EQ(drillOf(ObjectTable[4])->CounterSink, 0);
    // Every layer puts the files' origin where the outline puts it.
    const CNCVector* outlineLayer = outline->Layer()->CopperLayer();
    ASSERT_NE(outlineLayer, nullptr);
    for (int i = 1; i < ObjectCount; ++i) {
        const CNCVector* layer = ObjectTable[i]->Layer()->CopperLayer();
        ASSERT_NE(layer, nullptr) << i;
        EXPECT_NEAR(ObjectTable[i]->x + layer->OriginX, outline->x + outlineLayer->OriginX, 1e-9) << i;
        EXPECT_NEAR(ObjectTable[i]->y + layer->OriginY, outline->y + outlineLayer->OriginY, 1e-9) << i;
    }

    CNCObjGroup* group = FindGroupOf(outline);
    ASSERT_NE(group, nullptr);
    std::vector<CNCObj*> members;
    for (const CNCObjGroup::Member& member : group->Members()) members.push_back(member.Item());
    const std::vector<CNCObj*> order = {outline, ObjectTable[1], ObjectTable[2], ObjectTable[4], ObjectTable[3]};
    EXPECT_EQ(members, order);

    // Only the flagged layer has a region: its extent grown by the margin.
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_EQ(flagged[0], ObjectTable[2]);
    for (int i = 0; i < ObjectCount; ++i) EXPECT_EQ(ObjectTable[i]->GetRuboutRegionCount(), i == 2 ? 1 : 0) << i;
    CNCObject::RubOutRegion region{};
    ASSERT_TRUE(ObjectTable[2]->GetRuboutRegion(0, region));
    const CNCObject* layer = ObjectTable[2]->Layer();
    const double dpi = layer->View.ViewResolution;
    EXPECT_DOUBLE_EQ(region.left, 0);
    EXPECT_DOUBLE_EQ(region.top, 0);
    EXPECT_NEAR(region.right, layer->GetWidthDots() / dpi + DeskMarginBottom, 1e-9);
    EXPECT_NEAR(region.bottom, layer->GetHeightDots() / dpi + DeskMarginBottom, 1e-9);
    EXPECT_EQ(w.window->ProcessingSettingsChangeCount(), changes + 1);

    // A set of one layer makes one item and no group.
    DxfOutputSet single;
    single.programs = {{data("excellon/board-F_Cu.gbr"), 1.0, 1}};
    ASSERT_TRUE(w.window->ImportDxfOutputSet(single));
    ASSERT_EQ(ObjectCount, 6);
    EXPECT_EQ(FindGroupOf(ObjectTable[5]), nullptr);
    EXPECT_EQ(ObjectTable[5]->GetRuboutRegionCount(), 0);
    EXPECT_EQ(w.window->ProcessingSettingsChangeCount(), changes + 1);
}

}  // namespace
