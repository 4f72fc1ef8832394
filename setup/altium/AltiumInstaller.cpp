/*
 * Takes an installer command from the command line to an exit code. RunInstallerCommandLine parses
 * the words and calls Execute, which finds the instances, refuses the run when a shared condition
 * fails, and passes each usable instance to TreatInstance. TreatInstance reads the profile's RCS
 * text and registry values, plans the new state of both in memory, and only then deploys the
 * runtime and hands the old and new states to CommitRegistration. A failure of one instance
 * travels as an exception, which Execute turns into a report line before it goes on to the next.
 */
#include "setup/altium/AltiumInstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridgecommon/qt/BridgeMessageBox.h"
#include "exporters/altium/AltiumExport.h"
#include "platform/AnsiCodePage.h"
#include "setup/altium/GlobalProjects.h"
#include "setup/altium/RcsRegistration.h"
#include "setup/altium/RegistrationCommit.h"
#include "setup/altium/WindowsStore.h"

namespace altium_installer {

namespace {

struct Anchor {
    const char* tree;
    const char* item;
};
// ChooseAnchor returns an index into this table, and TreatInstance takes index 1 to mean the
// active bar when it picks the image, so the order of the two entries matters.
const Anchor kAnchors[] = {{"TLPCBToolbar", "TBPCB_StandardToolbar760"}, {"TopBarPCB", "TopBarPCB010"}};

const char* const kCaption = "Export PCB through Altium Lonvex";
const char* const kNotRegistered = "Not installed / registration requires repair";

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A file that cannot be opened reads as empty text, in which ChooseAnchor then finds no anchor.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Profile texts are 8-bit text in the system ANSI code page; paths here are
// UTF-8. A path without an exact ANSI form cannot be written into the
// profile.
bool ToAnsi(const std::string& utf8, std::string& ansi) {
    std::u16string wide;
    return mivra::platform::DecodeUtf8(utf8, wide) && mivra::platform::EncodeWindows1252(wide, ansi);
}

// The decode result can be dropped because the project path passed here has already gone through
// ToAnsi in Execute, which refuses the run when decoding fails.
std::u16string Wide(const std::string& utf8) {
    std::u16string wide;
    mivra::platform::DecodeUtf8(utf8, wide);
    return wide;
}

// The text with each line break as a blank.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// Which toolbar anchor the installation's default resources offer; -1 none.
int ChooseAnchor(const AltiumInstance& instance) {
    const std::string defaults = ReadBytes(instance.DefaultRcs);
    const bool classic = altium_registration::HasAnchor(defaults, kAnchors[0].tree, kAnchors[0].item);
    const bool activeBar = altium_registration::HasAnchor(defaults, kAnchors[1].tree, kAnchors[1].item);
    // A single anchor decides by itself. When both are present the major version does: 17 gives
    // the classic toolbar (0), 18 gives the active bar (1). Both anchors with an unknown major of
    // 0, or no anchor at all, give -1.
    if (classic != activeBar) return classic ? 0 : 1;
    if (classic && instance.Major > 0) return instance.Major >= 18 ? 1 : 0;
    return -1;
}

// Handles one instance; false for a status run that finds it not registered.
// Throws with the message of a failed instance.
bool TreatInstance(const AltiumInstance& instance, const Options& options, const std::string& executable,
                   const std::string& runtimeFolder, const std::string& projectPath, bool& runtimeDeployed,
                   std::string& report) {
    // Install and update take the same path from here on; they differ only in the verb the user
    // typed.
    const bool install = options.verb == 0 || options.verb == 1;
    altium_registration::WindowsStore store(instance.ProfileRcs, instance.RegistryKey, instance.Guid);
    const std::string oldText = store.ReadRcs();
    const std::vector<altium_registration::RegistryValue> oldValues = store.ReadRegistry();
    altium_registration::Rcs parsed;
    std::string error;
    if (!altium_registration::TokenizeRcs(oldText, parsed, error, true))
        throw std::runtime_error(error + " Manual registration required; no profile change.");
    const int anchor = ChooseAnchor(instance);

    altium_registration::Spec spec;
    // Neither conversion in this block needs its result checked: Execute has already converted
    // this project path, and the image adds only an ASCII file name to the same folder.
    ToAnsi(projectPath, spec.projectPath);
    // Without an anchor the spec keeps its anchor fields empty. Removal does not need them, so an
    // uninstall goes on, while an install is refused further down.
    if (anchor >= 0) {
        const std::string image =
            (std::filesystem::path(runtimeFolder) / ToolbarImageFor(instance.Version, anchor == 1, instance.Product))
                .string();
        ToAnsi(image, spec.image);
        spec.anchorTree = kAnchors[anchor].tree;
        spec.anchorItem = kAnchors[anchor].item;
    }
    spec.description = kCaption;

    // Status asks whether an install would change the registry: the plan for an install must equal
    // the values already there, and the RCS text must pass the install check. Entries Item0 and
    // Item2 would be planned as Item0 and Item1, so such a gap counts as not registered. Nothing
    // is written on this path.
    if (options.verb == 3) {
        std::vector<altium_registration::RegistryValue> planned;
        const bool registered =
            altium_registration::PlanGlobalProjects(oldValues, Wide(projectPath), true, planned, error) &&
            altium_registration::SameRegistryValues(planned, oldValues) && anchor >= 0 &&
            altium_registration::ValidateRcs(oldText, spec, true, error);
        report += registered ? "Installed\n" : std::string(kNotRegistered) + "\n";
        return registered;
    }
    if (install && anchor < 0)
        throw std::runtime_error(
            "No validated per-instance toolbar anchor; use manual Global Project and toolbar registration. No "
            "profile changes made.");
    std::string newText;
    std::vector<altium_registration::RegistryValue> newValues;
    // Both plans are made before deployment and commit, so an error in either ends this instance
    // while its profile is still untouched.
    if (!altium_registration::EditRcs(oldText, spec, install, newText, error) ||
        !altium_registration::PlanGlobalProjects(oldValues, Wide(projectPath), install, newValues, error))
        throw std::runtime_error(error);
    // The first instance that gets this far deploys the runtime, and later ones in the run reuse
    // it. After a failed deployment the flag stays false, so the next instance tries again. A
    // --package folder replaces the search upward from the executable.
    if (install && !runtimeDeployed) {
        const std::string root = options.package.empty()
                                     ? FindPackageRoot(std::filesystem::path(executable).parent_path().string())
                                     : options.package;
        std::string deployed, ignored;
        if (root.empty() || !DeployRuntime(root, executable, deployed, ignored))
            throw std::runtime_error("Runtime deployment failed; profile unchanged.");
        runtimeDeployed = true;
    }
    // Execute checked this at the start of the run, but preparing and deploying take time in which
    // the user may have opened Altium.
    if (altium_export::IsAltiumRunning())
        throw std::runtime_error("Altium started during preparation; aborting registration.");
    std::string message;
    // The callback checks RCS text against the same spec and the same direction that EditRcs
    // worked with, so the two must not drift apart.
    const bool committed = altium_registration::CommitRegistration(
        store, oldText, oldValues, newText, newValues,
        [&](const std::string& text) {
            std::string ignored;
            return altium_registration::ValidateRcs(text, spec, install, ignored);
        },
        message);
    // These lines are added before the throw below. The report is the caller's string, so the
    // backup folder is still shown when the commit fails.
    report += std::string("Backend: ") + (oldText.empty() ? "captured empty RCS" : "recognized text RCS") + "\n";
    report += "Backup: " + store.BackupFolder() + "\n";
    if (!committed) throw std::runtime_error(message);
    std::string product, version, guid;
    ToAnsi(instance.Product, product);
    ToAnsi(instance.Version, version);
    ToAnsi(instance.Guid, guid);
    store.Log("Product=" + product + " Version=" + version + " GUID=" + guid);
    report += install ? "Installed/updated and validated.\n" : "Registration removed; shared runtime retained.\n";
    return true;
}

}  // namespace

Result Execute(const Options& options, const std::string& executable) {
    Result result;
    result.instances = FindAltiumInstances(options.major, options.profile);
    // Refusals come before any instance is treated, so message and problem hold the same single
    // line. The instances found so far stay in the result.
    auto refuse = [&result](int code, const char* message) {
        result.code = code;
        result.message = result.problem = message;
        return result;
    };
    if (result.instances.empty()) return refuse(kNoInstance, "No Altium instance found.");
    // A status run only reads, so it is allowed while Altium is open.
    if (options.verb != 3 && altium_export::IsAltiumRunning())
        return refuse(kAltiumRunning, "Close all Altium instances before changing shared runtime or registration.");
    const std::string runtimeFolder = RuntimeFolder();
    if (runtimeFolder.empty())
        return refuse(kChangeProblem, "Cannot determine the current Windows user profile directory.");
    const std::string projectPath = (std::filesystem::path(runtimeFolder) / "AltiumOdbExport.PrjScr").string();
    std::string ansi;
    // The path ends up in the profile as ANSI text. One without such a form stops the whole run,
    // for every verb, because all instances share this path.
    if (!ToAnsi(projectPath, ansi))
        return refuse(kChangeProblem,
                      "Runtime path cannot be represented safely by the existing DelphiScript runtime.");

    bool problem = false;
    bool runtimeDeployed = false;
    std::string report;
    for (const AltiumInstance& instance : result.instances) {
        const std::string name = instance.Product + " " + instance.Version;
        // Each call overwrites the previous problem, so after several failures the last one
        // remains here while the report keeps them all.
        auto failed = [&](const std::string& line) {
            problem = true;
            result.problem = name + ": " + OneLine(line);
        };
        report += name + "\n";
        report += "GUID: " + instance.Guid + "\n";
        report += "Profile: " + instance.ProfileFolder + "\n";
        report += "HKCU: " + instance.RegistryKey + "\n";
        // A skipped instance counts as a failure, so the exit code is not 0 even when every other
        // instance succeeds.
        if (!instance.Problem.empty() || !IsRegularFile(instance.Executable)) {
            const std::string line = "Skipped: " + instance.Problem + " (executable/profile must be verified).";
            report += line + "\n";
            failed(line);
            continue;
        }
        if (!IsRegularFile(instance.ProfileRcs)) {
            const std::string line = "Skipped: DXP.RCS does not exist; initialize this Altium profile first.";
            report += line + "\n";
            failed(line);
            continue;
        }
        try {
            // False comes only from a status run, which has already written its line to the
            // report, so only the problem is recorded here.
            if (!TreatInstance(instance, options, executable, runtimeFolder, projectPath, runtimeDeployed, report))
                failed(kNotRegistered);
        } catch (const std::exception& e) {
            const std::string line = std::string("FAILED: ") + e.what();
            report += line + "\n";
            failed(line);
        }
    }
    // One failed instance out of three is enough: the run gives 10 for a status and 40 for the
    // other verbs.
    result.code = !problem ? 0 : options.verb == 3 ? kStatusProblem : kChangeProblem;
    result.message = report;
    return result;
}

std::optional<int> RunInstallerCommandLine(const std::vector<std::string>& words) {
    // The position in this table is the verb number used in Options and compared in TreatInstance,
    // so the order must stay as it is.
    static const char* const verbs[] = {"--install", "--update", "--uninstall", "--status"};
    if (words.size() < 2) return std::nullopt;
    Options options;
    options.verb = -1;
    for (int i = 0; i < 4; ++i)
        if (words[1] == verbs[i]) options.verb = i;
    if (options.verb < 0) return std::nullopt;
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool takesValue = word == "--major" || word == "--profile" || word == "--package";
        if (word == "--quiet") {
            options.quiet = true;
        } else if (takesValue && i + 1 < words.size()) {
            // The index moves past the value, which is taken as it stands even if it looks like an
            // option. A value option at the end of the line has nothing to take and ends in the
            // invalid command line branch.
            const std::string& value = words[++i];
            if (word == "--major")
                options.major = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
            else if (word == "--profile")
                options.profile = value;
            else
                options.package = value;
        } else {
            bridge_ui::ShowMessage(bridge_ui::MessageIcon::Error, "Altium Lonvex", "Invalid installer command line.");
            return kInvalidCommandLine;
        }
    }
    // A failure outside the per-instance handling still ends with the verb's
    // failure code, never with an abort.
    Result result;
    try {
        std::error_code error;
        // With the error_code overload a failed lookup gives an empty path instead of an
        // exception.
        const std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
        result = Execute(options, executable);
    } catch (const std::exception& e) {
        result.code = options.verb == 3 ? kStatusProblem : kChangeProblem;
        result.message = std::string("FAILED: ") + e.what();
        result.problem = OneLine(result.message);
    }
    if (!options.quiet)
        bridge_ui::ShowMessage(result.code == 0 ? bridge_ui::MessageIcon::Information : bridge_ui::MessageIcon::Warning,
                               "Altium Lonvex", result.message);
    else if (result.code != 0)
        std::fprintf(stderr, "%s\n", result.problem.c_str());
    return result.code;
}

}  // namespace altium_installer
