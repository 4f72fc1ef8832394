#pragma once
// A private installation for a main-window test: the test environment's
// folders, a writable program folder of its own (so the settings file lies
// beside the program, in the private tree), and the settings decisions, the
// program's main settings, the run-time estimate's settings taken from them
// and the job's tools (which the output dialog numbers) forgotten before and
// after; the job layers' settings, which a start-up takes from the main
// settings, come back as they were.

#include <filesystem>

#include "app/core/DataFolders.h"
#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/core/ToolKey.h"
#include "app/gerber/CNCGerber.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/machine/TGCode.h"
#include "app/mainwindow/JobToolState.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {

struct PrivateProgram {
    TestEnvironment env;
    std::filesystem::path folder = env.root() / "program";
    JobLayerSettings jobLayers = CurrentJobLayerSettings();

    PrivateProgram() {
        std::filesystem::create_directories(folder);
        SetProgramFolderForTesting(folder.string());
        Forget();
    }
    ~PrivateProgram() {
        Forget();
        // A file handed over to open waits for a window's timer: the next
        // test's window would open it after its folder is gone.
        ClearPendingOpenFile();
        SetGerberBorderInches(0.15);
        SetProgramFolderForTesting("");
        SetJobLayerSettings(jobLayers);
    }

    std::filesystem::path settingsFile() const { return folder / "Mivra.INI"; }

private:
    static void Forget() {
        ResetIniPathForTesting();
        ResetDataFoldersForTesting();
        ProgramMainSettings() = MainSettings();
        GCodeLoadSettings() = TGCodeSettings{};
        // A start-up reads the job's tools from the settings file over the
        // initial ones, and a missing entry keeps the tool in memory.
        GetToolStores().job = InitialJobToolSettings();
        JobFinalCutFeed() = FinalCutFeedSettings{};
        MainJobToolState() = JobToolState{};
    }
};

}  // namespace mivra::test
