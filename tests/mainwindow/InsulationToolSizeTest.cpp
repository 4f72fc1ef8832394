// The insulation tool's size, held once by the job's tools, as the dialog
// sets it and the program meets it across a quit and a restart on the same
// program folder (a fresh installation's shipped tables in it): the width
// typed is the one the layers compute with, the caption shows and the
// programs name; the first start cuts with the shipped first tool; a size
// typed comes back with its caption, and a project saved with it writes,
// when opened after the restart, the programs it wrote before.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include "app/importers/DrillReaders.h"
// clang-format off

#include <QCoreApplication>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
// clang-format on

#include "app/core/JobToolWidths.h"
#include "app/core/ProgramClosing.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolTableEntry.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/InsulationToolEdit.h"
#include "tests/mainwindow/JobPrograms.h"
#include "tests/mainwindow/PanelBoard.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A program folder holding the shipped data files and `settings`, and a
// main window on it that quits and starts again.
struct InstalledProgram {
    mivra::test::PrivateProgram program;
    std::unique_ptr<TFormCNC> window;

    explicit InstalledProgram(const std::string& settings) {
        fs::copy(mivra::test::TestDataPath("../../data"), program.folder,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        mivra::test::WriteFileBytes(program.settingsFile(), "[SettingsVRKE]\r\nDNRT=1\r\n" + settings);
        InstallDrillLayerReaders();  // the project's drill layer is read again on opening
        Start();
    }
    ~InstalledProgram() { Quit(); }
    void Start() {
        SetProgramClosing(false);
        window = std::make_unique<TFormCNC>();
        window->resize(1024, 768);
        window->show();
        QCoreApplication::processEvents();
    }
    void Quit() {
        if (!window) return;
        window->close();
        window.reset();
        SetProgramClosing(false);
    }
    void Restart() {
        Quit();
        Start();
    }
    std::string InsulateCaption() const {
        return window->findChild<QToolButton*>("TntSpeedButtonInsulateTool")->text().toStdString();
    }
};

double FirstToolMm() {
    return GetToolStores().job.slots.tool[0].Diameter * 25.4;
}

}  // namespace

// A diameter typed in the Insulation tools dialog is read from the job's
// tools by every user: the copper layers compute their first tool's paths
// with it, the caption shows it and the programs name it.
TEST(InsulationToolSize, ADiameterTypedInTheDialogIsTheOneTheLayersTheViewAndTheProgramsUse) {
    InstalledProgram installed("Units[mm]=1\r\n");
    ASSERT_TRUE(mivra::test::ImportPanelBoard(*installed.window));
    joblayer::WaitUntilIdle();
    mivra::test::ConfirmInsulationDialog(*installed.window, {"0.3 mm", 0.3 - FirstToolMm(), 0});
    const Length width = ToolDiameter(GetToolStores().job.slots.tool[0]);
    ASSERT_NEAR(width.Mm(), 0.3, 1e-9) << "the edit took";

    int copperLayers = 0;
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObject* layer = ObjectTable[i]->Layer();
        if (!layer || layer->Kind != LayerKind::kCopper) continue;
        ++copperLayers;
        EXPECT_EQ(layer->OperationTools().insulation[0], width) << i;
        const CNCVector* first = layer->GetToolLayer(0);
        ASSERT_NE(first, nullptr) << i;
        // The traced width is kept a thousandth of a dot under the tool's.
        EXPECT_NEAR(first->ToolWidth + 0.001, width.Dots(first->Resolution), 1e-9) << i;
    }
    EXPECT_EQ(copperLayers, 2);
    EXPECT_EQ(installed.InsulateCaption(), "Insulate: 0.300 mm");
    int naming = 0;
    for (const std::string& program : mivra::test::JobProgramTexts(*installed.window))
        naming += program.find("\"/0.300mm Insulate") != std::string::npos;
    EXPECT_EQ(naming, 2) << "the top and bottom insulation programs";
}

// The first start cuts with the shipped table's first tool, the width its
// comment names, and the caption says so.
TEST(InsulationToolSize, TheFirstStartCutsWithTheShippedFirstTool) {
    InstalledProgram installed("Units[mm]=1\r\n");
    ToolRecord shipped{};
    ReadToolTableEntry((installed.program.folder / "InsulationToolTable2.tbl").string().c_str(), 1, shipped);
    ASSERT_STREQ(shipped.Comment, "V-bit 60 deg 0.2 mm");
    const ToolRecord& first = GetToolStores().job.slots.tool[0];
    EXPECT_STREQ(first.Comment, shipped.Comment);
    EXPECT_DOUBLE_EQ(first.Diameter, shipped.Diameter);
    EXPECT_EQ(installed.InsulateCaption(), "Insulate: 0.203 mm");
}

// Sizes typed in millimetres, each far from a round count of inches: the
// caption keeps the size through a restart, and the project saved before
// the quit writes the same programs when opened after it.
TEST(InsulationToolSize, ATypedSizeComesBackAndItsProjectWritesTheSameProgramsAfterARestart) {
    for (const double typedMm : {1.0, 0.35}) {
        SCOPED_TRACE(typedMm);
        InstalledProgram installed("Units[mm]=1\r\n");
        ASSERT_TRUE(mivra::test::ImportPanelBoard(*installed.window));
        joblayer::WaitUntilIdle();
        mivra::test::ConfirmInsulationDialog(*installed.window, {"typed", typedMm - FirstToolMm(), 0});
        ASSERT_NEAR(FirstToolMm(), typedMm, 1e-9) << "the edit took";
        const double typed = GetToolStores().job.slots.tool[0].Diameter;
        const std::string caption = installed.InsulateCaption();
        EXPECT_NE(caption.find(" mm"), std::string::npos) << caption;
        const std::vector<std::string> before = mivra::test::JobProgramTexts(*installed.window);
        ASSERT_FALSE(before.empty());
        const std::string project = (installed.program.folder / "job.MVJ").string();
        ASSERT_TRUE(installed.window->SaveProjectAs(project));

        installed.Restart();
        // One stored size, read back as it was typed.
        EXPECT_EQ(GetToolStores().job.slots.tool[0].Diameter, typed);
        EXPECT_EQ(installed.InsulateCaption(), caption);
        ASSERT_TRUE(installed.window->LoadProject(project, project, false, false));
        joblayer::WaitUntilIdle();
        EXPECT_EQ(installed.InsulateCaption(), caption);
        const std::vector<std::string> after = mivra::test::JobProgramTexts(*installed.window);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(mivra::test::FirstDifference(before[i], after[i]), "") << "program " << i;
    }
}
