#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "app/bridges/KiCadApiServer.h"
#include "platform/ProcessInventory.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace kicad_api_server_test {

// A sleeping program that runs under the name of a KiCad program; ended
// when the object goes away.
class RunningProgram {
public:
    RunningProgram(const fs::path& folder, const std::string& name) {
        const fs::path program = folder / name;
        fs::create_directories(folder);
        fs::copy_file("/bin/sleep", program);
        const std::string path = program.string();
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) pid_ = 0;
        // Wait until the process shows its new image.
        for (int i = 0; i < 200 && pid_ != 0; ++i) {
            const auto info = mivra::platform::ReadProcess(static_cast<uint32_t>(pid_));
            if (info && info->ExecutableName() == name) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~RunningProgram() {
        if (pid_ == 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ != 0; }

private:
    pid_t pid_ = 0;
};

struct KiCadApiServerFixture : ::testing::Test {
    mivra::test::TestEnvironment env;
    torvane::kicad::InstalledKiCadVersion kicad10{"10.0", "/k", "/k/bin/pcbnew", "/p", true};
    fs::path common = env.root() / "config" / "kicad" / "10.0" / "kicad_common.json";
};

TEST_F(KiCadApiServerFixture, StatusWithoutRewrite) {
    std::string message;
    torvane::kicad::InstalledKiCadVersion kicad9{"9.0", "/k", "/k/bin/pcbnew", "/p", true};
    mivra::test::WriteFileInFolders(env.root() / "config" / "kicad" / "9.0" / "kicad_common.json", "{");
    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad9, message), torvane::kicad::ApiUnsupported);
    EXPECT_EQ(message, "Automatic KiCad API configuration is supported for KiCad 10 only.");

    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiNotConfigured);
    EXPECT_EQ(message, "KiCad must be started once before the KiCad API setting can be configured automatically.");
    EXPECT_FALSE(fs::exists(common));

    mivra::test::WriteFileInFolders(common, "{\"api\": {\"enable_server\": true}}");
    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiEnabled);
    EXPECT_EQ(message, "");

    mivra::test::WriteFileBytes(common, "{\"api\": {\"enable_server\": false},}");
    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiFailed);
    EXPECT_EQ(message, "The KiCad configuration file contains malformed JSON.");

    mivra::test::WriteFileBytes(common, "{\"api\": {\"enable_server\": false}}");
    EXPECT_EQ(torvane::kicad::QueryApiServerState(kicad10, message), torvane::kicad::ApiNeedsEnabling);
    EXPECT_EQ(message, "");
}

TEST_F(KiCadApiServerFixture, RunningKiCadProgramLeavesTheFileUntouched) {
    const std::string text = "{\"api\": {\"enable_server\": false}}";
    mivra::test::WriteFileInFolders(common, text);
    {
        RunningProgram pcbnew(env.root() / "bin", "pcbnew");
        ASSERT_TRUE(pcbnew.running());
        EXPECT_TRUE(torvane::kicad::IsKiCadRunning());
        std::string message;
        EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiRestartRequired);
        EXPECT_EQ(message, "Close and restart KiCad to enable the KiCad API automatically.");
        EXPECT_EQ(mivra::test::ReadFileBytes(common), text);
        EXPECT_EQ(std::distance(fs::directory_iterator(common.parent_path()), fs::directory_iterator()), 1);
    }
    if (torvane::kicad::IsKiCadRunning()) GTEST_SKIP() << "a KiCad program runs on this machine";
    std::string message;
    EXPECT_EQ(torvane::kicad::ConfigureApiServer(kicad10, message), torvane::kicad::ApiEnabled);
    EXPECT_EQ(message.rfind("KiCad API enabled. Configuration backup: " + common.string() + ".before-lon-vex-", 0), 0u)
        << message;
    EXPECT_EQ(mivra::test::ReadFileBytes(common), "{\"api\": {\"enable_server\": true}}");
}

TEST_F(KiCadApiServerFixture, CalculatorAloneCountsAsKiCadRunning) {
    RunningProgram calculator(env.root() / "bin", "PCB_Calculator");
    ASSERT_TRUE(calculator.running());
    EXPECT_TRUE(torvane::kicad::IsKiCadRunning());
}

}  // namespace kicad_api_server_test
