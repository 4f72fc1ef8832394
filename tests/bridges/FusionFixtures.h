#pragma once
// Fusion installations and saved installation lists as fixture trees.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fusion_fixtures {

namespace fs = std::filesystem;

// A Fusion360.exe (named `name`) with the Electronics API files beside it;
// without LibEagle when `complete` is false.
inline fs::path MakeFusion(const fs::path& folder, bool complete = true, const std::string& name = "Fusion360.exe") {
    mivra::test::WriteFileInFolders(folder / name, "fusion");
    mivra::test::WriteFileInFolders(folder / "API/Python/packages/adsk/core.py", "");
    mivra::test::WriteFileInFolders(folder / "API/Python/packages/adsk/electron.py", "");
    if (complete) fs::create_directories(folder / "Applications/Electron/LibEagle");
    return folder / name;
}

// A profile folder: AppData with its Autodesk/Autodesk Fusion 360/API folder.
inline fs::path MakeProfile(const fs::path& appData) {
    fs::create_directories(appData / "Autodesk/Autodesk Fusion 360/API");
    return appData;
}

// Writes the lines as the set-up program does: UTF-16LE with a byte-order
// mark and CR LF line ends, encoded by iconv.  False when iconv is missing.
inline bool WriteUtf16Ini(const fs::path& path, const std::vector<std::string>& lines) {
    fs::create_directories(path.parent_path());
    std::string text = "\xEF\xBB\xBF";
    for (const std::string& line : lines) text += line + "\r\n";
    const fs::path utf8 = path.string() + ".utf8";
    mivra::test::WriteFileBytes(utf8, text);
    const mivra::test::CommandResult run = mivra::test::RunCommand("iconv -f UTF-8 -t UTF-16LE '" + utf8.string() +
                                                                   "' > '" + path.string() + "' 2>/dev/null");
    fs::remove(utf8);
    return run.exitCode == 0;
}

}  // namespace fusion_fixtures

namespace fusion_fixtures {

// A Fusion360.exe that carries a version block with the given FileVersion
// (an ELF program given the section by objcopy); false when objcopy is
// missing.
inline bool MakeVersionedFusion(const fs::path& folder, const std::string& version) {
    const fs::path exe = MakeFusion(folder);
    const fs::path block = folder / "block.txt";
    mivra::test::WriteFileBytes(block, "FileVersion=" + version + "\n" + std::string(1, '\0'));
    const mivra::test::CommandResult run = mivra::test::RunCommand(
        "objcopy --add-section .mivra_version='" + block.string() + "' /bin/true '" + exe.string() + "' 2>&1");
    fs::remove(block);
    return run.exitCode == 0;
}

}  // namespace fusion_fixtures
