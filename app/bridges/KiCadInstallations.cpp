#include "app/bridges/KiCadInstallations.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/Environment.h"
#include "platform/KnownFolders.h"
#include "platform/TestSeams.h"

extern char** environ;

namespace torvane::kicad {

namespace {

constexpr int kCliTimeoutMs = 5000;
constexpr size_t kCliOutputLimit = 4096;

// The first line a program prints on its standard output within the time
// limit (at most kCliOutputLimit bytes); empty when it cannot run.  A program
// still running at the deadline is killed.
std::string FirstOutputLine(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return "";
    }
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCliTimeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd reader{fds[0], POLLIN, 0};
        if (::poll(&reader, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[512];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        output.append(buffer, static_cast<size_t>(got));
        if (output.size() >= kCliOutputLimit || output.find('\n') != std::string::npos) break;
    }
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return output.substr(0, output.find('\n'));
}

std::vector<std::string> NativePrefixes() {
    std::vector<std::string> prefixes;
    if (const char* list = mivra::platform::TestSeamValue("MIVRA_KICAD_PREFIXES")) {
        std::string rest = list;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string prefix = rest.substr(0, colon);
            if (!prefix.empty() && prefix[0] == '/') prefixes.push_back(prefix);
            rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        }
        return prefixes;
    }
    for (const char* prefix : kKiCadNativePrefixes) prefixes.push_back(prefix);
    return prefixes;
}

InstalledKiCadVersion MakeRecord(const std::string& release, const std::string& folder, const std::string& pcbnew) {
    InstalledKiCadVersion record;
    record.Version = release;
    record.InstallDirectory = folder;
    record.PcbnewPath = pcbnew;
    record.PluginFolder = PluginFolderFor(release);
    record.SupportsIpcPlugins = release != "8.0";
    return record;
}

}  // namespace

std::string JoinPath(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (name.empty()) return base;
    if (base.back() == '/' || base.back() == '\\') return base + name;
    return base + "/" + name;
}

bool IsExistingFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsExistingFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadRegistryString(mivra::platform::RegistryRoot root, const std::string& subKey,
                               const std::string& valueName) {
    using namespace mivra::platform;
    std::optional<RegistryKey> key = RegistryKey::Open(root, subKey, RegistryView::Registry64);
    if (!key) key = RegistryKey::Open(root, subKey, RegistryView::Default);
    if (!key) return "";
    const std::optional<RegistryValue> value = key->Query(valueName);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ) || value->data.size() < 2) return "";
    const std::optional<std::string> text = key->QueryText(valueName);
    if (!text) return "";
    return value->type == REG_EXPAND_SZ ? ExpandEnvironmentStrings(*text) : *text;
}

std::string ProgramFilesFolder() {
    return mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::ProgramFiles);
}

std::string DocumentsFolder() {
    // KiCad keeps its per-release folders under "kicad" of its documents
    // home: $KICAD_DOCUMENTS_HOME when set, else the local data folder.
    const char* home = mivra::platform::EnvironmentValue("KICAD_DOCUMENTS_HOME");
    if (home && home[0] == '/') return JoinPath(home, "kicad");
    const std::string data = mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::LocalAppData);
    return data.empty() ? "" : JoinPath(data, "kicad");
}

std::string RoamingAppDataFolder() {
    return mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::RoamingAppData);
}

std::string PluginFolderFor(const std::string& release) {
    const std::string documents = DocumentsFolder();
    if (documents.empty()) return "";
    return JoinPath(JoinPath(documents, release), "plugins");
}

std::string NativeReleaseAt(const std::string& prefix) {
    const std::string bin = JoinPath(prefix, "bin");
    const std::string cli = JoinPath(bin, "kicad-cli");
    if (!IsExistingFile(JoinPath(bin, kPcbEditorProgram)) || ::access(cli.c_str(), X_OK) != 0) return "";
    const std::string line = FirstOutputLine({cli, "version"});
    // "9.0.2", possibly with a suffix ("9.0.2-1", "10.0.0+dfsg"): the major
    // number names the release.
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0 || digits > 3 || digits >= line.size() || line[digits] != '.') return "";
    return line.substr(0, digits) + ".0";
}

std::vector<InstalledKiCadVersion> DetectInstallations() {
    std::vector<InstalledKiCadVersion> found;
    std::vector<std::pair<std::string, std::string>> native;  // (prefix, release), asked once
    bool nativeRead = false;
    for (const char* release : kKiCadReleases) {
        std::string folder = ReadRegistryString(mivra::platform::RegistryRoot::LocalMachine,
                                                std::string("SOFTWARE\\KiCad\\KiCad ") + release, "Install_Dir");
        const bool fromRegistry = !folder.empty();
        // Never a folder relative to the current one.
        const std::string programFiles = ProgramFilesFolder();
        if (folder.empty() && !programFiles.empty()) folder = JoinPath(JoinPath(programFiles, "KiCad"), release);
        const std::string pcbnew = JoinPath(JoinPath(folder, "bin"), kPcbEditorProgram);
        if (!folder.empty() && IsExistingFile(pcbnew)) {
            found.push_back(MakeRecord(release, folder, pcbnew));
            continue;
        }
        // A registered folder without the PCB editor (a leftover) rules the
        // release out, as it rules out the default folder.
        if (fromRegistry) continue;
        if (!nativeRead) {
            for (const std::string& prefix : NativePrefixes()) native.emplace_back(prefix, NativeReleaseAt(prefix));
            nativeRead = true;
        }
        for (const auto& [prefix, nativeRelease] : native) {
            if (nativeRelease != release) continue;
            found.push_back(MakeRecord(release, prefix, JoinPath(JoinPath(prefix, "bin"), kPcbEditorProgram)));
            break;
        }
    }
    return found;
}

bool IsInstalled() {
    return !DetectInstallations().empty();
}

}  // namespace torvane::kicad
