#pragma once
// Runs the real Mivra program with the test's private folders, offscreen,
// and watches what it writes to the debug mailslot.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Mailslot.h"

extern char** environ;

namespace mivra::test {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(90);

// One run of Mivra.
class MivraProcess {
public:
    // extraEnvironment comes first and so wins over the defaults and the
    // inherited variables; the variables named in `removed` are not passed on.
    MivraProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
                 const std::vector<std::string>& removed = {}, const std::string& program = MIVRA_PROGRAM_PATH) {
        std::vector<std::string> argvText{program};
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> environment = extraEnvironment;
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        // Installed for everyone, the program keeps its settings in the
        // test's private per-user folder, never beside itself in the build tree.
        environment.push_back("MIVRA_PROGRAM_FILES_DIR=" + std::filesystem::path(program).parent_path().string());
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        std::erase_if(environment, [&](const std::string& entry) {
            for (const std::string& name : removed)
                if (entry.compare(0, name.size() + 1, name + "=") == 0) return true;
            return false;
        });
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        started_ = posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0;
    }

    ~MivraProcess() {
        if (started_ && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    bool Running() {
        if (!started_ || exited_) return false;
        return !Reap(WNOHANG);
    }
    void Signal(int signalNumber) { kill(pid_, signalNumber); }

    // The exit code once the program ended by itself; -1 when it was killed
    // by a signal or is still running after the timeout.
    int WaitForExit(std::chrono::seconds timeout = kStartTimeout) {
        auto deadline = Clock::now() + timeout;
        while (!exited_ && Clock::now() < deadline) {
            if (Reap(WNOHANG)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited_) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    // How the program ended, for a failure's message.
    std::string EndText() {
        if (Running()) return "still running";
        if (!exited_) return "never started";
        if (WIFSIGNALED(status_)) return "killed by signal " + std::to_string(WTERMSIG(status_));
        return "exited with code " + std::to_string(WEXITSTATUS(status_));
    }

private:
    bool Reap(int options) {
        pid_t got = waitpid(pid_, &status_, options);
        if (got == pid_) exited_ = true;
        return exited_;
    }

    pid_t pid_ = -1;
    int status_ = 0;
    bool started_ = false;
    bool exited_ = false;
};

// The debug-log viewer of the test: collects every message in order.  It
// reads all the time on a thread of its own, as a viewer does, so that the
// program never finds the mailslot full while the test waits for it.
class LogListener {
public:
    LogListener() = default;
    ~LogListener() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }
    LogListener(const LogListener&) = delete;
    LogListener& operator=(const LogListener&) = delete;

    bool Open() {
        if (!slot_.Create("MVKALRAS", 65536)) return false;
        reader_ = std::thread([this] {
            while (!stop_) {
                auto message = slot_.Read(50);
                if (!message) continue;
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.emplace_back(message->begin(), message->end());
                lastArrival_ = Clock::now();
            }
        });
        return true;
    }

    // Waits until a message holds `text` or the timeout passes.
    bool WaitFor(const std::string& text, std::chrono::seconds timeout = kStartTimeout) {
        auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (Text().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Text().find(text) != std::string::npos;
    }

    // Waits until nothing has arrived for 300 ms.
    void Drain() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard<std::mutex> lock(mutex_);
            if (Clock::now() - lastArrival_ > std::chrono::milliseconds(300)) return;
        }
    }

    std::string Text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const std::string& m : messages_) all += m;
        return all;
    }
    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    mivra::platform::MailslotServer slot_;
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    Clock::time_point lastArrival_ = Clock::now();
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// Whether the lines appear in the text in this order.
inline ::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = text.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << line << "\" missing or out of order in:\n" << text;
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// The bridge mailslot ("Torvane.ODBpp.<pid>") that a running Mivra made in
// the runtime folder, once it is there; empty after the time limit.
inline std::string WaitForBridgeMailslot(const std::filesystem::path& runtime, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    do {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(runtime / "mailslots", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Torvane.ODBpp.", 0) == 0) return name;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return {};
}

// The number of items that Mivra's log reports for the bridge import of
// `input`; -1 when it reported none.
inline int BridgeImportedItems(const std::string& log, const std::string& input) {
    const std::regex line("Bridge import of '([^']*)': (\\d+) items");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        if ((*it)[1] == input) return std::stoi((*it)[2]);
    return -1;
}

}  // namespace mivra::test
