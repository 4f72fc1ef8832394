// Mivra's CADSTAR connection driving the set-up program as built: the status
// query, the install it starts when the status says so, the marker it reads
// afterwards, and the removal.

#include <signal.h>
#include <sys/wait.h>

#include "app/bridges/CadstarConnection.h"
#include "app/bridges/InstallerServices.h"
#include "app/bridges/SetupRuns.h"
#include "app/core/PathParts.h"
#include "tests/cadstar_setup/CadstarHostFixture.h"

namespace cadstar_setup_test {

class MivraConnectionTest : public CadstarHostFixture {
protected:
    MivraConnectionTest() {
        env_.SetVariable("MIVRA_CADSTAR_REPORT_LOG", (Root() / "report-window.log").string());
        // Mivra's program folder holds the set-up package as Lonvexes/CADSTAR.
        fs::create_directories(Root() / "program" / "Lonvexes");
        fs::create_directory_symlink(CADSTAR_SETUP_STAGE, Root() / "program" / "Lonvexes" / "CADSTAR");
        SetProgramFolderForTesting((Root() / "program").string());
        torvane::bridge::SetBridgeBalloonSink([this](int, int, const std::string& text) { balloons_.push_back(text); });
    }
    ~MivraConnectionTest() override {
        SetProgramFolderForTesting("");
        torvane::bridge::SetBridgeBalloonSink(nullptr);
    }

    std::size_t BackupCount() const {
        const fs::path folder = DataFolder() / "InstallBackups";
        if (!fs::exists(folder)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    std::vector<std::string> balloons_;
};

TEST_F(MivraConnectionTest, InstallIfNeededThenUninstall) {
    const CadstarHost host = ComHost();
    ASSERT_TRUE(torvane::cadstar::DetectHost());
    EXPECT_FALSE(torvane::cadstar::IsBridgeEnabled());

    ASSERT_TRUE(torvane::cadstar::InstallIfNeeded()) << (balloons_.empty() ? "" : balloons_.front());
    EXPECT_TRUE(torvane::cadstar::IsBridgeEnabled());
    EXPECT_EQ(cadstar::RegistryString(
                  cadstar::SnapshotKey(host.profile, false).at(u"Item2User")),
              (Installed() / "build/Release/CadstarOdbExport").string());
    EXPECT_EQ(BackupCount(), 1u);
    // Installed and current: the status query alone, no second install.
    ASSERT_TRUE(torvane::cadstar::InstallIfNeeded());
    EXPECT_EQ(BackupCount(), 1u);

    EXPECT_TRUE(torvane::cadstar::Uninstall());
    EXPECT_FALSE(torvane::cadstar::IsBridgeEnabled());
    EXPECT_EQ(ReadWhole(DataFolder() / "Installed.ini"), "[Bridge]\r\nEnabled=0\r\n");
    EXPECT_TRUE(balloons_.empty());

    // A refused registration: 20, which Mivra does not count as installed.
    SetUserTool(host.profile, 2, "O++ - Lonvex", "/opt/other/tool", "", "/opt/other");
    std::string error;
    EXPECT_EQ(torvane::cadstar::RunHostOperation(true, error), 20);
    EXPECT_FALSE(torvane::cadstar::InstallIfNeeded());
    EXPECT_FALSE(torvane::cadstar::IsBridgeEnabled());
}

// At Mivra's start the set-up opens no report window: a refusal ("Close
// CADSTAR ...") reaches the balloon with the set-up's own reason, its report
// the log, and its report file goes again.  Started from the menu, the same
// refusal still shows the window to the operator.
TEST_F(MivraConnectionTest, AtStartUpARefusalOpensNoWindowAndNamesItsReason) {
    ComHost();
    env_.SetVariable("TMPDIR", Root().string());
    const pid_t pid = StartRunningCadstar();
    const std::string refusal =
        "CADSTAR Lonvex: CADSTAR operation was not completed. No successful install/removal is reported. FAILED: "
        "Close CADSTAR and wait for its exporter; Mivra/Sarnel may remain open";
    {
        const torvane::bridge::StartUpSetupBound bound;
        EXPECT_FALSE(torvane::cadstar::InstallIfNeeded());
    }
    EXPECT_FALSE(fs::exists(Root() / "report-window.log")) << ReadWhole(Root() / "report-window.log");
    EXPECT_EQ(balloons_, std::vector<std::string>{refusal});
    for (const auto& entry : fs::directory_iterator(Root()))
        EXPECT_NE(entry.path().filename().string().rfind("mivra-cadstar-", 0), 0u) << entry.path();

    balloons_.clear();
    EXPECT_FALSE(torvane::cadstar::InstallIfNeeded());
    EXPECT_NE(ReadWhole(Root() / "report-window.log").find("FAILED: Close CADSTAR"), std::string::npos);
    EXPECT_EQ(balloons_.size(), 1u);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace cadstar_setup_test
