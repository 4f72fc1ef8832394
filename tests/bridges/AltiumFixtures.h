#pragma once
// Altium Designer as the bridge tests meet it: the Altium bridge package in a
// program folder, with a stand-in as its bridge program, and installations
// as their Uninstall entries, profile folders and profile keys show them.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Registry.h"
#include "tests/support/CommandRun.h"

namespace altium_fixtures {

// The package "Lonvexes/AltiumDesigner" of the program folder, each file
// with a little content, and `bridgeProgram` copied in as its bridge program.
inline void WriteAltiumPackage(const std::filesystem::path& programFolder, const std::string& bridgeProgram) {
    const std::filesystem::path package = programFolder / "Lonvexes" / "AltiumDesigner";
    for (const char* file :
         {"Script/AltiumOdbExport.PrjScr", "Script/AltiumOdbExport.pas", "Script/Altium_ODBpp_WaitForm.pas",
          "Script/Altium_ODBpp_WaitForm.dfm", "Runtime/Bridge.OutJob", "Assets/odbpp-toolbar-legacy.bmp",
          "Assets/odbpp-toolbar-activebar.png"}) {
        std::filesystem::create_directories((package / file).parent_path());
        std::ofstream(package / file, std::ios::binary) << "x";
    }
    std::filesystem::copy_file(bridgeProgram, package / "AltiumOdbExport",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(package / "AltiumOdbExport", std::filesystem::perms(0755));
}

// Altium Designer 24 installed below `root` under its GUID ("{...}"): the
// Uninstall entry, the program file, the profile folder below root/config
// (the test environment's configuration home) and the profile key.
inline void AddAltiumInstallation(const std::filesystem::path& root, const std::string& guid) {
    using mivra::platform::RegistryRoot;
    const std::filesystem::path location = root / ("AD" + guid);
    std::filesystem::create_directories(location);
    std::ofstream(location / "X2.exe", std::ios::binary).flush();
    const std::string entry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Altium" + guid;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"DisplayName", "Altium Designer 24.1.2"},
             {"DisplayVersion", "24.1.2.15"},
             {"UninstallString", "\"C:\\x\\u.exe\" -UniqueID:\"" + guid + "\""},
             {"InstallLocation", location.string()}}) {
        mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, entry, mivra::platform::RegistryView::Registry32,
                                          name, mivra::platform::RegistryText(value));
    }
    std::filesystem::create_directories(root / "config" / "Altium" / ("AD24 " + guid));
    mivra::platform::RegistryCreateKey(RegistryRoot::CurrentUser, "Software\\Altium\\AD24 " + guid);
}

// The GUIDs that the bridge program's removal runs named, sorted, from the
// stand-in's run log ("name|folder|arguments" a line).
inline std::vector<std::string> RemovedAltiumInstallations(const std::filesystem::path& standInLog) {
    std::vector<std::string> removed;
    std::ifstream in(standInLog);
    for (std::string run; std::getline(in, run);) {
        if (run.find("|--uninstall|") != std::string::npos) removed.push_back(run.substr(run.rfind('|') + 1));
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}

// The Altium bridge's target settings file below the data home, decoded from
// UTF-16LE, line ends as LF.
inline std::string AltiumSettingsText(const std::filesystem::path& dataHome) {
    const std::filesystem::path settings = dataHome / "AltiumOdbExport" / "settings.ini";
    return mivra::test::RunCommand("iconv -f UTF-16LE -t UTF-8 '" + settings.string() + "' | tr -d '\\r'").output;
}

// That file as the disable step writes it.
inline const char* const kDisabledAltiumSettings =
    "\xEF\xBB\xBF[AfterExport]\nEnabled=0\nProgramName=\nExecutablePath=\nExecutable=\nArguments=\n"
    "MailslotName=\n\n[Export]\nDirectory=\n";

}  // namespace altium_fixtures
