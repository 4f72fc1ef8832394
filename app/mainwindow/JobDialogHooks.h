#pragma once
// The job dialogs the main window opens but does not link: the G-code
// output dialog before the export of CNC mode, the drill tool table and the
// questions of the hole commands.
// The program installs them at start (app/ProgramDialogs.cpp); without them
// the output dialog counts as cancelled and the drill tool table does not
// open.  Tests install their own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/ToolRecord.h"

class QWidget;
class Tarray;

struct GCodeExportRequest {
    std::string projectPath;
    bool uacMode = false;
    bool markingDrill = false;
    std::function<bool(QWidget* owner, int32_t key)> toolSetup;
    double offsetXInch = 0, offsetYInch = 0;  // out: the extra offset of the export
    // Where the programs leave copper joined, for the operator to read
    // before they are written; empty when they leave none.
    std::string joinedCopper;
};

struct DrillToolTableRequest {
    Tarray* list = nullptr;
    ToolRecord* defaultRouter = nullptr;
    ToolRecord* markingTool = nullptr;
    bool* markingEnabled = nullptr;
    std::function<int(QWidget* owner)> editMarkingTool;
    std::function<void()> renumber;
};

// One distinct diameter among the selected holes and how many have it.
struct HoleDiameterCount {
    double Diameter;  // inches
    int32_t Count;
};

struct JobDialogHooks {
    std::function<bool(QWidget* owner, GCodeExportRequest& request)> gcodeExport;
    std::function<bool(QWidget* owner, DrillToolTableRequest& request)> drillToolTable;
    // The export's error box ("Mivra -> Fatal Error").
    std::function<void(QWidget* owner, const std::string& text)> exportError;
    // Opens the export folder with the shell.
    std::function<bool(const std::string& folder)> openFolder;
    // The new diameter (inches) of the selected holes, offered their sizes
    // (inches, ascending) with their counts; false when not confirmed.  Not
    // installed: not confirmed.
    std::function<bool(QWidget* owner, const std::vector<HoleDiameterCount>& sizes, double& diameter)> holeDiameter;
    // A Yes/No question with the question icon; true for Yes.  Not
    // installed: the project commands' question.
    std::function<bool(QWidget* owner, const std::string& title, const std::string& text)> askYesNo;
};

JobDialogHooks& JobDialogs();

// The default router of the drill tool table (a router bit, or cleared),
// kept with the job tools in the settings file.
ToolRecord& DefaultDrillRouter();
// The project drill tool list made to hold one entry per hole size of the
// job's drill items.
void SyncProjectDrillTools();
