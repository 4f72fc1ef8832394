/*
 * Builds the export folder's path below the work folder and makes the folder on each call.
 */
#include "app/bridges/BridgeExportDirectory.h"

#include "app/core/DataFolders.h"
#include "bridgecommon/DirectoryTree.h"

std::string BridgeExportDirectory() {
    char path[kDataPathSize + 64] = {};
    if (!GetWorkPath(path, sizeof path, kBridgeExportFolderName)) return std::string();
    EnsureDirectoryTree(path);
    return path;
}
