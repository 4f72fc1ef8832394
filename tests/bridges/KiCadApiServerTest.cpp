/*
 * Checks how the API server setting of a KiCad release is read and switched on in its
 * kicad_common.json: the status returned, the message, and the bytes left on disk. The fixture
 * names a settings file below the test's own root, and each test that needs it writes it before
 * the call. Where a running KiCad matters, a RunningProgram object provides the process, and the
 * edit goes ahead only while none is found.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/bridges/KiCadApiServer.h"
#include "tests/bridges/RunningProgram.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace kicad_api_server_test {

struct KiCadApiServerFixture : ::testing::Test {
    mivra::test::TestEnvironment env;
    torvane::kicad::InstalledKiCadVersion kicad10{"10.0", "/k", "/k/bin/pcbnew", "/p", true};
    // Uses env.root(), so env has to stay declared above it: members are initialised in the order
    // of their declaration.
    fs::path common = env.root() / "config" / "kicad" / "10.0" / "kicad_common.json";
};

TEST_F(KiCadApiServerFixture, StatusWithoutRewrite) {
    std::string message;
    torvane::kicad::InstalledKiCadVersion kicad9{"9.0", "/k", "/k/bin/pcbnew", "/p", true};
    // The content is malformed on purpose: the answer is still ApiUnsupported, so the release is
    // judged before the file.
    mivra::test::WriteFileInFolders(env.root() / "config" / "kicad" / "9.0" / "kicad_common.json", "{");
    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad9, message), torvane::kicad::ApiUnsupported);
    EXPECT_EQ(message, "Automatic KiCad API configuration is supported for KiCad 10 only.");

    // No settings file exists for 10.0 yet, and the call must not create one.
    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiNotConfigured);
    EXPECT_EQ(message, "KiCad must be started once before the KiCad API setting can be configured automatically.");
    EXPECT_FALSE(fs::exists(common));

    mivra::test::WriteFileInFolders(common, "{\"api\": {\"enable_server\": true}}");
    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiEnabled);
    // The same string still held the previous message, so the call has to clear it.
    EXPECT_EQ(message, "");

    mivra::test::WriteFileBytes(common, "{\"api\": {\"enable_server\": false},}");
    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiFailed);
    EXPECT_EQ(message, "The KiCad configuration file contains malformed JSON.");

    mivra::test::WriteFileBytes(common, "{\"api\": {\"enable_server\": false}}");
    // The query only reports the state; ConfigureApiServer would edit this same file.
    EXPECT_EQ(torvane::kicad::QueryApiServerState(kicad10, message), torvane::kicad::ApiNeedsEnabling);
    EXPECT_EQ(message, "");
}

TEST_F(KiCadApiServerFixture, RunningKiCadProgramLeavesTheFileUntouched) {
    const std::string text = "{\"api\": {\"enable_server\": false}}";
    mivra::test::WriteFileInFolders(common, text);
    {
        // Lives until the inner block closes, so the second half of the test runs after its
        // destructor.
        bridge_test::RunningProgram pcbnew(env.root() / "bin" / "pcbnew");
        ASSERT_TRUE(pcbnew.running());
        EXPECT_TRUE(torvane::kicad::IsKiCadRunning());
        std::string message;
        EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiRestartRequired);
        EXPECT_EQ(message, "Close and restart KiCad to enable the KiCad API automatically.");
        EXPECT_EQ(mivra::test::ReadFileBytes(common), text);
        // One entry is the settings file alone: neither a backup nor a temporary file was made.
        EXPECT_EQ(std::distance(fs::directory_iterator(common.parent_path()), fs::directory_iterator()), 1);
    }
    // Another KiCad process would make the next call answer ApiRestartRequired again.
    if (torvane::kicad::IsKiCadRunning()) GTEST_SKIP() << "a KiCad program runs on this machine";
    std::string message;
    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiEnabled);
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test; the rest of the backup name varies.
    EXPECT_EQ(message.rfind("KiCad API enabled. Configuration backup: " + common.string() + ".before-lon-vex-", 0), 0u)
        << message;
    EXPECT_EQ(mivra::test::ReadFileBytes(common), "{\"api\": {\"enable_server\": true}}");
}

TEST_F(KiCadApiServerFixture, CalculatorAloneCountsAsKiCadRunning) {
    // The mixed case of the name must not keep the program from being recognised.
    bridge_test::RunningProgram calculator(env.root() / "bin" / "PCB_Calculator");
    ASSERT_TRUE(calculator.running());
    EXPECT_TRUE(torvane::kicad::IsKiCadRunning());
}

// Tests run side by side: a KiCad program of another test's folder tree does
// not count, so it cannot hold up this test's edit.
TEST_F(KiCadApiServerFixture, KiCadProgramOutsideTheTestScopeDoesNotCount) {
    bridge_test::RunningProgram pcbnew(env.root() / "other" / "bin" / "pcbnew");
    ASSERT_TRUE(pcbnew.running());
    // Shows that the program counts at first, so the later false can come only from the changed
    // scope.
    ASSERT_TRUE(torvane::kicad::IsKiCadRunning());
    env.SetVariable("MIVRA_TEST_PROCESS_SCOPE", (env.root() / "mine").string());
    EXPECT_FALSE(torvane::kicad::IsKiCadRunning());
    const std::string text = "{\"api\": {\"enable_server\": false}}";
    mivra::test::WriteFileInFolders(common, text);
    std::string message;
    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiEnabled) << message;
}

}  // namespace kicad_api_server_test
