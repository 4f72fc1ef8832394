/*
 * Turns the command line into one action: install, uninstall, stop or serve. Installing puts a
 * copy of the program in the data folder, writes a login entry that points at that copy and then
 * starts it as a detached server process. Uninstalling takes the login entry away first and then
 * deals with the copy. Both find the copy through the same folder lookup, so they agree on its
 * path. The services object built here joins the HTTP code to the data folder, settings, log,
 * clipboard and dispatch, and must be complete before BridgeMain hands it to the server loop.
 */
#include "exporters/easyeda/ReceiverEntry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "bridgecommon/BridgeFiles.h"
#include "bridgecommon/Handoff.h"
#include "exporters/easyeda/ReceiverServer.h"
#include "exporters/kicad/ExporterData.h"
#include "exporters/kicad/SettingsHandoff.h"
#include "platform/AtomicFileWrite.h"
#include "platform/ProcessStart.h"
#include "platform/ShellFolders.h"
#include "platform/StaleTemporaries.h"

namespace easyeda_receiver {

namespace {

// A plain substring test, so order and position do not matter. "--uninstall" does not match
// "--install", because its dashes are followed by "un".
bool Has(const std::string& commandLine, const char* word) {
    return commandLine.find(word) != std::string::npos;
}

std::string InstalledCopy(const std::string& dataFolder) {
    return dataFolder + "/EasyEdaOdbExport";
}

// A value of a desktop entry's Exec key: the path in double quotes with
// the characters the format reserves escaped.
std::string QuotedExecArgument(const std::string& path) {
    // Each reserved character gets a backslash in front and the rest pass unchanged, so /opt/a$b
    // becomes "/opt/a\$b" with the quotes included. Spaces need no escape because the quotes keep
    // the path one argument.
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string ModuleFileName() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // A link that cannot be read gives an empty string, which callers must not take for a path.
    return error ? std::string() : path.string();
}

std::string AutostartEntryPath() {
    const std::string config = mivra::platform::SpecialFolderPath(mivra::platform::CSIDL_APPDATA, false);
    return config.empty() ? std::string() : config + "/autostart/EasyEdaOdbExport.desktop";
}

// The steps run in the order copy, login entry, start, so the entry is written only after the copy
// is in place. A failure returns at once with the reason in error and leaves the earlier steps as
// they are.
bool InstallReceiver(bool quiet, std::string& error) {
    std::string dataFolder;
    if (!bridge_handoff::ExporterDataFolder(bridge_handoff::EasyEdaReceiver(), dataFolder, error)) {
        return false;
    }
    const std::string target = InstalledCopy(dataFolder);
    const std::string module = ModuleFileName();
    // When the installed copy itself runs the install there is nothing to copy, but the login
    // entry is still rewritten and the server started.
    if (module != target) {
        std::string message;
        if (!bridge_files::InstallFileLocked(module, target, message)) {
            // The installer's own message wins; errno is read only when it gave none.
            error = !message.empty() ? message : "Cannot install helper: " + std::string(std::strerror(errno));
            return false;
        }
    }
    const std::string entry = AutostartEntryPath();
    if (!entry.empty()) mivra::platform::RemoveStaleTemporaries(entry);
    std::error_code folderError;
    std::filesystem::create_directories(std::filesystem::path(entry).parent_path(), folderError);
    const std::string text =
        "[Desktop Entry]\nType=Application\nName=EasyEDA Lonvex\nExec=" + QuotedExecArgument(target) +
        " --server\nNoDisplay=true\nTerminal=false\n";
    // The result of creating the folders is not checked above, because a missing folder shows up
    // here as a failed replacement. An empty entry path is tested first, so no write is tried with
    // it.
    if (entry.empty() ||
        mivra::platform::ReplaceFileContents(entry, text.data(), text.size(), mivra::platform::TargetLink::Follow) !=
            mivra::platform::ReplaceResult::Replaced) {
        error = "Cannot register helper startup.";
        return false;
    }
    // A quiet install (Mivra's) tells the user itself when the port is
    // held; the receiver then only logs it.
    if (quiet)
        mivra::platform::StartDetachedProgram({target, "--server", "--quiet"});
    else
        mivra::platform::StartDetachedProgram({target, "--server"});
    // True means that the copy and the entry are in place. The start of the server is not checked.
    return true;
}

bool UninstallReceiver(std::string& error) {
    const std::string entry = AutostartEntryPath();
    if (!entry.empty()) {
        // The result is ignored, so an entry that is already gone does not stop the uninstall.
        unlink(entry.c_str());
    }
    std::string dataFolder;
    if (!bridge_handoff::ExporterDataFolder(bridge_handoff::EasyEdaReceiver(), dataFolder, error)) {
        return false;
    }
    const std::string target = InstalledCopy(dataFolder);
    if (ModuleFileName() == target) {
        return true;
    }
    // The copy is removed only once the receiver it may be running has let go.
    StopRunningReceiver();
    // The stop call above may already have waited up to 2000 ms, so both waits together can take
    // about 4 seconds.
    WaitForReceiverEnd(2000);
    // A copy that is already missing counts as removed, so a repeated uninstall still succeeds.
    if (unlink(target.c_str()) != 0 && errno != ENOENT) {
        error = "Cannot remove the installed helper: " + target;
        return false;
    }
    return true;
}

int BridgeMain(const std::vector<std::string>& arguments, const ReceiverServices& services,
               const ShowMessageFunction& showMessage) {
    std::string commandLine;
    // Joining starts at index 1, which keeps the program's own path out of the search for verbs.
    // The arguments "--install" and "--quiet" become "--install --quiet".
    for (size_t i = 1; i < arguments.size(); ++i) commandLine += (i > 1 ? " " : "") + arguments[i];
    std::string error;
    if (Has(commandLine, "--install")) {
        if (!InstallReceiver(Has(commandLine, "--quiet"), error)) {
            // Mivra's quiet install waits on no box: it shows the reason
            // from the error stream itself.
            if (Has(commandLine, "--quiet"))
                std::fprintf(stderr, "%s\n", error.c_str());
            else
                showMessage(true, error);
            return 1;
        }
        if (!Has(commandLine, "--quiet")) showMessage(false, "Helper installed for the current user.");
        return 0;
    }
    if (Has(commandLine, "--uninstall")) {
        return UninstallReceiver(error) ? 0 : 1;
    }
    if (Has(commandLine, "--stop")) {
        return StopRunningReceiver();
    }
    if (Has(commandLine, "--quiet")) return RunHttpServer(services);
    // Capturing showMessage by reference works because RunHttpServer calls it only before it
    // returns.
    return RunHttpServer(services, [&showMessage](const std::string& text) { showMessage(true, text); });
}

ReceiverServices ProgramServices(
    const std::function<bool(const std::string& path, std::string& error)>& publishToClipboard) {
    ReceiverServices services;
    const auto& identity = bridge_handoff::EasyEdaReceiver();
    // The identity is a function-local static that lasts until the program ends, so the lambdas
    // may hold a reference to it after this function has returned.
    services.DataFolder = [&identity](std::string& folder, std::string& error) {
        return bridge_handoff::ExporterDataFolder(identity, folder, error);
    };
    services.ReadSettings = [](const std::string& dataFolder) {
        const bridge_handoff::Target target = bridge_handoff::ReadReceiverSettings(dataFolder);
        ReceiverSettings settings;
        settings.Enabled = target.Enabled;
        settings.ProgramName = target.ProgramName;
        settings.ExecutablePath = target.ExecutablePath;
        settings.ExportDirectory = target.ExportDirectory;
        return settings;
    };
    services.Log = [&identity](const std::string& stage, const std::string& text) {
        bridge_handoff::RuntimeLog(identity, stage, text);
    };
    services.PublishToClipboard = publishToClipboard;
    // The capture copies services as it stands on this line. Log must therefore be assigned
    // earlier, or the copy would hold an empty function that throws when called. Members set
    // further down are not in the copy.
    services.Dispatch = [services](const std::string& dataFolder, const std::string& path) {
        const bridge_handoff::Outcome outcome = bridge_handoff::DispatchReceived(dataFolder, path, services.Log);
        ReceiverHandoff handoff;
        handoff.TargetConfigured = outcome.TargetConfigured;
        handoff.TargetLaunched = outcome.TargetLaunched;
        handoff.ProgramName = outcome.ProgramName;
        handoff.TargetError = outcome.TargetError;
        handoff.Imported = outcome.Imported;
        return handoff;
    };
    services.ProbeWriteAccess = [&identity](const std::string& folder) {
        return bridge_handoff::ProbeWriteAccess(identity, folder);
    };
    services.ExpandEnvironment = [](const std::string& text) { return bridge_handoff::ExpandEnvironment(text); };
    // The origins a browser may post from: "AllowedOrigins" of section
    // "Receiver" (blank-separated), else the EasyEDA Pro origins.
    services.AllowedOrigins = DefaultAllowedOrigins();
    std::string dataFolder, error;
    if (bridge_handoff::ExporterDataFolder(identity, dataFolder, error)) {
        // Extraction splits at any run of blanks, so stray spaces produce no empty origins.
        std::istringstream words(
            bridge_handoff::ReadIniString(dataFolder + "/settings.ini", "Receiver", "AllowedOrigins"));
        std::vector<std::string> configured;
        for (std::string word; words >> word;) configured.push_back(word);
        // Configured origins replace the defaults instead of adding to them. A missing or blank
        // value keeps the defaults.
        if (!configured.empty()) services.AllowedOrigins = configured;
    }
    return services;
}

}  // namespace easyeda_receiver
