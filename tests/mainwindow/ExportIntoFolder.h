#pragma once
// The export settings the window tests write programs with: "Board1.GNC"
// and its siblings in the given folder (made when missing), no simulator
// started and no folder opened afterwards.

#include <filesystem>

#include "app/mainwindow/ProgramMainSettings.h"

namespace mivra::test {

inline void ExportProgramsInto(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    MainSettings& s = ProgramMainSettings();
    s.gcodeExportPath = folder.string();
    s.gcodeExportUseProjectName = false;
    s.gcodeExportName = "Board1";
    s.gcodeExportExt = "GNC";
    s.gcodeExportSimulator = false;
    s.gcodeExportOpenFolder = false;
}

}  // namespace mivra::test
