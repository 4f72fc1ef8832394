// The "Setup" button and menu item run the installed settings dialog; a
// changed machine goes to the settings file, the main settings and the board
// view.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QToolButton>
#include <memory>

#include "app/core/ProgramClosing.h"
#include "app/geometry/DeskMargins.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/SettingsDialogHook.h"
#include "app/mainwindow/SettingsFile.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/mainwindow/PrivateProgram.h"

namespace {

TEST(SetupButton, AChangedMachineReachesTheFileTheSettingsAndTheView) {
    mivra::test::PrivateProgram program;
    SetProgramClosing(false);
    int runs = 0;
    SetSettingsDialogRunner([&runs](QWidget*) {
        ++runs;
        SettingsDialogOutcome outcome;
        outcome.machineChanged = runs == 2;
        outcome.deskWidthIn = 10;
        outcome.deskHeightIn = 8;
        outcome.deskDepthIn = 1.5;
        outcome.resolutionDpi = 20000;
        return outcome;
    });
    {
        auto window = std::make_unique<TFormCNC>();
        const double widthBefore = window->View().deskWidthIn;
        // Nothing changed: nothing applied.
        window->findChild<QToolButton*>("TntSpeedButtonSetup")->click();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(window->View().deskWidthIn, widthBefore);
        // The menu item clicks the button.
        window->findChild<QAction*>("Setup1")->trigger();
        EXPECT_EQ(runs, 2);

        const MainSettings& settings = ProgramMainSettings();
        EXPECT_DOUBLE_EQ(settings.deskWidthIn, 10 + settings.deskMarginLeftIn + settings.deskMarginRightIn);
        EXPECT_DOUBLE_EQ(settings.deskHeightIn, 8 + settings.deskMarginBottomIn + settings.deskMarginTopIn);
        EXPECT_DOUBLE_EQ(settings.deskZIn, 1.5);
        EXPECT_DOUBLE_EQ(settings.machineResolutionDpi, 20000);
        // The view's desk is the new travel with the desk's margins, the
        // extended desk's strips included.
        EXPECT_DOUBLE_EQ(window->View().UsableWidthIn(), 10);
        EXPECT_DOUBLE_EQ(window->View().deskWidthIn, DeskMarginLeft + 10 + DeskMarginRight);
        const SettingsFile file(program.settingsFile().string());
        EXPECT_DOUBLE_EQ(file.ReadDouble(kMainSettingsSection, "DeskWidth[in]", 0), 10);
        EXPECT_DOUBLE_EQ(file.ReadDouble(kMainSettingsSection, "MachineResolution[DPI]", 0), 20000);
        window->close();
    }
    SetSettingsDialogRunner(nullptr);
    SetProgramClosing(false);
}

}  // namespace
