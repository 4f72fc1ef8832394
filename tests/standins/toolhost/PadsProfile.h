#pragma once
// The "pads" profile of the stand-in tool host: PADS Pro Layout as the PADS
// exporter sees it.  The scenario file holds "key=value" lines:
//
//   design=PATH            the active design (FullName, RecentFiles)
//   job=FOLDER             the ODB++ job that Go copies to OutputPath/OutputJobName
//   layer_count=N          LayerCount (default 2)
//   components=N           Components.Count (default 0)
//   fabrication=A,B        FabricationLayers (texts)
//   assembly=C,D           AssemblyLayers
//   errors=N               Errors.Count after Go (default 0)
//   save=0|1               Save's result (default 1)
//   saved_after_go=0|1     IsSaved after Go (default 1)
//   go_sleep_ms=N          Go takes this long (default 0)
//   ready=0|1, busy=0|1    IsDocumentReady, IsDBLocked
//   version=TEXT           Version (default 2604.141804089)
//   window_pid=N           the process its main window claims (default its own)
//   caller_window=ID       an X11 window listed as one of its windows
//   record=FILE            every call is appended here: "PUT name value...",
//                          "CALL name", "GET name"
//
// It serves <runtime>/rot/<ProgID> for the application and the engine and
// lists its main window as <runtime>/desktop/<handle> ("pid enabled").

#include <string>

namespace toolhost {

int RunPadsProfile(const std::string& scenarioFile);

}  // namespace toolhost
