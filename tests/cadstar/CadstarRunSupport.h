#pragma once
// The CADSTAR exporter installed for a test: CadstarOdbExport and
// CadstarExportHandoff in a program folder, the CADSTAR stand-in (desedit.exe,
// gw2odb.exe, resource.dll) in another, a PCB, a macro folder, the design
// rules the stand-in writes, a small ODB++ job it exports, and the hand-off's
// target: a recorder of its command line.  Everything lives in the test's
// own folder tree, so that process searches see only this test's programs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exporters/cadstar/NativeProcess.h"
#include "platform/ProcessInventory.h"
#include "tests/cadstar/CadstarTestSupport.h"
#include "tests/cadstar/PeFixture.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/TestEnvironment.h"

namespace cadstar_run_support {

namespace fs = std::filesystem;

// Waits until the condition holds, checking every 10 ms; false after the
// limit, which is only a guard against a hang, far above any expected time.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A small ODB++ job: one step, a signal and a component layer.
inline void WriteSmallJob(const fs::path& job) {
    auto write = [&job](const std::string& relative, const std::string& text) {
        fs::create_directories((job / relative).parent_path());
        std::ofstream(job / relative, std::ios::binary) << text;
    };
    write("matrix/matrix",
          "STEP {\n   COL=1\n   NAME=PCB\n}\n\nLAYER {\n   ROW=1\n   CONTEXT=BOARD\n   TYPE=SIGNAL\n   NAME=TOP\n"
          "   POLARITY=POSITIVE\n}\n\nLAYER {\n   ROW=2\n   CONTEXT=BOARD\n   TYPE=COMPONENT\n   NAME=COMP_+_TOP\n"
          "   POLARITY=POSITIVE\n}\n");
    write("steps/pcb/stephdr", "UNITS=MM\nX_DATUM=0\nY_DATUM=0\n");
    write("steps/pcb/profile", "UNITS=MM\n#\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 10\nOS 0 10\nOE\nSE\n");
    write("steps/pcb/eda/data", "HDR Mivra test\nUNITS=MM\n");
    std::string features = "UNITS=MM\n#\n$0 r200\n#\n";
    for (int i = 0; i < 400; ++i)
        features += "L 0 " + std::to_string(i % 10) + " 10 " + std::to_string(i % 10) + " 0 P 0\n";
    write("steps/pcb/layers/top/features", features);
    write("steps/pcb/layers/comp_+_top/features", "UNITS=MM\n#\n");
    write("steps/pcb/layers/comp_+_top/components", "UNITS=MM\n#\n");
}

class CadstarRunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path built = fs::path(MIVRA_BINARY_DIR);
        programs_ = env_.root() / "Programs";
        bin_ = env_.root() / "Bin";
        fs::create_directories(programs_);
        fs::create_directories(bin_);
        for (const char* name : {"desedit.exe", "gw2odb.exe"})
            fs::copy_file(built / "tests/standins/fakecadstar" / name, programs_ / name);
        fs::copy_file(MIVRA_CADSTAR_EXPORT_PROGRAM, bin_ / "CadstarOdbExport");
        fs::copy_file(MIVRA_HANDOFF_CADSTAR_PROGRAM, bin_ / "CadstarExportHandoff");
        fs::copy_file(MIVRA_ARGV_RECORDER, bin_ / "Mivra");
        using namespace pe_fixture;
        std::ofstream(programs_ / "resource.dll", std::ios::binary)
            << BuildResourceLibrary({{5, 200, {}, 0x409, BuildDialog(ExportDialog(false, true)), {}, false}});
        macros_ = env_.root() / "Macros";
        pcb_ = env_.root() / "Designs" / "Board.pcb";
        fs::create_directories(macros_);
        fs::create_directories(pcb_.parent_path());
        std::ofstream(pcb_) << "CADSTAR PCB";
        // The rules name the PCB; the stand-in puts its path for "@PCB@".
        std::string rules = cadstar_test_support::ReadWhole(mivra::test::TestDataPath("cadstar/drc/minimal.drc"));
        const std::string named = "/home/user/designs/board.pcb";
        rules.replace(rules.find(named), named.size(), "@PCB@");
        drc_ = env_.root() / "rules.drc";
        std::ofstream(drc_, std::ios::binary) << rules;
        job_ = env_.root() / "Exported" / "job.odb";
        WriteSmallJob(job_);
        data_ = env_.dataHome() / "Torvane" / "CadstarOdbExport";
        fs::create_directories(data_);
        // The hand-off finds no running Mivra and starts the recorder in its place.
        std::ofstream(data_ / "BridgeTarget.ini")
            << "[AfterExport]\r\nEnabled=1\r\nProgramName=Mivra\r\nExecutablePath=" << (bin_ / "Mivra").string()
            << "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=Torvane.ODBpp.4000000\r\n";
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
        env_.SetVariable("MIVRA_ARGV_RECORD", (env_.root() / "argv.record").string());
        // The recorder answers the hand-off as Mivra does after its import.
        env_.SetVariable("MIVRA_ARGV_RECORD_ANSWER", "received|imported: 3 items, 3 layers");
        env_.SetVariable("QT_QPA_PLATFORM", "offscreen");
        env_.SetVariable("DISPLAY", "");
    }

    void TearDown() override {
        StopEditor();
        // Whatever this test's programs left running (a supervisor after a
        // time-out, the clipboard keeper of the hand-off).
        for (const char* name : {"CadstarOdbExport", "CadstarExportHandoff", "Mivra"}) {
            mivra::platform::EndProcessesRunning((bin_ / name).string(), 2000);
        }
        mivra::platform::EndProcessesRunning((programs_ / "gw2odb.exe").string(), 2000);
    }

    // Starts the stand-in with the scenario lines and waits until it listens.
    void StartEditor(const std::vector<std::string>& scenario) {
        std::ofstream file(env_.root() / "scenario.txt");
        file << "drc=" << drc_.string() << "\njob=" << job_.string() << "\n";
        for (const std::string& line : scenario) file << line << "\n";
        file.close();
        record_ = env_.root() / ("Record" + std::to_string(++editorRuns_));
        fs::create_directories(record_);
        editor_ = cadstar::LaunchSuspendedChild(
            (programs_ / "desedit.exe").string(),
            {"--class-id", "{8BE487B1-319F-11D0-B92F-0020AFC12AB5}", "--pcb", pcb_.string(), "--macros",
             macros_.string(), "--record", record_.string(), "--resource", (programs_ / "resource.dll").string(),
             "--scenario", (env_.root() / "scenario.txt").string(), "--lifetime-ms", "600000"},
            false);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(record_ / "ready") || cadstar::WaitForChild(editor_); }));
        ASSERT_TRUE(fs::exists(record_ / "ready")) << "the CADSTAR stand-in did not start";
    }

    void StopEditor() {
        if (editor_.Process < 0) return;
        kill(static_cast<pid_t>(editor_.ProcessId), SIGKILL);
        WaitUntil([&] { return cadstar::WaitForChild(editor_); });
        cadstar::CloseNativeChild(editor_);
    }

    // Runs CadstarOdbExport with the arguments to its end; its exit code.
    int RunExporter(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{(bin_ / "CadstarOdbExport").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return handoff_run::Run(argv, 180000);
    }

    // The one run folder (empty when there is none or several).
    fs::path RunFolder() const {
        std::vector<fs::path> runs = RunFolders();
        return runs.size() == 1 ? runs.front() : fs::path();
    }

    std::vector<fs::path> RunFolders() const {
        std::vector<fs::path> runs;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(data_ / "Runs", error))
            runs.push_back(entry.path());
        return runs;
    }

    // What a failed run left: its files and its observation, for the failure
    // message.
    static std::string Evidence(const fs::path& run) {
        std::string text = "run folder:";
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(run, error))
            text += " " + entry.path().filename().string();
        return text + "\nobservation:\n" + cadstar_test_support::ReadWhole(run / "observation.txt") +
               "error: " + cadstar_test_support::ReadWhole(run / "error.txt");
    }

    std::string Boxes() const { return cadstar_test_support::ReadWhole(env_.root() / "boxes.log"); }

    bool GuardsPresent() const {
        return fs::exists(data_ / "pending-operation.native.ini") && fs::exists(data_ / "pending-operation.json");
    }

    bool NoGuards() const {
        return !fs::exists(data_ / "pending-operation.native.ini") && !fs::exists(data_ / "pending-operation.json");
    }

    mivra::test::TestEnvironment env_;
    fs::path programs_, bin_, macros_, pcb_, drc_, job_, data_, record_;
    cadstar::NativeChild editor_;
    int editorRuns_ = 0;
};

}  // namespace cadstar_run_support
