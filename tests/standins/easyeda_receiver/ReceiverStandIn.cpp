// A stand-in for the EasyEDA receiver program: its verbs as Mivra uses them.
//
//   --stop [--quiet]     asks the running receiver (pid in the data folder's
//                        "receiver.pid") to end; 0 also when none runs
//   --install [--quiet]  copies itself to <local app data>/EasyEdaOdbExport/
//                        EasyEdaOdbExport unless it runs from there, registers
//                        "<path>" --server under HKCU's Run key, starts it
//   --server             writes the pid file and waits (at most 60 s) to be
//                        asked to end; with MIVRA_RECEIVER_STUBBORN=1 it
//                        ignores that request and holds its own program file
//                        locked, as a receiver of an older kind does; with 2
//                        it only ignores the request
//
// Runs are logged and exit codes scripted as in the set-up stand-in
// ($MIVRA_STANDIN_LOG; $MIVRA_STANDIN_SCRIPT lines "VERB<TAB>CODE", or
// "VERB<TAB>CODE<TAB>say<TAB>TEXT" to write TEXT on standard error first: a
// non-zero code for "--install" makes it fail without installing).

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/KnownFolders.h"
#include "platform/ProcessStart.h"
#include "platform/Registry.h"

namespace {

std::string DataFolder() {
    return mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::LocalAppData) + "/EasyEdaOdbExport";
}

int ScriptedCode(const std::string& verb) {
    const char* script = std::getenv("MIVRA_STANDIN_SCRIPT");
    if (!script) return 0;
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos || line.substr(0, tab) != verb) continue;
        const std::string say = "\tsay\t";
        if (const size_t words = line.find(say, tab + 1); words != std::string::npos)
            std::fprintf(stderr, "%s\n", line.c_str() + words + say.size());
        return std::atoi(line.c_str() + tab + 1);
    }
    return 0;
}

volatile sig_atomic_t stopAsked = 0;

void OnStop(int) {
    stopAsked = 1;
}

int Server() {
    std::filesystem::create_directories(DataFolder());
    const char* stubborn = std::getenv("MIVRA_RECEIVER_STUBBORN");
    int held = -1;
    if (stubborn && (std::string(stubborn) == "1" || std::string(stubborn) == "2")) {
        signal(SIGUSR1, SIG_IGN);
        if (std::string(stubborn) == "1") {
            held = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
            if (held >= 0) flock(held, LOCK_SH);
        }
    } else {
        signal(SIGUSR1, OnStop);
    }
    std::ofstream(DataFolder() + "/receiver.pid") << getpid() << "\n";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stopAsked && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}

int Stop() {
    std::ifstream in(DataFolder() + "/receiver.pid");
    long pid = 0;
    if (!(in >> pid) || pid <= 1) return 0;
    return kill(static_cast<pid_t>(pid), SIGUSR1) == 0 || errno == ESRCH ? 0 : 1;
}

int Install() {
    if (int code = ScriptedCode("--install")) return code;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(DataFolder(), error);
    std::string target = DataFolder() + "/EasyEdaOdbExport";
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (self != fs::path(target)) {
        fs::copy_file(self, target, fs::copy_options::overwrite_existing, error);
        if (error) return 1;
    }
    using namespace mivra::platform;
    RegistrySetValue(RegistryRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     RegistryView::Default, "EasyEdaOdbExport", RegistryText("\"" + target + "\" --server"));
    return StartDetachedProgram({target, "--server"}) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* log = std::getenv("MIVRA_STANDIN_LOG")) {
        std::string line = "EasyEdaOdbExport|" + std::string(argv[0]);
        for (int i = 1; i < argc; ++i) line += std::string("|") + argv[i];
        std::ofstream(log, std::ios::app) << line << "\n";
    }
    std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "--server") return Server();
    if (verb == "--stop") return Stop();
    if (verb == "--install") return Install();
    return 2;
}
