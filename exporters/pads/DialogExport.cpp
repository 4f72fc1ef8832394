/*
 * Drives the Layout editor's own ODB++ dialog, checks what it wrote and puts the user's export
 * profile back. ExportThroughDialog first records and backs up the design and profile, then
 * operates the dialogs, waits for completion, validates the job and restores the profile last.
 * HandleExportMessage is the polling step of that wait and keeps its state in ExportMessages. A
 * failed check ends the run where it stands, without undoing earlier steps, so output and backups
 * stay in the run folder. The order matters: checks that can refuse the export cheaply come before
 * the guard is created.
 */
#include "exporters/pads/DialogExport.h"

#include <filesystem>
#include <set>

#include "bridgecommon/OdbJobCheck.h"
#include "exporters/pads/LayoutSession.h"
#include "exporters/pads/PadsState.h"
#include "exporters/pads/SetupProfile.h"
#include "exporters/pads/Windows.h"

namespace pads_export {

namespace {

namespace fs = std::filesystem;

// Limits handed to ReadRequiredFile. kSetupLimit also covers the job's matrix file, so lowering it
// affects more than the profiles.
constexpr int64_t kSetupLimit = 4194304;
constexpr int64_t kBoardLimit = 1048576;
constexpr int64_t kCompletionLogLimit = 8388608;
constexpr const char* kOutputDialog = "ODB++Design Output";
// Compared in full, so a prompt worded differently ends the export as an unexpected message.
constexpr const char* kSavePrompt = "Save changes to Local setup file \"ODBSetup\"?";
constexpr const char* kWarningsPrefix = "Process completed with warnings. See log file ";

// State carried between polls: which Save prompt was answered, and what the completion check
// expects.
struct ExportMessages {
    bool saveAnswered = false;
    uint32_t saveWindow = 0;
    std::string expectedLog;
    bool reviewDescriptions = false;
};

// One poll step while the export runs: answers the Save prompt once, and
// accepts the completion message after the completion log passed.
bool HandleExportMessage(const native_ui::Editor& editor, ExportMessages& context) {
    const native_ui::NativePrompt prompt = native_ui::FindPrompt(editor);
    if (prompt.promptText.empty()) return false;
    if (prompt.promptText == kSavePrompt) {
        if (!context.saveAnswered) {
            native_ui::PressPromptButton(editor, prompt, "No");
            context.saveAnswered = true;
            context.saveWindow = prompt.promptWindow;
            return false;
        }
        // The answered prompt may still be found by later polls. The same window means keep
        // waiting; another window with this text means the editor asked again.
        if (prompt.promptWindow == context.saveWindow) return false;
        Fail("Repeated native Save prompt.");
    }
    // A warnings message must also name this run's log file; one that points to another log is
    // treated as unexpected.
    const bool completed = prompt.promptText == "Process completed successfully." ||
                           (prompt.promptText.starts_with(kWarningsPrefix) &&
                            prompt.promptText.find(context.expectedLog) != std::string::npos);
    if (!completed) Fail("Unexpected native message: " + prompt.promptText);
    // Checked before OK is pressed, so a log check that throws leaves the message open in the
    // editor.
    CheckCompletionLog(odb_check::ReadRequiredFile(context.expectedLog, kCompletionLogLimit),
                       context.reviewDescriptions);
    native_ui::PressPromptButton(editor, prompt, "OK");
    return true;
}

bool IsEnabled(uint32_t window) {
    // A window that cannot be queried counts as not enabled.
    const std::optional<WindowFacts> facts = QueryWindow(window);
    return facts && facts->enabled;
}

}  // namespace

NativeExportResult ExportThroughDialog(uint32_t processId, bool reviewDescriptions, AutomationBackend& backend,
                                       NativeDesktop& desktop) {
    const DialogExportTarget target = PrepareDialogExport(processId, backend);
    const std::string& design = target.designPath;
    const std::string run = CurrentRun();
    const native_ui::Editor editor{&desktop, target.processId, run};

    WriteEvidence(run + "/source.txt", design);
    WriteBridgeLog("GUI PREFLIGHT SOURCE " + design);
    const std::string config = fs::path(design).parent_path().string() + "/Config";
    const std::string persistentPath = config + "/ODBSetup.ocf";
    const std::string profilePath = config + "/ODBSetup.eocf";
    // Both texts stay in memory: they are the reference for the later comparisons, and profileText
    // is what gets restored.
    const std::string persistent = odb_check::ReadRequiredFile(persistentPath, kSetupLimit);
    const std::string profileText = odb_check::ReadRequiredFile(profilePath, kSetupLimit);
    const SetupProfile before = ParseOdbSetupProfile(profileText);
    // A modal dialog disables its owner window, so a disabled frame means that one is open.
    if (!IsEnabled(target.frameWindow)) Fail("Close the active native dialog before exporting.");
    fs::create_directories(run + "/profile-backup");
    WriteEvidence(run + "/profile-backup/ODBSetup.ocf", persistent);
    WriteEvidence(run + "/profile-backup/ODBSetup.eocf", profileText);
    const std::string board = odb_check::ReadRequiredFile(design, kBoardLimit);
    fs::create_directories(run + "/native");
    fs::create_directories(run + "/native-logs");
    WriteBridgeLog("GUI SOURCE " + design +
                   "; full-path application identity verified; no document automation/Save call.");
    if (desktop.IsMinimised(editor.processId, target.frameWindow)) {
        desktop.Restore(editor.processId, target.frameWindow);
        native_ui::WaitUntil(
            editor, [&] { return !desktop.IsMinimised(editor.processId, target.frameWindow); }, 5000,
            "Restore Layout before exporting.");
    }
    if (native_ui::FindProcessDialog(editor, kOutputDialog) != 0) Fail("An ODB++ export dialog is already open.");
    if (native_ui::FindPrompt(editor).promptWindow != 0) Fail("Close the native message before exporting.");
    // The export can change the profile from here on, so the guard and the pending note must exist
    // before the first command is posted.
    CreatePendingGuard();
    WriteEvidence(run + "/gui-settings-pending.txt",
                  "Retain native settings backups; automatic recovery requires separate review if export fails.\n");

    native_ui::PostChecked(editor, target.frameWindow, wm::kCommand, 33017);
    const uint32_t dialog = native_ui::WaitForDialog(editor, kOutputDialog);
    // Control ids with the text each box must already show. They are compared and not set, so a
    // different choice stops the run before any button is pressed.
    const std::pair<int32_t, const char*> combos[] = {{1009, "Placement Outline"}, {1013, "None"}, {1015, "None"},
                                                      {1106, "English"},           {1110, "8.0"},  {1114, "Loc: ODBSetup"}};
    for (const auto& [id, expected] : combos)
        if (native_ui::ReadComboText(editor, dialog, id) != expected)
            Fail("Native ODB++ dialog differs from reviewed profile; no handoff.");
    native_ui::PressButton(editor, dialog, 1118);
    uint32_t advanced = 0;
    // The condition also stores the handle: zero means not open yet, and the first nonzero value
    // ends the wait and is used below.
    native_ui::WaitUntil(
        editor, [&] { return (advanced = native_ui::FindProcessDialog(editor, "Advanced Options")) != 0; }, 8000,
        "Native output dialog did not open. Close any native prompt; no handoff.");
    for (int32_t id : {1096, 1032, 1046, 1031, 1134}) native_ui::SetCheckbox(editor, advanced, id, false);
    native_ui::PressButton(editor, advanced, 1);
    // Both parts are needed: the advanced dialog must be gone and its owner enabled again before
    // the owner's controls are used.
    native_ui::WaitUntil(
        editor, [&] { return !QueryWindow(advanced) && IsEnabled(dialog); }, 5000, "Advanced dialog did not close.");
    for (int32_t id : {1069, 1033, 1095, 1081, 1107, 1008}) native_ui::SetCheckbox(editor, dialog, id, false);
    native_ui::SetCheckbox(editor, dialog, 1085, true);
    // These three values must agree with the paths read later, native/job.odb and
    // native-logs/ODBPPOut.txt.
    native_ui::SetEditText(editor, dialog, 1062, run + "/native");
    native_ui::SetEditText(editor, dialog, 1061, "job.odb");
    native_ui::SetEditText(editor, dialog, 1060, run + "/native-logs");
    native_ui::PressButton(editor, dialog, 1);

    ExportMessages messages;
    messages.expectedLog = run + "/native-logs/ODBPPOut.txt";
    messages.reviewDescriptions = reviewDescriptions;
    native_ui::WaitUntil(
        editor, [&] { return HandleExportMessage(editor, messages); }, 120000,
        "Native ODB++ export timed out; retain output/guard for review. No handoff.");
    // Accepting the message does not prove that the dialog has closed, so the file checks wait
    // until both are gone.
    native_ui::WaitUntil(
        editor,
        [&] {
            return native_ui::FindProcessDialog(editor, kOutputDialog) == 0 &&
                   native_ui::FindPrompt(editor).promptWindow == 0;
        },
        5000, "Native dialog remains active; settings not restored.");

    const DialogExportTarget after = PrepareDialogExport(editor.processId, backend);
    // Compares the files themselves and not the path text, so another spelling of the same path
    // passes.
    if (!fs::equivalent(after.designPath, design)) Fail("Active PCB changed; output retained without handoff.");
    if (odb_check::ReadRequiredFile(design, kBoardLimit) != board)
        Fail("PCB project pointer changed during export; review retained output.");
    const std::string exported = odb_check::ReadRequiredFile(profilePath, kSetupLimit);
    WriteEvidence(run + "/native-profile.eocf", exported);
    // The export may rewrite the profile text, so only the parsed content must match. The exported
    // text is kept for the concurrency check below.
    if (!(ParseOdbSetupProfile(exported) == before))
        Fail("Native fabrication layer selection changed; review all layers before handoff.");
    const std::string job = run + "/native/job.odb";
    const odb_check::JobCounts counts =
        odb_check::ValidatePadsJob(job, before.copperLayers, 1, [](const std::string& line) { WriteBridgeLog(line); });
    std::set<std::string> matrixNames;
    const std::string matrix = odb_check::ReadRequiredFile(job + "/matrix/matrix", kSetupLimit);
    // The <= lets a last line without a newline through: "NAME=TOP" has end = 8, then start = 9
    // ends the loop. Text that ends in a newline costs one harmless empty pass.
    for (size_t start = 0; start <= matrix.size();) {
        size_t end = matrix.find('\n', start);
        if (end == std::string::npos) end = matrix.size();
        const std::string line = odb_check::Trim(std::string_view(matrix).substr(start, end - start));
        if (line.size() >= 5 && line.starts_with("NAME=")) matrixNames.insert(line.substr(5));
        start = end + 1;
    }
    // Checks one direction only: extra matrix names are allowed, but each selected layer must
    // appear with exactly the same spelling.
    for (const std::string& name : before.layerNames)
        if (!matrixNames.count(name)) Fail("Native selected layer is missing from the ODB++ matrix: " + name);
    // The first file must be untouched and the second must be as the export left it. Otherwise
    // something else wrote to them, and restoring could destroy that change.
    if (odb_check::ReadRequiredFile(persistentPath, kSetupLimit) != persistent)
        Fail("Persistent native profile changed unexpectedly; no automatic overwrite.");
    if (odb_check::ReadRequiredFile(profilePath, kSetupLimit) != exported)
        Fail("Native profile changed concurrently; no automatic overwrite.");

    // Restored through a temporary file and a rename, so that the profile is
    // never half written.
    const std::string temporary = profilePath + ".lonvex-restore";
    WriteEvidence(temporary, profileText);
    // The temporary lies beside the profile and so on the same volume, which a replacing rename
    // relies on.
    fs::rename(temporary, profilePath);
    if (odb_check::ReadRequiredFile(profilePath, kSetupLimit) != profileText) Fail("Native settings restoration failed.");
    // Renamed only after the read-back matched, so a note still named pending marks a run whose
    // restoration was not confirmed.
    fs::rename(run + "/gui-settings-pending.txt", run + "/gui-settings-restored.txt");
    WriteBridgeLog(
        "GUI native export complete, profile restored. No SPACE supplied; host import is not acknowledged by export "
        "completion.");

    NativeExportResult result;
    result.jobPath = job;
    // Both counts come from the validated job, not from the profile.
    result.copperLayers = counts.copperLayers;
    result.componentCount = counts.components;
    return result;
}

}  // namespace pads_export
