/*
 * Delivers a finished job to the target application: first onto the clipboard, then through the
 * shared hand-off code under the policy built here. HandOffJob reads the target from the settings
 * file, dispatches the job and turns the result into a route name, an import message or an
 * exception. The clipboard step does not decide the outcome, whereas a failed dispatch does.
 */
#include "exporters/pads/PadsHandoff.h"

#include "exporters/pads/PadsState.h"

namespace pads_export {

// The lambda fills the policy once, on the first call; later calls return the same const object.
const bridge_handoff::Policy& PadsHandoffPolicy() {
    static const bridge_handoff::Policy policy = [] {
        bridge_handoff::Policy p;
        p.bridgeName = "PADS";
        p.bridgeVersion = kBridgeVersion;
        p.sections = bridge_handoff::SectionRule::AfterExportOnly;
        p.directory = bridge_handoff::DirectoryRule::ExportedPath;
        p.expandArguments = true;
        p.optionMatch = bridge_handoff::OptionMatch::SubstringExactCase;
        p.prefixOrder = bridge_handoff::PrefixOrder::VersionThenBridge;
        p.passClearance = false;
        p.requireOpenOdbppWord = true;
        p.onMailslotRefused = bridge_handoff::MailslotRefusal::Fail;
        p.road = bridge_handoff::RoadChoice::RunningTargetFirst;
        p.missingExecutableMeansNoTarget = true;
        p.executableQuoting = bridge_handoff::ExecutableQuoting::Always;
        p.texts.startFailed = "Target could not be started; output retained on Clipboard. Error ";
        p.awaitAnswer = true;
        return p;
    }();
    return policy;
}

std::string HandOffJob(const std::string& job, const std::string& settingsPath, const ClipboardPublisher& clipboard,
                       std::string* imported) {
    // An empty publisher counts as not published. Either way the hand-off goes on, with a warning
    // in the log.
    const bool published = clipboard && clipboard(job);
    WriteBridgeLog(published ? "CLIPBOARD CF_UNICODETEXT + CF_HDROP" : "WARNING Clipboard could not be updated.");
    const std::string settings = settingsPath.empty() ? StateDirectory() + "/BridgeTarget.ini" : settingsPath;
    const bridge_handoff::Policy& policy = PadsHandoffPolicy();
    const bridge_handoff::Target target = bridge_handoff::ReadTarget(policy, settings);
    // Expanded here for the log line; Dispatch is given `target` itself.
    const std::string executable = bridge_handoff::ExpandEnvironment(target.ExecutablePath);
    bridge_handoff::DispatchResult result;
    const bool ok = bridge_handoff::Dispatch(policy, target, job, "", result);
    // Having no target is a success, not an error. Returning before `imported` is assigned leaves
    // the caller's string empty, which RunWorker reads as no target configured.
    if (ok && result.route == bridge_handoff::DispatchResult::Route::None) {
        WriteBridgeLog("HANDOFF clipboard-only: no valid registered target.");
        return "clipboard-only";
    }
    if (!result.request.empty()) WriteBridgeLog("TARGET settings=" + settings + " executable=" + executable);
    // Tested before the general failure so the caller can tell an undelivered job by its exception
    // type.
    if (!ok && result.notDelivered) FailNotDelivered(result.error);
    if (!ok) Fail(result.error);
    const std::string message = bridge_handoff::ImportedMessage(policy, result);
    if (imported) *imported = message;
    const std::string route = result.route == bridge_handoff::DispatchResult::Route::Mailslot ? "mailslot" : "launch";
    WriteBridgeLog("HANDOFF " + route + ": " + job + " " + message);
    return route;
}

}  // namespace pads_export
