/*
 * Turns the settings of two bridge programs into calls of the shared hand-off core. Both paths
 * read a target, stop with TargetConfigured still false when it is disabled, pass the file to the
 * core's Dispatch and copy the result into an Outcome. One policy record serves the reading, the
 * dispatch and the import message of a path, so the three steps agree. The export path finds its
 * file under LocalAppData, while the receiver path is given its data folder, checks the executable
 * first and logs how the hand-off ended.
 */
#include "exporters/kicad/SettingsHandoff.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>

#include "platform/ShellFolders.h"
#include "platform/NumberText.h"

namespace bridge_handoff {

namespace {

bool IsRegularFile(const std::string& path) {
    // stat follows links, so a link to a regular file passes; a directory or a failed stat gives
    // false.
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Policy KiCadPolicy() {
    Policy policy;
    policy.bridgeName = "KiCad";
    policy.bridgeVersion = "0.3.3";
    policy.sections = SectionRule::TargetThenAfterExport;
    policy.directory = DirectoryRule::ParentFolder;
    policy.expandArguments = false;
    policy.optionMatch = OptionMatch::WordStartIgnoringCase;
    policy.prefixOrder = PrefixOrder::BridgeThenVersion;
    policy.passClearance = true;
    policy.onMailslotRefused = MailslotRefusal::StartProgram;
    policy.executableQuoting = ExecutableQuoting::IfNeeded;
    policy.awaitAnswer = true;
    return policy;
}

Policy EasyEdaPolicy() {
    // Starts from the KiCad record, so a rule that is not overridden below, such as awaiting the
    // answer, changes here whenever KiCadPolicy changes.
    Policy policy = KiCadPolicy();
    policy.bridgeName = "EasyEDA";
    policy.bridgeVersion = "0.4.5";
    policy.sections = SectionRule::AfterExportOnly;
    policy.passClearance = false;
    policy.executableQuoting = ExecutableQuoting::PlainQuotes;
    return policy;
}

std::string SettingsPath(const std::string& folderName) {
    const std::string local = mivra::platform::SpecialFolderPath(mivra::platform::CSIDL_LOCAL_APPDATA, false);
    return local.empty() ? std::string() : local + "/" + folderName + "/settings.ini";
}

bool ReadSettingsIni(Target& target, std::string& settingsPath, std::string& error) {
    // Cleared first, so that an early return leaves nothing from an earlier call in the caller's
    // objects.
    target = Target{};
    error.clear();
    settingsPath = SettingsPath("KiCadOdbExport");
    if (settingsPath.empty()) {
        error = "The Windows LocalAppData directory is unavailable.";
        return false;
    }
    if (!IsRegularFile(settingsPath)) {
        settingsPath.clear();
        return true;
    }
    target = ReadTarget(KiCadPolicy(), settingsPath);
    return true;
}

Target ReadReceiverSettings(const std::string& dataFolder) {
    return ReadTarget(EasyEdaPolicy(), dataFolder + "/settings.ini");
}

std::string ClearanceText(const kicad_export::CopperClearance& clearance) {
    if (!clearance.Known || clearance.Nanometres <= 0) {
        return {};
    }
    // One mil is 25,400 nm, so 254000 leaves no remainder and gives 254000 / 25400 = "10mil"
    // without rounding.
    if (clearance.Nanometres % 25400 == 0) {
        return std::to_string(clearance.Nanometres / 25400) + "mil";
    }
    // 150000 becomes 0.150000 and ends as "0.15mm". The decimal point stops the loop, so whole
    // digits survive: 10000000 becomes 10.000000, then "10." and "10mm".
    std::string value = mivra::platform::FixedText(static_cast<double>(clearance.Nanometres) / 1000000.0, 6);
    while (value.back() == '0') value.pop_back();
    if (value.back() == '.') value.pop_back();
    return value + "mm";
}

Outcome Dispatch(const std::string& zipPath, const kicad_export::CopperClearance& clearance) {
    Outcome outcome;
    Target target;
    std::string settingsPath;
    if (!ReadSettingsIni(target, settingsPath, outcome.TargetError)) {
        return outcome;
    }
    outcome.ProgramName = target.ProgramName;
    if (!target.Enabled) {
        return outcome;
    }
    outcome.TargetConfigured = true;
    DispatchResult result;
    // The five arguments select the core's overload, not this two-argument function.
    outcome.TargetLaunched = bridge_handoff::Dispatch(KiCadPolicy(), target, zipPath, ClearanceText(clearance), result);
    outcome.TargetError = result.error;
    outcome.NotDelivered = result.notDelivered;
    if (outcome.TargetLaunched) outcome.Imported = ImportedMessage(KiCadPolicy(), result);
    return outcome;
}

Outcome DispatchReceived(const std::string& dataFolder, const std::string& savedPath,
                         const std::function<void(const std::string&, const std::string&)>& log) {
    Outcome outcome;
    const Target target = ReadReceiverSettings(dataFolder);
    outcome.ProgramName = target.ProgramName;
    if (!target.Enabled) {
        log("AfterExport", "Disabled");
        return outcome;
    }
    // Set before the executable check, so a missing program is reported as a configured target
    // that failed, not as no target.
    outcome.TargetConfigured = true;
    // The receiver takes the executable as stored, never expanded.
    if (!IsRegularFile(target.ExecutablePath)) {
        // This check comes before any route is chosen, so even a target with a mailslot needs its
        // executable on disk.
        outcome.TargetError = "The configured executable does not exist.";
        log("AfterExport failed", "Executable=" + target.ExecutablePath + " Error=" + outcome.TargetError);
        return outcome;
    }
    DispatchResult result;
    // The empty clearance goes with passClearance = false in this policy.
    outcome.TargetLaunched = bridge_handoff::Dispatch(EasyEdaPolicy(), target, savedPath, "", result);
    outcome.TargetError = result.error;
    outcome.NotDelivered = result.notDelivered;
    if (outcome.TargetLaunched) outcome.Imported = ImportedMessage(EasyEdaPolicy(), result);
    // The route the core took selects the log lines; a started program also gets its command line
    // logged.
    if (result.route == DispatchResult::Route::Mailslot) {
        log("AfterExport complete", "MailslotName=" + target.MailslotName + " " + outcome.Imported);
    } else if (result.route == DispatchResult::Route::Started) {
        log("AfterExport launch", "ProgramName=" + target.ProgramName + " CommandLine=" + result.commandLine);
        log("AfterExport complete", "ProgramName=" + target.ProgramName + " " + outcome.Imported);
    } else {
        log("AfterExport failed", result.error);
    }
    return outcome;
}

}  // namespace bridge_handoff
