// Mivra's start to its main window, offscreen, each run in fresh private
// folders: without KiCad, and with three native KiCad prefixes whose
// kicad-cli never answers (the KiCad detection must not hold the start).
// The time is from the spawn to the debug log's "Main window opened".

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Mailslot.h"

// Spawns the program at MIVRA_PROGRAM_PATH with a hand-built environment and times it until its
// log text, read from a mailslot, holds the awaited words. StartToMainWindow does one complete run
// in order: folders, mailslot, spawn, reading, kill, reap, and last the removal of the folders.
// The two benchmark functions choose only the KiCad prefixes and pass the returned seconds on as
// manual time, so making and removing the folders is not in the figures.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A private root for one start; removed with everything below it.
struct PrivateRoot {
    fs::path root;
    PrivateRoot() {
        char pattern[] = "/tmp/bench-start-XXXXXX";
        // mkdtemp writes its letters into the array itself, so the pattern must be writable and
        // not a string literal.
        root = mkdtemp(pattern);
        for (const char* folder : {"runtime", "data", "config", "state", "cache", "home", "tmp"})
            fs::create_directories(root / folder);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~PrivateRoot() {
        // With an error_code, remove_all reports a file system failure instead of throwing out of
        // the destructor, which would end the process.
        std::error_code error;
        fs::remove_all(root, error);
    }
};

std::vector<std::string> Environment(const fs::path& root, const std::string& prefixes) {
    std::vector<std::string> environment{
        "QT_QPA_PLATFORM=offscreen",
        "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
        "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(),
        "XDG_STATE_HOME=" + (root / "state").string(),
        "XDG_CACHE_HOME=" + (root / "cache").string(),
        "HOME=" + (root / "home").string(),
        "MIVRA_TEMP_DIR=" + (root / "tmp").string(),
        "MIVRA_REGISTRY_DIR=" + (root / "registry").string(),
        "MIVRA_PROGRAM_FILES_DIR=" + fs::path(MIVRA_PROGRAM_PATH).parent_path().string(),
        "MIVRA_TEST_PROCESS_SCOPE=" + root.string(),
        "MIVRA_KICAD_PREFIXES=" + prefixes,
    };
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // Only PATH and LANG are copied from this process; rfind at position 0 matches the start
        // alone, so MYPATH= is not taken.
        if (text.rfind("PATH=", 0) == 0 || text.rfind("LANG=", 0) == 0) environment.push_back(text);
    }
    return environment;
}

// One start: the seconds to the main window, or a negative number when it
// did not open within 60 s.  The program and what it started are ended.
double StartToMainWindow(const std::string& prefixesOf) {
    PrivateRoot root;
    // This folder is never created, so the case without KiCad names a prefix that does not exist.
    std::string prefixes = (root.root / "none").string();
    if (prefixesOf == "hanging") {
        prefixes.clear();
        for (const char* name : {"usr", "usr-local", "opt-kicad"}) {
            const fs::path bin = root.root / name / "bin";
            fs::create_directories(bin);
            std::ofstream(bin / "pcbnew") << "";
            // exec puts sleep in the shell's place under the same process id, so killing the
            // script leaves no sleep behind.
            std::ofstream(bin / "kicad-cli") << "#!/bin/sh\nexec sleep 60\n";
            fs::permissions(bin / "kicad-cli", fs::perms::owner_all);
            prefixes += (prefixes.empty() ? "" : ":") + (root.root / name).string();
        }
    }
    std::vector<std::string> environment = Environment(root.root, prefixes);
    // This process takes the same runtime folder as the child gets; the final 1 overwrites the
    // value of the run before.
    setenv("XDG_RUNTIME_DIR", (root.root / "runtime").c_str(), 1);
    mivra::platform::MailslotServer log;
    // The mailslot is created before the spawn, so that it is there for the child's first
    // messages.
    if (!log.Create("MVKALRAS", 65536)) return -1;
    std::vector<char*> envp;
    // envp points into the strings of environment, which must stay unchanged until posix_spawn has
    // returned.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = MIVRA_PROGRAM_PATH;
    char* argv[] = {program.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group whose id is its own pid; the kill below
    // relies on it.
    posix_spawnattr_setpgroup(&attributes, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], nullptr, &attributes, argv, envp.data()) == 0;
    posix_spawnattr_destroy(&attributes);
    if (!started) return -1;
    double seconds = -1;
    std::string text;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        auto message = log.Read(50);
        if (!message) continue;
        // Messages are joined before the search, so the words are found even when two messages
        // split them.
        text.append(message->begin(), message->end());
        if (text.find("Main window opened") != std::string::npos) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    // The negative pid ends the whole group, including helpers that stayed in it; waitpid then
    // reaps the program. The folders go after that, when root is destroyed on return.
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return seconds;
}

void StartWithoutKiCad(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = StartToMainWindow("none");
        if (seconds < 0) state.SkipWithError("the main window did not open");
        state.SetIterationTime(seconds);
    }
}

void StartWithHangingKiCadCliOnThreePrefixes(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = StartToMainWindow("hanging");
        if (seconds < 0) state.SkipWithError("the main window did not open");
        state.SetIterationTime(seconds);
    }
}

}  // namespace

// Each iteration is a full program start, so the count is fixed instead of left to the library.
BENCHMARK(StartWithoutKiCad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(StartWithHangingKiCadCliOnThreePrefixes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
