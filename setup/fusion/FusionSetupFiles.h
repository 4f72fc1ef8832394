#pragma once
// What FusionExportSetup keeps between runs: the inventory of the Fusion
// installations and profiles it served (FusionOdbExport/Installation.ini in
// the local data folder, UTF-16LE with its mark, CR LF lines, section
// "Fusion": Count, then Executable<i> and AppData<i>) and the short history
// of its transactions (setup.log, UTF-8 lines ended by CR LF, at most 1 MiB).
// The inventory is read by the same code as Mivra's Fusion connection reads
// it (fusion_location::ReadSavedLocations).

#include <string>
#include <vector>

#include "app/bridges/FusionLocation.h"

namespace fusion_setup {

using Installation = fusion_location::Location;

std::string InventoryPath(const std::string& localAppData);
// True with an empty list when there is no inventory; false with
// "Invalid saved Fusion installation list." or "Incomplete saved Fusion
// installation list." (the list then empty).
bool ReadInventory(const std::string& localAppData, std::vector<Installation>& list, std::string& error);
// The file's bytes for a list: the mark, then the lines.
std::string InventoryBytes(const std::vector<Installation>& list);
// Replaces the inventory whole (platform::ReplaceFileContents: a temporary
// file beside it, flushed, renamed over it; one a killed run left is removed
// first).  False, with nothing written, for more than 128 entries
// or when a step fails; a folder that cannot be made throws
// std::filesystem::filesystem_error ("create_directories").
bool WriteInventory(const std::string& localAppData, const std::vector<Installation>& list);

// Appends one line to <logFolder>/setup.log, making the folder; silent.
void WriteSetupLog(const std::string& logFolder, const std::string& text);

}  // namespace fusion_setup
