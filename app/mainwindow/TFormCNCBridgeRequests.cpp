// The main window's side of the design-tool bridges' requests: the import
// of the pending request and the hand-over of a later start.  The request's
// clearance reaches every item of the import through the pending state
// (PendingBridge().clearanceInches), which the ODB++ board stamps into the
// items' layers.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/bridges/ExternalCommandLineHandOff.h"
#include "app/bridges/PendingBridgeRequest.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/Length.h"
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
#include "bridgecommon/HandoffAnswer.h"
#include "platform/TestSeams.h"

namespace {

constexpr int kInformationIcon = 13001;
constexpr int kReportMs = 2500;
constexpr const char* kInputMissing = "The ODB++ input file or folder does not exist or cannot be accessed.";

// What the import added to the object table (the items still marked new):
// their number, the job layers they hold, and the clearances those carry.
struct ImportedItems {
    int items = 0;
    int layers = 0;
};

ImportedItems CountBridgeImportResult(const std::string& input) {
    double least = 0, most = 0;
    ImportedItems counted;
    std::set<const CNCObject*> layers;
    for (int i = 0; i < ObjectCount; ++i) {
        if (!ObjectTable[i] || !ObjectTable[i]->fresh) continue;
        const CNCObject* layer = ObjectTable[i]->Layer();
        if (layer) layers.insert(layer);
        const double mm = layer ? layer->DesignClearance / Length::kInchPerMm : 0;
        least = counted.items == 0 ? mm : std::min(least, mm);
        most = counted.items == 0 ? mm : std::max(most, mm);
        ++counted.items;
    }
    counted.layers = static_cast<int>(layers.size());
    DebugPrintf("Bridge import of '%s': %i items, %i layers, clearance %.4f to %.4f mm\r\n", input.c_str(),
                counted.items, counted.layers, least, most);
    return counted;
}

// Mivra's last answer to the request's sender.
void AnswerImport(bool present, bool imported, const ImportedItems& counted, const ImportMessage& told) {
    using bridge_handoff::AnswerKind;
    if (!present) {
        AnswerPendingBridgeRequest(AnswerKind::Refused, kInputMissing);
    } else if (!imported || counted.items == 0) {
        const std::string why = !imported && !told.text.empty() ? told.text : std::string("it brought in nothing");
        AnswerPendingBridgeRequest(AnswerKind::Refused, "The ODB++ import failed: " + why);
    } else {
        AnswerPendingBridgeRequest(AnswerKind::Imported, std::to_string(counted.items) + " items, " +
                                                             std::to_string(counted.layers) + " layers");
    }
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
    request.clearanceInches = request.spaceMm > 0 ? request.spaceMm * Length::kInchPerMm : 0;
    DebugPrintf("Bridge import: '%s', clearance %.6f in\r\n", input.c_str(), request.clearanceInches);
    if (mivra::platform::TestSeamValue("MIVRA_TEST_KILL_IN_BRIDGE_IMPORT")) ::raise(SIGKILL);
    bool imported = false;
    // Items from here on are this import's.
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i]) ObjectTable[i]->fresh = 0;
    struct stat st {};
    const bool present = !input.empty() && stat(input.c_str(), &st) == 0;
    // The import's boxes wait until its sender has its answer.
    ImportMessage told;
    if (!present) {
        told = {ImportMessage::Kind::Error, "Lonvex", kInputMissing, 0};
    } else if (S_ISDIR(st.st_mode)) {
        RecordUndoStep(UndoOperation::kImport);
        UpdateUndoMenu();
        imported = ImportOdbProject(input, &told);
    } else {
        imported = ImportOdbArchive(input, &told);
    }
    AnswerImport(present, imported, CountBridgeImportResult(input), told);
    request.clearanceInches = 0;
    request.pending = false;
    std::string handOver = BridgeRequestFileName(request.lastHandOffTick);
    if (!handOver.empty()) RemoveFile(handOver.c_str());
    UpdateViewButtons();
    UpdateCaptions(true);
    if (imported) SetBoardView(0);
    controlPanelPending_ = true;
    setEnabled(true);
    ShowImportMessage(this, told);
    // The next request waits for the next tick of the timer.
    TakeNextBridgeRequest();
}

void TFormCNC::TellBridgeRequestRefusal() {
    PendingBridgeState& request = PendingBridge();
    const std::string refusal = std::move(request.refusal);
    request.refusal.clear();
    if (ImportDialogs().showError) ImportDialogs().showError(this, "Lonvex", refusal);
}

intptr_t TFormCNC::OpenHandedOverBridgeRequest(uintptr_t, intptr_t lParam) {
    const auto tick = static_cast<uint32_t>(lParam);
    // In CNC mode the request waits in the queue until the mode ends.
    if (cncMode_) LoggedBeep(0);
    if (!TakeHandedOverBridgeRequest(tick)) return 0;
    if (!cncMode_) CloseSplash();
    return 1;
}
