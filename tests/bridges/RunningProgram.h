#pragma once
// A sleeping program (a copy of /bin/sleep) that runs under a chosen name,
// optionally as another user (through setpriv); ended when the object goes
// away.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessInventory.h"

namespace bridge_test {

class RunningProgram {
public:
    // uid < 0: as this user.
    RunningProgram(const std::filesystem::path& program, int uid = -1) {
        std::filesystem::create_directories(program.parent_path());
        std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> words;
        if (uid >= 0) {
            words = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                     "--clear-groups"};
        }
        words.push_back(program.string());
        words.push_back("30");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
        // Wait until the process runs the program.
        const std::string name = program.filename().string();
        for (int i = 0; i < 300 && pid_ != 0; ++i) {
            const auto info = mivra::platform::ReadProcess(static_cast<uint32_t>(pid_));
            if (info && info->ExecutableName() == name) {
                started_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~RunningProgram() {
        if (pid_ == 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    bool running() const { return started_; }

private:
    pid_t pid_ = 0;
    bool started_ = false;
};

}  // namespace bridge_test
