#pragma once
// What the PADS exporter tests share: a small ODB++ job as PADS would write
// it, the stand-in editor installed at the tested path and started with a
// scenario, and the exporter's process state reset around each test.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "exporters/pads/LayoutSession.h"
#include "exporters/pads/PadsState.h"
#include "tests/kicadexport/StandinProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace padsexport_test {

namespace fs = std::filesystem;

// A job of two signal layers, a dielectric, a drill layer with tools, a
// component layer with CMP/TOP records and the step's eda/data with PKG
// records; folder names in lower case under upper-case matrix names, as
// writers do.
inline void WritePadsJob(const fs::path& job, int components = 2) {
    using mivra::test::WriteFileInFolders;
    WriteFileInFolders(job / "matrix" / "matrix",
                       "STEP {\n   COL=1\n   NAME=PCB\n}\n\n"
                       "LAYER {\n   ROW=1\n   TYPE=COMPONENT\n   NAME=COMP_+_TOP\n}\n"
                       "LAYER {\n   ROW=2\n   TYPE=SIGNAL\n   NAME=TOP\n}\n"
                       "LAYER {\n   ROW=3\n   TYPE=DIELECTRIC\n   NAME=CORE\n}\n"
                       "LAYER {\n   ROW=4\n   TYPE=POWER_GROUND\n   NAME=BOTTOM\n}\n"
                       "LAYER {\n   ROW=5\n   TYPE=DRILL\n   NAME=DRILL\n}\n");
    const fs::path step = job / "steps" / "pcb";
    WriteFileInFolders(step / "profile", "S P 0\nOB 0 0 I\nOS 10 0\nOS 10 10\nOC 0 10 0 5 Y\nOE\nSE\n");
    WriteFileInFolders(step / "stephdr", "UNITS=MM\n");
    WriteFileInFolders(step / "layers" / "top" / "features", "UNITS=MM\n$0 r250\n#\nL 0 0 10 0 0 P 0\nP 5 5 0 P 0 0\n");
    WriteFileInFolders(step / "layers" / "bottom" / "features", "UNITS=MM\n#\nS P 0\nOB 0 0 I\nOE\nSE\n");
    WriteFileInFolders(step / "layers" / "drill" / "features", "P 1 1 0 P 0 0\n");
    WriteFileInFolders(step / "layers" / "drill" / "tools", "UNITS=MM\n");
    std::string records = "UNITS=MM\n";
    for (int i = 0; i < components; ++i)
        records += "CMP " + std::to_string(i) + " 1 1 0 N C" + std::to_string(i) + " X\nTOP 0 1 1 0 N 0 0 1\n";
    WriteFileInFolders(step / "layers" / "comp_+_top" / "components", records);
    WriteFileInFolders(step / "eda" / "data", "HDR PADS\nPKG R0603 1.6 -0.8 -0.4 0.8 0.4\nPKG C0603 1.6 0 0 1 1\n");
}

// A reviewed set-up profile of the fixture job's two copper layers, and the
// persistent set-up file, in the Config folder beside a board.
inline const std::string kReviewedProfile =
    ".FILETYPE ODBSETUP\n.ODBPP_VERSION 8.0\n.PACKAGE_OUTLINE \"Placement Outline\"\n.PINS_NFP_REMOVAL \"None\"\n"
    ".UNITS ENGLISH\n.VERSION \"3.0\"\n.VIAS_NFP_REMOVAL \"None\"\n.LAYERS_TO_EXPORT\n..NAME \"TOP\"\n"
    "...INCLUDE YES\n...MAPPEDTO LAYER1\n..NAME \"BOTTOM\"\n...INCLUDE YES\n...MAPPEDTO LAYER2\n";

inline void WriteSetupFiles(const fs::path& board) {
    mivra::test::WriteFileInFolders(board.parent_path() / "Config" / "ODBSetup.eocf", kReviewedProfile);
    mivra::test::WriteFileInFolders(board.parent_path() / "Config" / "ODBSetup.ocf", ".FILETYPE ODBSETUP\n");
}

// The stand-in editor installed as PADS Pro Layout below `root` and run with
// the scenario lines.  The test setting MIVRA_PADS_ROOT names the
// installation for the exporter.
class StandinLayout {
public:
    StandinLayout(mivra::test::TestEnvironment& env, const std::map<std::string, std::string>& scenario,
                  const std::string& copyName = "wg/win64/bin/ExpeditionPE.exe",
                  const std::string& program = MIVRA_TOOLHOST)
        : root_(env.root() / "SiemensEDA" / "SDD_HOME") {
        env.SetVariable("MIVRA_PADS_ROOT", root_.string());
        executable_ = root_ / copyName;
        fs::create_directories(executable_.parent_path());
        std::error_code error;
        if (!fs::exists(executable_, error)) fs::copy_file(program, executable_);
        fs::path scenarioFile = env.root() / ("scenario-" + std::to_string(counter_++) + ".txt");
        std::string text;
        for (const auto& [key, value] : scenario) text += key + "=" + value + "\n";
        mivra::test::WriteFileBytes(scenarioFile, text);
        // Every stand-in serves Layout's automation at one path, and the one
        // started last takes it over: this one is ready once the path holds
        // a socket other than the one there before it started.
        const fs::path endpoint = env.runtimeDir() / "rot" / pads_export::kLayoutProgId;
        const std::string before = SocketFileIdentity(endpoint);
        process_ = std::make_unique<kicadexport_test::StandinProcess>(
            std::vector<std::string>{executable_.string(), "--profile", "pads", "--scenario", scenarioFile.string()},
            (env.root() / "toolhost.out").string());
        ready_ = process_->Started() && WaitForNewSocketFile(endpoint, before, 20000) &&
                 kicadexport_test::StandinProcess::WaitForListeningSocket(endpoint, 20000);
    }

    bool Ready() const { return ready_; }
    pid_t ProcessId() const { return process_->ProcessId(); }
    // Its main window on the test desktop.
    uint32_t Frame() const { return static_cast<uint32_t>(ProcessId()) + 0x10000u; }
    const fs::path& Executable() const { return executable_; }
    const fs::path& Root() const { return root_; }
    void Stop() { process_->Stop(); }

private:
    // The identity of the file at path (inode and change time, as an inode
    // number can be given again); empty when there is none.
    static std::string SocketFileIdentity(const fs::path& path) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return "";
        return std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
               std::to_string(st.st_ctim.tv_nsec);
    }
    static bool WaitForNewSocketFile(const fs::path& path, const std::string& before, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string now = SocketFileIdentity(path);
            if (!now.empty() && now != before) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static inline int counter_ = 0;
    fs::path root_;
    fs::path executable_;
    std::unique_ptr<kicadexport_test::StandinProcess> process_;
    bool ready_ = false;
};

// Waits (polling) until the condition holds or the time is up.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Every test starts with no state directory override and no current run.
class PadsStateScope {
public:
    explicit PadsStateScope(const fs::path& stateDirectory) {
        pads_export::ResetProcessState();
        pads_export::SetStateDirectory(stateDirectory.string());
        fs::create_directories(stateDirectory);
    }
    ~PadsStateScope() { pads_export::ResetProcessState(); }
};

inline std::string ReadText(const fs::path& path) {
    return mivra::test::ReadFileBytes(path);
}

}  // namespace padsexport_test
