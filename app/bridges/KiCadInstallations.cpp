#include "app/bridges/KiCadInstallations.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/Environment.h"
#include "platform/KnownFolders.h"
#include "platform/TestSeams.h"

extern char** environ;

namespace torvane::kicad {

namespace {

constexpr int kCliTimeoutMs = 5000;
constexpr size_t kCliOutputLimit = 4096;

// One program asked for its first line.
struct Asked {
    pid_t pid = -1;
    int output = -1;  // the read end of its standard output; -1 once done
    std::string text;
};

// Starts the program with its standard output on a pipe; an entry without a
// pid when it cannot run.
Asked Ask(const std::vector<std::string>& arguments) {
    Asked asked;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return asked;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&asked.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        asked.pid = -1;
        ::close(fds[0]);
        return asked;
    }
    asked.output = fds[0];
    return asked;
}

// The first line each program prints on its standard output (at most
// kCliOutputLimit bytes); empty for one that cannot run or says nothing in
// time.  The programs run side by side and share one time limit: however
// many there are, the answer takes at most kCliTimeoutMs.  A program still
// running at the deadline is killed.
std::vector<std::string> FirstOutputLines(const std::vector<std::vector<std::string>>& commands) {
    std::vector<Asked> asked;
    for (const std::vector<std::string>& command : commands) asked.push_back(Ask(command));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCliTimeoutMs);
    for (;;) {
        std::vector<pollfd> readers;
        std::vector<Asked*> owners;
        for (Asked& one : asked) {
            if (one.output < 0) continue;
            readers.push_back({one.output, POLLIN, 0});
            owners.push_back(&one);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (readers.empty() || left.count() <= 0) break;
        if (::poll(readers.data(), readers.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (size_t i = 0; i < readers.size(); ++i) {
            if (readers[i].revents == 0) continue;
            Asked& one = *owners[i];
            char buffer[512];
            const ssize_t got = ::read(one.output, buffer, sizeof buffer);
            if (got > 0) one.text.append(buffer, static_cast<size_t>(got));
            if (got <= 0 || one.text.size() >= kCliOutputLimit || one.text.find('\n') != std::string::npos) {
                ::close(one.output);
                one.output = -1;
            }
        }
    }
    std::vector<std::string> lines;
    for (Asked& one : asked) {
        if (one.output >= 0) ::close(one.output);
        if (one.pid > 0) {
            int status = 0;
            if (::waitpid(one.pid, &status, WNOHANG) == 0) {
                ::kill(one.pid, SIGKILL);
                ::waitpid(one.pid, &status, 0);
            }
        }
        lines.push_back(one.text.substr(0, one.text.find('\n')));
    }
    return lines;
}

// "9.0.2", possibly with a suffix ("9.0.2-1", "10.0.0+dfsg"): the major
// number names the release "M.0"; empty for anything else.
std::string ReleaseOfVersionLine(const std::string& line) {
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0 || digits > 3 || digits >= line.size() || line[digits] != '.') return "";
    return line.substr(0, digits) + ".0";
}

using NativeReleases = std::vector<std::pair<std::string, std::string>>;  // (prefix, release)

// The prefixes with KiCad's PCB editor and a kicad-cli to ask.
std::vector<std::string> AskablePrefixes(const std::vector<std::string>& prefixes) {
    std::vector<std::string> askable;
    for (const std::string& prefix : prefixes) {
        const std::string bin = JoinPath(prefix, "bin");
        if (IsExistingFile(JoinPath(bin, kPcbEditorProgram)) && ::access(JoinPath(bin, "kicad-cli").c_str(), X_OK) == 0)
            askable.push_back(prefix);
    }
    return askable;
}

// The kicad-cli of each prefix with KiCad's PCB editor, asked side by side.
NativeReleases AskNativeReleases(const std::vector<std::string>& prefixes) {
    std::vector<std::vector<std::string>> commands;
    const std::vector<std::string> asked = AskablePrefixes(prefixes);
    for (const std::string& prefix : asked)
        commands.push_back({JoinPath(JoinPath(prefix, "bin"), "kicad-cli"), "version"});
    const std::vector<std::string> lines = FirstOutputLines(commands);
    NativeReleases releases;
    for (size_t i = 0; i < asked.size(); ++i) releases.emplace_back(asked[i], ReleaseOfVersionLine(lines[i]));
    return releases;
}

// The answer of the detection started off the start path.
struct BackgroundDetection {
    std::mutex mutex;
    bool running = false;
    std::optional<NativeReleases> answer;
};

BackgroundDetection& Background() {
    // Never destroyed: its thread may still be asking when the program ends.
    static BackgroundDetection* detection = new BackgroundDetection;
    return *detection;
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
    const NativeReleases releases = AskNativeReleases({prefix});
    return releases.empty() ? std::string() : releases.front().second;
}

void StartNativeDetection() {
    BackgroundDetection& detection = Background();
    const std::vector<std::string> prefixes = AskablePrefixes(NativePrefixes());
    {
        std::lock_guard<std::mutex> lock(detection.mutex);
        if (detection.running) return;
        detection.answer.reset();
        // No kicad-cli to ask: the answer is there at once.
        if (prefixes.empty()) {
            detection.answer = NativeReleases{};
            return;
        }
        detection.running = true;
    }
    std::thread([prefixes] {
        NativeReleases releases = AskNativeReleases(prefixes);
        BackgroundDetection& done = Background();
        std::lock_guard<std::mutex> lock(done.mutex);
        done.answer = std::move(releases);
        done.running = false;
    }).detach();
}

bool NativeDetectionPending() {
    BackgroundDetection& detection = Background();
    std::lock_guard<std::mutex> lock(detection.mutex);
    return detection.running;
}

void ForgetNativeDetection() {
    BackgroundDetection& detection = Background();
    std::lock_guard<std::mutex> lock(detection.mutex);
    if (!detection.running) detection.answer.reset();
}

namespace {

// The background detection's answer when there is one, else the prefixes
// asked now.
NativeReleases KnownNativeReleases() {
    {
        BackgroundDetection& detection = Background();
        std::lock_guard<std::mutex> lock(detection.mutex);
        if (!detection.running && detection.answer) return *detection.answer;
    }
    return AskNativeReleases(NativePrefixes());
}

}  // namespace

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
            native = KnownNativeReleases();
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
