/*
 * Reads and writes the inventory and appends to the log. WriteInventory swaps in the bytes
 * InventoryBytes builds, and ReadInventory leaves the reading to fusion_location, so both sides
 * must agree on path and key names. Inventory failures reach the caller, while a log folder that
 * cannot be made just loses the line.
 */
#include "setup/fusion/FusionSetupFiles.h"

#include <filesystem>

#include "app/bridges/InstallerServices.h"
#include "bridgecommon/BridgeLog.h"
#include "bridgecommon/DirectoryTree.h"
#include "platform/AnsiCodePage.h"
#include "platform/AtomicFileWrite.h"
#include "platform/StaleTemporaries.h"

namespace fusion_setup {

namespace {

void AppendUtf16Line(std::string& bytes, const std::string& line) {
    std::u16string text;
    // A path that is not UTF-8 never reaches the list (NormalizePath keeps
    // its bytes, so it is carried through Windows-1252 instead of being lost).
    if (!mivra::platform::DecodeUtf8(line + "\r\n", text)) mivra::platform::DecodeWindows1252(line + "\r\n", text);
    // Low byte first: U+20AC becomes AC 20.
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
}

}  // namespace

std::string InventoryPath(const std::string& localAppData) {
    return fusion_location::SavedLocationsPath(localAppData);
}

bool ReadInventory(const std::string& localAppData, std::vector<Installation>& list, std::string& error) {
    list.clear();
    if (fusion_location::ReadSavedLocations(localAppData, list, error)) return true;
    // A failed read may have filled part of the list already.
    list.clear();
    return false;
}

std::string InventoryBytes(const std::vector<Installation>& list) {
    std::string bytes = "\xFF\xFE";
    AppendUtf16Line(bytes, "[Fusion]");
    // The numbering starts at 0: Count=2 goes with Executable0, AppData0, Executable1 and
    // AppData1.
    AppendUtf16Line(bytes, "Count=" + std::to_string(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        AppendUtf16Line(bytes, "Executable" + std::to_string(i) + "=" + list[i].Executable);
        AppendUtf16Line(bytes, "AppData" + std::to_string(i) + "=" + list[i].AppData);
    }
    return bytes;
}

bool WriteInventory(const std::string& localAppData, const std::vector<Installation>& list) {
    // Tested before the folder is made, so a list that is too long leaves the disk as it was.
    if (list.size() > fusion_location::kMaxSavedLocations) return false;
    const std::string path = InventoryPath(localAppData);
    const std::string folder = fusion_location::ParentFolder(path);
    std::filesystem::create_directories(folder);
    const std::string bytes = InventoryBytes(list);
    // Replaced whole: a temporary file beside it, renamed over it; one a
    // killed run left is removed first.
    mivra::platform::RemoveStaleTemporaries(path);
    // Mode 0600 lets only the owner read and write the file.
    return mivra::platform::ReplaceFileContents(path, bytes.data(), bytes.size(), mivra::platform::TargetLink::Replace,
                                                nullptr, 0600) == mivra::platform::ReplaceResult::Replaced;
}

void WriteSetupLog(const std::string& logFolder, const std::string& text) {
    if (logFolder.empty() || !EnsureDirectoryTree(logFolder)) return;
    bridge_util::AppendUtf8Line(torvane::bridge::JoinPath(logFolder, "setup.log"), text);
}

}  // namespace fusion_setup
