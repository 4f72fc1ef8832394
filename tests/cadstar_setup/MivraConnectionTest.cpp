// Mivra's CADSTAR connection driving the set-up program as built: the status
// query, the install it starts when the status says so, the marker it reads
// afterwards, and the removal.

#include "app/bridges/CadstarConnection.h"
#include "app/bridges/InstallerServices.h"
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

}  // namespace cadstar_setup_test
