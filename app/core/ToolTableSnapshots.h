#pragma once
// Snapshots of the tool settings that a project file carries, so that it
// opens with the tools it was made with.  Each is a nested record holding
// one compressed tool-table file (INI format, sections "Tool%i"):
//   0x4000000C / 0x30000002  the drill tool list, "~DrillTable.tbl", with
//                            "Options" / "DrillLayer"
//   0x4000000D / 0x30000003  the rub-out tool table file as it lies on disk,
//                            "~RuboutTable.tbl"
//   0x4000000E / 0x30000004  the job tool settings, "~Tools.tbl", with the
//                            sections "CUT" and "Stencil"
// The snapshot files are written into the work folder of the save or load
// and stay there.  The merge flag is set when a project is imported into the
// current job: then the job's own tools and settings are kept.

#include "app/core/CNCProjectClass.h"

class ProjectToolHost;

constexpr uint32_t kDrillTableRecord = 0x4000000C;
constexpr uint32_t kRuboutTableRecord = 0x4000000D;
constexpr uint32_t kToolSettingsRecord = 0x4000000E;
constexpr uint32_t kDrillTableContentsId = 0x30000002;
constexpr uint32_t kRuboutTableContentsId = 0x30000003;
constexpr uint32_t kToolSettingsContentsId = 0x30000004;

// True when the record was added; false without a drill tool list.
bool EmbedDrillTable(CNCProjectClass& project, const char* workFolder, ProjectToolHost& host);
// True once the record was found.  Unless merging, the drill list is
// emptied first and the drill-layer choice taken from the snapshot
// (*layerChoiceChanged tells).  Entries whose hole size rounds to a size
// already listed are dropped (the entry listed first wins).  The tools keep
// their stored numbers; a merge numbers the list 1 to n again.
bool ExtractDrillTable(CNCProjectClass& nested, bool merge, bool* layerChoiceChanged, const char* workFolder,
                       ProjectToolHost& host);

// True when the record was added; false without a drill tool list.
bool EmbedRuboutTable(CNCProjectClass& project, ProjectToolHost& host);
// Writes the snapshot file; the rub-out tool table in use is not changed.
bool ExtractRuboutTable(CNCProjectClass& nested, const char* workFolder);

bool EmbedToolSettings(CNCProjectClass& project, const char* workFolder, ProjectToolHost& host);
// True when the settings were restored, and at once when merging.
bool ExtractToolSettings(CNCProjectClass& nested, bool merge, const char* workFolder, ProjectToolHost& host);
