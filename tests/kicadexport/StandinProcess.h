#pragma once
// A program that a test starts in the background (a stand-in server or an
// independent peer) and ends, by its process id, when the object goes away.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kicadexport_test {

class StandinProcess {
public:
    // Starts the program with its standard output going to `outputFile`.
    StandinProcess(const std::vector<std::string>& arguments, const std::string& outputFile) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~StandinProcess() { Stop(); }
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t ProcessId() const { return pid_; }

    // Waits up to timeoutMs for a file (an ipc socket, a ready mark) to appear.
    static bool WaitForPath(const std::filesystem::path& path, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            if (std::filesystem::exists(path, error) && std::filesystem::file_size(path, error) != 0) return true;
            if (std::filesystem::is_socket(path, error)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits up to timeoutMs until a Unix socket at `path` is listening. The
    // socket file appears at bind(), a moment before the peer listens, so its
    // presence alone does not mean that a client can connect yet. The kernel's
    // socket table is read rather than connecting, since a probe connection
    // would be a peer's first client.
    static bool WaitForListeningSocket(const std::filesystem::path& path, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (SocketIsListening(path.string())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits up to timeoutMs for the program to end; its exit code, or -1.
    int Wait(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    // /proc/net/unix: "Num RefCount Protocol Flags Type St Inode Path"; a
    // listening socket carries the accept flag 0x10000 in Flags.
    static bool SocketIsListening(const std::string& path) {
        std::ifstream table("/proc/net/unix");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string number, references, protocol, flags, type, state, inode, name;
            if (!(fields >> number >> references >> protocol >> flags >> type >> state >> inode >> name)) continue;
            if (name == path && (std::stoul(flags, nullptr, 16) & 0x10000u) != 0) return true;
        }
        return false;
    }


    pid_t pid_ = -1;
};

}  // namespace kicadexport_test
