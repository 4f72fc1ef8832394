#pragma once
// Running the hand-off programs from a test: argument vectors, a bounded wait,
// and a private X server for what needs a display.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace handoff_run {

// Starts the program with the arguments (argv[0] is the program, looked up
// on PATH when it has no '/') and the given standard input (-1: /dev/null);
// -1 when it could not start.
inline pid_t Start(const std::vector<std::string>& arguments, int standardInput = -1) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (standardInput >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardInput, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits at most timeoutMs; the exit code, or -1 when the program was killed
// at the deadline or died by a signal.
inline int Wait(pid_t pid, int timeoutMs = 30000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline int Run(const std::vector<std::string>& arguments, int timeoutMs = 30000) {
    pid_t pid = Start(arguments);
    return pid < 0 ? -1 : Wait(pid, timeoutMs);
}

// Whether a program can be found on PATH.
inline bool OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string list = path;
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        if (access((list.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// A private X server (Xvfb) for one test; its display name is empty when it
// could not start.
class XvfbDisplay {
public:
    XvfbDisplay() {
        if (!OnPath("Xvfb")) return;
        int channel[2];
        // The write end is Xvfb's; only the read end stays ours alone.
        if (pipe(channel) != 0) return;
        fcntl(channel[0], F_SETFD, FD_CLOEXEC);
        std::string fd = std::to_string(channel[1]);
        // Clients reach it through its abstract socket only: a socket file
        // in /tmp/.X11-unix can be removed by another test's server that is
        // ending on the same display number just as this one starts.  It
        // never resets: a server resets when its last client leaves (a
        // test's xdotool or xwininfo call), and drops a client that is just
        // connecting then.
        std::vector<std::string> arguments{"Xvfb",     "-displayfd", fd,  "-nolisten",    "tcp",  "-nolisten", "unix",
                                           "-noreset", "-screen",    "0", "1280x1024x24", "-dpi", "96"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(channel[1]);
        if (rc != 0) {
            pid_ = -1;
            close(channel[0]);
            return;
        }
        std::string number;
        pollfd entry{channel[0], POLLIN, 0};
        char c;
        while (poll(&entry, 1, 10000) > 0 && read(channel[0], &c, 1) == 1 && c != '\n') number += c;
        close(channel[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XvfbDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            Wait(pid_, 5000);
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The output of a command (argument vector; its errors are dropped) and its
// exit code.
inline std::pair<int, std::string> Capture(const std::vector<std::string>& arguments, int timeoutMs = 10000) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) return {-1, {}};
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    std::string output;
    if (rc == 0) {
        char buffer[4096];
        pollfd entry{channel[0], POLLIN, 0};
        ssize_t got;
        while (poll(&entry, 1, timeoutMs) > 0 && (got = read(channel[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    return {rc == 0 ? Wait(pid, timeoutMs) : -1, output};
}

// xwininfo's view of a window (selected by "-name" or "-id"); nothing when
// it has none.
struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};

inline std::optional<WindowGeometry> WindowInfo(const std::vector<std::string>& selector) {
    std::vector<std::string> arguments{"xwininfo"};
    arguments.insert(arguments.end(), selector.begin(), selector.end());
    const auto captured = Capture(arguments);
    if (captured.first != 0) return std::nullopt;
    const std::string& output = captured.second;
    auto number = [&](const char* label) {
        std::smatch match;
        std::regex pattern(std::string(label) + R"(:\s*(-?\d+))");
        return std::regex_search(output, match, pattern) ? std::stoi(match[1]) : -1;
    };
    return WindowGeometry{number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                          number("Height"), output.find("IsViewable") != std::string::npos};
}

// Why a window test cannot run here (the X tools it reads with, or a
// private Xvfb, are missing), or empty when it can; then the display is
// started and the variables that programs started by the test read point to
// it: the xcb platform, and no session bus, whose open connection the
// toolkit would otherwise keep to the end (and be reported as a leak).
template <typename Environment>
std::string StartWindowTestDisplay(Environment& environment, std::unique_ptr<XvfbDisplay>& display) {
    for (const char* tool : {"xwininfo", "xdotool", "xprop"})
        if (!OnPath(tool)) return std::string(tool) + " is not installed";
    display = std::make_unique<XvfbDisplay>();
    if (display->Display().empty()) return "Xvfb could not start";
    environment.SetVariable("DISPLAY", display->Display());
    environment.SetVariable("QT_QPA_PLATFORM", "xcb");
    environment.SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (environment.root() / "no-bus").string());
    return {};
}

// Makes the window the active one, as a window manager would (the root
// window's _NET_ACTIVE_WINDOW).
inline int ActivateWindow(const std::string& window) {
    return Run({"xprop", "-root", "-f", "_NET_ACTIVE_WINDOW", "32x", "-set", "_NET_ACTIVE_WINDOW", window});
}

}  // namespace handoff_run
