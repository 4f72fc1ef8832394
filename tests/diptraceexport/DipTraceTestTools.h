#pragma once
// What the DipTrace exporter's tests share: the stand-in DipTrace (toolhost
// copied as Pcb.exe into the test's own folder tree, so that process
// searches in the test's scope find it and no other test's), the fixture
// job and snapshots, and small file helpers.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exporters/diptrace/NativeUiWire.h"
#include "tests/kicadexport/StandinProcess.h"
#include "tests/standins/wire/NativeUiSocket.h"
#include "tests/support/TestEnvironment.h"

namespace diptrace_test {

namespace fs = std::filesystem;

inline fs::path BuiltProgram(const std::string& relative) {
    return fs::path(MIVRA_BINARY_DIR) / relative;
}

inline fs::path ExporterProgram() {
    return BuiltProgram("exporters/diptrace/DipTraceOdbExport");
}

inline fs::path FixtureJob() {
    return fs::path(MIVRA_TEST_DATA_DIR) / "diptrace" / "job" / "pcb_odb";
}

// A file that cannot be opened gives an empty text, the same as an empty file. Binary mode keeps
// CR LF as it is.
inline std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates missing parent folders and replaces existing content. The temporary stream is closed at
// the end of the statement, so the text can be read as soon as this returns.
inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Output of a shell command (fixed texts and test paths only).
inline std::string ShellOutput(const std::string& command) {
    // Collects standard output alone and drops the exit status. A command whose success matters
    // has to print something for it, as in "diff ... && echo same".
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Checks every 10 ms and once more after the deadline, so a condition that comes true during the
// last sleep still counts and a timeout of 0 checks once.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// A running stand-in DipTrace PCB Layout with a saved, writable board.
class StandInDipTrace {
public:
    StandInDipTrace(const mivra::test::TestEnvironment& environment, const std::vector<std::string>& scenario = {},
                    const std::vector<std::string>& extra = {}, const std::string& build = "toolhost_diptrace",
                    const std::string& folderName = "DipTrace") {
        folder_ = environment.root() / folderName;
        fs::create_directories(folder_);
        program_ = folder_ / "Pcb.exe";
        fs::copy_file(BuiltProgram("tests/standins/toolhost/" + build), program_, fs::copy_options::overwrite_existing);
        board_ = folder_ / "board.dip";
        WriteText(board_, "design\n");
        log_ = folder_ / "toolhost.log";
        const fs::path ready = folder_ / "toolhost.ready";
        fs::remove(ready);
        std::vector<std::string> arguments{
            program_.string(),     "--profile", "diptrace",     "--board", board_.string(), "--job",
            FixtureJob().string(), "--ready",   ready.string(), "--log",   log_.string()};
        for (const auto& word : scenario) arguments.insert(arguments.end(), {"--scenario", word});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        process_ = std::make_unique<kicadexport_test::StandinProcess>(arguments, (folder_ / "toolhost.out").string());
        kicadexport_test::StandinProcess::WaitForPath(ready, 20000);
        std::string pidText = ReadText(ready);
        // An empty or unreadable ready file gives 0, which then means "not started": the socket
        // wait is skipped and the tests can check pid().
        pid_ = static_cast<uint32_t>(std::atol(pidText.c_str()));
        if (pid_ != 0)
            kicadexport_test::StandinProcess::WaitForListeningSocket(standin_wire::NativeUiSocketPath(pid_), 20000);
    }

    uint32_t pid() const { return pid_; }
    const fs::path& board() const { return board_; }
    // Passed to the exporter as the title of the editor window, with the full path of the board in
    // brackets.
    std::string title() const { return "DipTrace PCB Layout - [" + board_.string() + "]"; }
    std::string Log() const { return ReadText(log_); }
    // Not to be called after Stop(), which leaves the pointer null.
    kicadexport_test::StandinProcess& process() { return *process_; }
    // Ends it and waits until it is gone.
    void Stop() { process_.reset(); }

private:
    fs::path folder_, program_, board_, log_;
    std::unique_ptr<kicadexport_test::StandinProcess> process_;
    uint32_t pid_ = 0;
};

}  // namespace diptrace_test
