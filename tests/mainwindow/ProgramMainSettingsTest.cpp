// The program's one copy of the main settings: read from the settings file,
// handed on to the layers that keep a setting of their own, written back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/core/JobSlots.h"
#include "app/core/ProcessEnvironment.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/CircleFootprintCache.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/WriterGlobals.h"
#include "platform/IniFile.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using mivra::platform::GetPrivateProfileText;

// What the program writers read comes from the settings file at start-up.
TEST(ProgramMainSettings, LoadingHandsTheWritersTheirSettings) {
    mivra::test::PrivateProgram program;
    mivra::test::WriteFileBytes(program.settingsFile(),
                                "[SettingsVRKE]\r\nGCodeUnits[mm]=1\r\nArcIJ=1\r\nToolChangeModeVRKE=1\r\nT0=100\r\n"
                                "CDM=2\r\nHRHCM=0\r\nSufSnnn=M08\r\nDefDrillLayer=1\r\n"
                                "drill_tools_order_descending=1\r\nUnits[mm]=1\r\nMachineResolution[DPI]=20000\r\n"
                                "[DrillSlots]\r\noverlapping=0.5\r\n[TolvikVRKE]\r\nmaxRPM=24000\r\n");
    ResetWriterGlobals();
    LoadProgramMainSettings();
    const GCodeOutputSettings& output = WriterGlobals.Output;
    EXPECT_EQ(output.MetricOutput, 1);
    EXPECT_TRUE(output.ArcIJ);
    EXPECT_EQ(output.ToolChangeMode, 1);
    EXPECT_EQ(output.ToolNumberOffset, 100);
    EXPECT_DOUBLE_EQ(output.MachineResolution, 20000);
    EXPECT_DOUBLE_EQ(output.MaxSpindleRpm, 24000);
    const ProgramSettings& programs = WriterGlobals.Programs;
    EXPECT_EQ(programs.CuttingDirection, 2);
    EXPECT_FALSE(programs.RoutedHoleEntryInside);
    EXPECT_EQ(programs.SpindleSpeedSuffix, ProgramMainSettings().sufSnnn);
    EXPECT_FALSE(programs.SpindleSpeedSuffix.empty());
    EXPECT_DOUBLE_EQ(programs.DrillSlotOverlapping, 0.5);
    EXPECT_EQ(programs.DefDrillLayer, 1);
    EXPECT_TRUE(programs.DrillToolsDescending);
    EXPECT_TRUE(programs.DisplayMillimetres);
    ResetWriterGlobals();
}

// The G-code format of the Setup dialog ("GCode": the modal switches, line
// numbers and their step) is read at start-up and written back on save, so
// that a restart keeps what the operator chose.
TEST(ProgramMainSettings, TheGCodeFormatComesBackAfterARestart) {
    struct Case {
        const char* name;
        GCodeFormat format;
    } cases[] = {
        {"all off", {false, false, false, false, false, false, 1}},
        {"numbers in tens", {true, true, true, true, true, true, 10}},
        {"mixed", {false, true, false, true, false, true, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mivra::test::PrivateProgram program;
        const fs::path ini = program.settingsFile();
        mivra::test::WriteFileBytes(ini, "[SettingsVRKE]\r\nGerberBorder[in]=0.3\r\n");
        ResetWriterGlobals();
        LoadProgramMainSettings();
        WriterGlobals.Format = c.format;
        SaveProgramMainSettings();
        // The file as another reader sees it.
        const std::pair<const char*, bool> switches[] = {{"Modal_X", c.format.ModalX}, {"Modal_Y", c.format.ModalY},
                                                         {"Modal_Z", c.format.ModalZ}, {"Modal_F", c.format.ModalF},
                                                         {"Modal_G", c.format.ModalG}, {"IncludeN", c.format.IncludeN}};
        for (const auto& [key, on] : switches)
            EXPECT_EQ(GetPrivateProfileText("GCode", key, "(missing)", ini.c_str()), on ? "1" : "0") << key;
        EXPECT_EQ(GetPrivateProfileText("GCode", "StepN", "(missing)", ini.c_str()), std::to_string(c.format.StepN));
        // The next start reads them back.
        ResetWriterGlobals();
        LoadProgramMainSettings();
        const GCodeFormat& read = WriterGlobals.Format;
        EXPECT_EQ(read.ModalX, c.format.ModalX);
        EXPECT_EQ(read.ModalY, c.format.ModalY);
        EXPECT_EQ(read.ModalZ, c.format.ModalZ);
        EXPECT_EQ(read.ModalF, c.format.ModalF);
        EXPECT_EQ(read.ModalG, c.format.ModalG);
        EXPECT_EQ(read.IncludeN, c.format.IncludeN);
        EXPECT_EQ(read.StepN, c.format.StepN);
        ResetWriterGlobals();
        SetJobSlotHooks({});
    }
}

// The fish-tail fix the job layers compute with is the setting's, on unless
// the file says off.
TEST(ProgramMainSettings, TheFishTailSettingReachesTheJobLayers) {
    for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
             {"FishTailFix=0\r\n", false}, {"FishTailFix=1\r\n", true}, {"", true}}) {
        mivra::test::PrivateProgram program;
        mivra::test::WriteFileBytes(program.settingsFile(), "[SettingsVRKE]\r\n" + text);
        JobLayerSettings other;
        other.fishTailFix = !on;
        SetJobLayerSettings(other);
        LoadProgramMainSettings();
        EXPECT_EQ(ProgramMainSettings().fishTailFix, on) << text;
        EXPECT_EQ(CurrentJobLayerSettings().fishTailFix, on) << text;
    }
    SetJobLayerSettings(JobLayerSettings{});
    SetJobSlotHooks({});
}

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
