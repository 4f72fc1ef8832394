/*
 * Publishes a finished job's path to the clipboard, then tries to deliver the job to the target
 * named in the settings file. The clipboard comes first, so the path has been offered there
 * whatever happens to the delivery. A disabled target or a missing executable ends normally as
 * clipboard-only, while settings that cannot be checked and failed deliveries throw. The shared
 * hand-off core does the reading, request building and dispatch under one policy record, which
 * must be the same for all these calls.
 */
#include "exporters/diptrace/DipTraceHandoff.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "platform/Registry.h"

namespace diptrace_bridge {

bridge_handoff::Policy DipTracePolicy() {
    bridge_handoff::Policy policy;
    policy.bridgeName = kBridgeName;
    policy.bridgeVersion = kBridgeVersion;
    policy.sections = bridge_handoff::SectionRule::AfterExportOnly;
    policy.directory = bridge_handoff::DirectoryRule::ExportedPath;
    policy.expandArguments = true;
    policy.optionMatch = bridge_handoff::OptionMatch::SubstringExactCase;
    policy.prefixOrder = bridge_handoff::PrefixOrder::VersionThenBridge;
    policy.passClearance = true;
    policy.requireOpenOdbppWord = true;
    policy.onMailslotRefused = bridge_handoff::MailslotRefusal::Fail;
    // The mailslot only for a running instance that is this target; any
    // other named slot is stale, and the program is started.
    policy.road = bridge_handoff::RoadChoice::RunningTargetFirst;
    policy.missingExecutableMeansNoTarget = true;
    policy.executableQuoting = bridge_handoff::ExecutableQuoting::Always;
    // DispatchJob also compares the core's error with this text, so both uses follow a change made
    // here.
    policy.texts.startFailed = "Target could not be started; output retained on Clipboard.";
    policy.awaitAnswer = true;
    return policy;
}

namespace {

// The Windows expansion buffer: 32,767 characters and the terminator.  A
// setting that expands beyond it is refused rather than used unexpanded.
void RequireExpandable(const std::string& text) {
    // The added 1 counts the terminator: an expansion of size 32766 passes and one of 32767
    // throws.
    if (mivra::platform::ExpandEnvironmentStrings(text).size() + 1 > 32767)
        throw BridgeError("Invalid target setting.");
}

// A file whose state cannot be told (other than by its absence: missing,
// a missing folder, an invalid name) stops the hand-off with the
// file-system error, as the Windows file-type query does.
void RequireKnownState(const std::string& path) {
    struct stat info {};
    // An empty path passes here and is turned down later by IsRegularFile.
    if (path.empty() || stat(path.c_str(), &info) == 0) return;
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG) return;
    throw std::filesystem::filesystem_error("status", path, std::error_code(error, std::generic_category()));
}

// stat follows symbolic links, so a link to a regular file counts, while a folder does not.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string DispatchJob(const std::string& odbPath, const std::string& settingsPath, const std::string& spaceText,
                        const ClipboardPublisher& publish, std::string* imported) {
    // An empty publisher tests false and takes the warning branch. A clipboard failure is only
    // logged and does not stop the hand-off.
    if (publish && publish(odbPath))
        AppendBridgeLog("CLIPBOARD CF_UNICODETEXT + CF_HDROP");
    else
        AppendBridgeLog("WARNING Clipboard could not be updated.");

    const bridge_handoff::Policy policy = DipTracePolicy();
    const std::string settings =
        settingsPath.empty() ? (std::filesystem::path(BridgeDataFolder()) / "BridgeTarget.ini").string() : settingsPath;
    RequireKnownState(settings);
    const bridge_handoff::Target target = bridge_handoff::ReadTarget(policy, settings);
    // The path of a disabled target is not checked, so a bad leftover setting cannot turn a
    // clipboard-only result into an error.
    if (target.Enabled) RequireExpandable(target.ExecutablePath);
    const std::string executable = bridge_handoff::ExpandEnvironment(target.ExecutablePath);
    if (target.Enabled) RequireKnownState(executable);
    if (!target.Enabled || !IsRegularFile(executable)) {
        AppendBridgeLog("HANDOFF clipboard-only: no valid registered target.");
        return "clipboard-only";
    }
    // The arguments matter only once there is a program to receive them, so their length is
    // checked after the clipboard-only return.
    RequireExpandable(target.Arguments);

    if (!spaceText.empty()) {
        // This request serves the log line alone and is not sent. It is built with an empty
        // clearance, so a -space: word found in it did not come from spaceText.
        std::string withoutSpace = bridge_handoff::BuildRequest(policy, target, odbPath, "");
        AppendBridgeLog(bridge_handoff::HasOptionWord(withoutSpace, "-space:")
                            ? "SPACE existing target override retained"
                            : "SPACE handoff=" + spaceText);
    }
    AppendBridgeLog("TARGET settings=" + settings + " executable=" + executable);

    bridge_handoff::DispatchResult result;
    if (!bridge_handoff::Dispatch(policy, target, odbPath, spaceText, result)) {
        if (result.notDelivered) throw NotDeliveredError(result.error);
        // rfind with position 0 tests for a prefix. Whatever the core appended to the fixed text
        // is dropped, and callers get the plain sentence.
        if (result.error.rfind(policy.texts.startFailed, 0) == 0) throw BridgeError(policy.texts.startFailed);
        throw BridgeError(result.error);
    }
    const std::string message = bridge_handoff::ImportedMessage(policy, result);
    // Reached only after a successful dispatch; on the clipboard-only return and on errors the
    // caller's string stays as it was.
    if (imported) *imported = message;
    const std::string route = result.route == bridge_handoff::DispatchResult::Route::Mailslot ? "mailslot" : "launch";
    AppendBridgeLog("HANDOFF " + route + ": " + odbPath + " " + message);
    return route;
}

}  // namespace diptrace_bridge
