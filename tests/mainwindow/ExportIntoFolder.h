#pragma once
// The export settings the window tests write programs with: "Board1.GNC"
// and its siblings in the given folder (made when missing), no simulator
// started and no folder opened afterwards; and the programs' text without
// what differs between two exports of one job.

#include <filesystem>
#include <regex>
#include <string>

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

// The program without the time and date of its creation comments.
inline std::string WithoutCreationTime(const std::string& program) {
    static const std::regex created(R"(\( Created [0-9:]+ [0-9-]+ )");
    return std::regex_replace(program, created, "( Created - - ");
}

}  // namespace mivra::test
