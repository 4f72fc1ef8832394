#pragma once
// The "/status" report of OrcadExportSetup: the OrCAD X / Allegro
// installation and the ODB++ translator found, the bridge's runtime files,
// the managed blocks in the start-up files, and one verdict.  Detection
// serves this report only.

#include <ostream>
#include <string>

#include "setup/orcad/OrcadOptions.h"

namespace orcad_setup {

struct Installation {
    std::string AllegroExecutable;
    std::string Version;
    std::string Brd2OdbExecutable;
};

struct Inventory {
    int SkillBlocks = 0;
    int TclBlocks = 0;
    bool RuntimeSkill = false;
    bool RuntimeTcl = false;
    bool HelperExe = false;
    bool TargetSettings = false;
    bool InstallState = false;
};

// $CDSROOT/tools/bin/allegro.exe (or allegro), then every folder of the
// Cadence root (a version starting with "25.1" wins, else the first found);
// brd2odb.exe (or brd2odb) in $ALLEGRO_BRD2ODB, else the first one below the
// Siemens root.  The roots are /opt/cadence and
// /opt/SiemensEDA/ODB++_Inside_Cadence_Allegro ($MIVRA_CADENCE_ROOT and
// $MIVRA_BRD2ODB_ROOT move them).
Installation DetectInstallation();
void ScanCadenceRoot(const std::string& root, Installation& installation);
void FindBrd2Odb(const std::string& root, Installation& installation);

Inventory TakeInventory(const std::string& dataFolder, const std::string& skillStartup,
                        const std::string& tclStartup);
void PrintStatus(const Options& options, std::ostream& out);
// The lines of the report.
void WriteStatusReport(const Installation& installation, const Inventory& inventory, std::ostream& out);

}  // namespace orcad_setup
