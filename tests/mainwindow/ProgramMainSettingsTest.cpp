// The program's one copy of the main settings: read from the settings file,
// handed on to the layers that keep a setting of their own, written back.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/core/JobSlots.h"
#include "app/core/ProcessEnvironment.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/CircleFootprintCache.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "platform/IniFile.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using mivra::platform::GetPrivateProfileText;

TEST(ProgramMainSettings, LoadingHandsSettingsOnAndSavingWritesThemBack) {
    mivra::test::PrivateProgram program;
    const fs::path ini = program.settingsFile();
    mivra::test::WriteFileBytes(ini,
                                "[SettingsVRKE]\r\nGerberBorder[in]=0.3\r\n"
                                "[PowerOptions]\r\nDisplayOn=0\r\nScreensaverOff=1\r\n");
    std::vector<uint32_t> states;
    int screenSaverSwitches = 0;
    SystemPowerHooks power;
    power.setExecutionState = [&](uint32_t flags) {
        states.push_back(flags);
        return true;
    };
    power.screenSaverActive = [] { return 1; };
    power.setScreenSaverActive = [&](bool) { ++screenSaverSwitches; };
    SetSystemPowerHooks(power);
    FreeFootprintCache();

    LoadProgramMainSettings();
    EXPECT_EQ(ProgramMainSettings().programFolder, program.folder.string());
    EXPECT_DOUBLE_EQ(ProgramMainSettings().gerberBorderIn, 0.3);
    EXPECT_DOUBLE_EQ(GerberBorderInches(), 0.3);
    // "DisplayOn" off: the system stays awake, the display may sleep.
    KeepSystemAwake();
    AllowSystemSleep();
    EXPECT_EQ(states, (std::vector<uint32_t>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS}));
    // "ScreensaverOff" on: a run switches the screen saver off and back on.
    SuspendScreenSaver();
    RestoreScreenSaver();
    EXPECT_EQ(screenSaverSwitches, 2);
    // Creating the job slots rebuilds the footprint cache.
    EXPECT_TRUE(CreateJobSlots(2));
    FreeJobSlots();
    EXPECT_TRUE(FreeFootprintCache());

    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "FirstStart", "(missing)", ini.c_str()), "(missing)");
    SaveProgramMainSettings();
    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "FirstStart", "", ini.c_str()), "0");
    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "GerberBorder[in]", "", ini.c_str()), "0.300000");

    SetSystemPowerHooks({});
    SetPowerOptions(false, false);
    SetJobSlotHooks({});
}

}  // namespace
