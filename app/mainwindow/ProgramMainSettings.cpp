#include "app/mainwindow/ProgramMainSettings.h"

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/IniSettings.h"
#include "app/core/JobSlots.h"
#include "app/core/PathParts.h"
#include "app/core/ProcessEnvironment.h"
#include "app/gerber/CircleFootprintCache.h"
#include "app/mainwindow/WriterSettings.h"

MainSettings& ProgramMainSettings() {
    static MainSettings settings;
    return settings;
}

void LoadProgramMainSettings() {
    MainSettings& settings = ProgramMainSettings();
    char programFolder[kDataPathSize];
    try {
        settings.programFolder = GetProgramPath(programFolder, sizeof programFolder, nullptr);
    } catch (const EConvertError& error) {
        DebugPrintf("Main settings: %s\r\n", error.what());
    }
    LoadMainSettings(settings, GetIniPath());
    ApplyMainSettingsToWriters(settings);
    SetDebugLogEnabled(settings.dumpTty);
    SetPowerOptions(settings.displayOn, settings.screensaverOff);
    JobSlotHooks hooks;
    hooks.rebuildFootprintCache = [] { ClearFootprintCache(true); };
    SetJobSlotHooks(std::move(hooks));
}

void SaveProgramMainSettings() {
    SaveMainSettings(ProgramMainSettings(), GetIniPath());
}
