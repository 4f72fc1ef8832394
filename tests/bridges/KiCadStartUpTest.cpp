// Mivra's start never waits on KiCad's detection: the start-up
// synchronisation asks kicad-cli of the native prefixes on a thread of its
// own, puts the KiCad bridge off while no answer has come, and the main
// window's timer sets it up once the answer is there.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/bridges/BridgeHub.h"
#include "app/bridges/KiCadInstallations.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace hub = torvane::bridge;

namespace kicad_start_up_test {

namespace fs = std::filesystem;

// Detection is the real one, running real scripts, while install and target are replaced by
// functions that note their call. An open gate is the only thing that lets the scripts answer, so
// the checks before it do not depend on timing.
TEST(KiCadStartUp, ADetectionWaitingOnKiCadCliPutsTheBridgeOffWithoutHoldingTheStart) {
    mivra::test::TestEnvironment env;
    const fs::path gate = env.root() / "gate";
    // Three prefixes whose kicad-cli answers only once the gate is open.
    std::string prefixes;
    for (const char* name : {"usr", "usr-local", "opt-kicad"}) {
        const fs::path prefix = env.root() / name;
        mivra::test::WriteFileInFolders(prefix / "bin/pcbnew", "");
        // The script looks for the gate every 0.05 s and then prints a version, as kicad-cli
        // would.
        mivra::test::WriteFileBytes(prefix / "bin/kicad-cli", "#!/bin/sh\nwhile [ ! -e '" + gate.string() +
                                                                  "' ]; do sleep 0.05; done\necho 10.0.1\n");
        // The script needs the execute permission to be started as a program.
        fs::permissions(prefix / "bin/kicad-cli", fs::perms::owner_all);
        // The prefixes are joined with colons, with none before the first.
        prefixes += (prefixes.empty() ? "" : ":") + prefix.string();
    }
    env.SetVariable("MIVRA_KICAD_PREFIXES", prefixes);
    env.SetVariable("MIVRA_PROGRAM_FILES_DIR", (env.root() / "programs").string());
    hub::ResetBridgeHubForTesting();
    std::vector<std::string> calls;
    // Every bridge first gets empty operations, so a synchronisation of all of them has only
    // KiCad's to carry out.
    for (int i = 0; i < hub::kBridgeCount; ++i) hub::SetBridgeOperations(i, {});
    hub::SetBridgeOperations(hub::KiCadBridge, {torvane::kicad::IsInstalled,
                                                [&calls] {
                                                    calls.push_back("install");
                                                    return true;
                                                },
                                                [&calls] {
                                                    calls.push_back("target");
                                                    return true;
                                                },
                                                {},
                                                {}});

    hub::SyncAllBridgesAtStartUp();
    EXPECT_TRUE(hub::BridgePutOff(hub::KiCadBridge)) << "the start waited for kicad-cli";
    EXPECT_TRUE(torvane::kicad::NativeDetectionPending());
    // Asking again while detection is still waiting sets nothing up, and the bridge stays put off.
    EXPECT_FALSE(hub::SyncPutOffBridges());
    EXPECT_TRUE(calls.empty());

    mivra::test::WriteFileBytes(gate, "");
    // Waits at most 400 times 25 ms, about 10 s, and stops as soon as the answer is in. The
    // assertion after it tells an answer from a wait that ran out.
    for (int i = 0; i < 400 && torvane::kicad::NativeDetectionPending(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_FALSE(torvane::kicad::NativeDetectionPending());
    EXPECT_TRUE(hub::SyncPutOffBridges());
    // The exact list checks the order, install before target, and that each ran once.
    EXPECT_EQ(calls, (std::vector<std::string>{"install", "target"}));
    EXPECT_EQ(hub::BridgeDetectState[hub::KiCadBridge], 1);
    EXPECT_EQ(hub::BridgeInstallState[hub::KiCadBridge], 1);
    EXPECT_FALSE(hub::BridgePutOff(hub::KiCadBridge));
    EXPECT_FALSE(hub::SyncPutOffBridges()) << "set up once";
    // The operations above refer to the local list of calls, so they must not be run once this
    // test has returned.
    hub::ResetBridgeHubForTesting();
}

}  // namespace kicad_start_up_test
