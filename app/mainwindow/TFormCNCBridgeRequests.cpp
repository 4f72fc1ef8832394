// The main window's side of the design-tool bridges' requests: the import
// of the pending request and the hand-over of a later start.  The request's
// clearance reaches every item of the import through the pending state
// (PendingBridge().clearanceInches), which the ODB++ board stamps into the
// items' layers.

#include <sys/stat.h>

#include <algorithm>

#include "app/bridges/ExternalCommandLineHandOff.h"
#include "app/bridges/PendingBridgeRequest.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/SingleInstance.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/TFormLogo.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {

constexpr double kInchesPerMm = 0.03937007874015748;
constexpr int kInformationIcon = 13001;
constexpr int kReportMs = 2500;

// What the import added to the object table (the items still marked new):
// their number and the clearances their layers carry.
void LogBridgeImportResult(const std::string& input) {
    double least = 0, most = 0;
    int items = 0;
    for (int i = 0; i < ObjectCount; ++i) {
        if (!ObjectTable[i] || !ObjectTable[i]->fresh) continue;
        const CNCObject* layer = ObjectTable[i]->Layer();
        const double mm = layer ? layer->DesignClearance / kInchesPerMm : 0;
        least = items == 0 ? mm : std::min(least, mm);
        most = items == 0 ? mm : std::max(most, mm);
        ++items;
    }
    DebugPrintf("Bridge import of '%s': %i items, clearance %.4f to %.4f mm\r\n", input.c_str(), items, least, most);
}

}  // namespace

void TFormCNC::ImportPendingBridgeJob() {
    PendingBridgeState& request = PendingBridge();
    if (!request.pending) return;
    PostToMainWindow(UM_BRING_TO_FRONT, 1, 0);
    CloseSplash();
    const std::string input = request.input;
    const std::string report = BridgeImportReport(request.bridgeName, request.bridgeVersion, input, request.spaceMm);
    if (!report.empty()) {
        DebugPrintf("%s\r\n", report.c_str());
        ShowInfoTip(kInformationIcon, kReportMs, "%s", report.c_str());
    }
    request.clearanceInches = request.spaceMm > 0 ? request.spaceMm * kInchesPerMm : 0;
    DebugPrintf("Bridge import: '%s', clearance %.6f in\r\n", input.c_str(), request.clearanceInches);
    bool imported = false;
    // Items from here on are this import's.
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i]) ObjectTable[i]->fresh = 0;
    struct stat st {};
    const bool present = !input.empty() && stat(input.c_str(), &st) == 0;
    // The sender learns whether the import runs.
    AnswerPendingBridgeRequest(present, "The ODB++ input file or folder does not exist or cannot be accessed.");
    if (!present) {
        if (ImportDialogs().showError)
            ImportDialogs().showError(this, "Lonvex",
                                      "The ODB++ input file or folder does not exist or cannot be accessed.");
    } else if (S_ISDIR(st.st_mode)) {
        RecordUndoStep(kUndoImport);
        UpdateUndoMenu();
        imported = ImportOdbProject(input);
    } else {
        imported = ImportOdbArchive(input);
    }
    LogBridgeImportResult(input);
    request.clearanceInches = 0;
    request.pending = false;
    std::string handOver = BridgeRequestFileName(request.lastHandOffTick);
    if (!handOver.empty()) RemoveFile(handOver.c_str());
    UpdateViewButtons();
    UpdateCaptions(true);
    if (imported) SetBoardView(0);
    controlPanelPending_ = true;
    setEnabled(true);
}

void TFormCNC::TellBridgeRequestRefusal() {
    PendingBridgeState& request = PendingBridge();
    const std::string refusal = std::move(request.refusal);
    request.refusal.clear();
    if (ImportDialogs().showError) ImportDialogs().showError(this, "Lonvex", refusal);
}

intptr_t TFormCNC::OpenHandedOverBridgeRequest(uintptr_t, intptr_t lParam) {
    const auto tick = static_cast<uint32_t>(lParam);
    if (cncMode_) {
        LoggedBeep(0);
        DropHandedOverBridgeRequest(tick);
        return 0;
    }
    if (!TakeHandedOverBridgeRequest(tick)) return 0;
    CloseSplash();
    return 1;
}
