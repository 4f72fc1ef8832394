#pragma once
// The folder into which every bridge's exporter puts its output.

#include <string>

constexpr const char* kBridgeExportFolderName = "Export_Lon_Vex";

// The folder "Export_Lon_Vex" in the work folder, made when missing.  Its
// path is given also when the folder cannot be made, whole and in UTF-8 as
// the work folder's path is; empty only when no work folder exists.
std::string BridgeExportDirectory();
