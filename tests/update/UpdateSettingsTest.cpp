// The update service's settings in the main settings file: read, empty by
// default, and never written back by the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/mainwindow/MainSettings.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Loads the main settings before this test has written the file, then from a file with both update
// keys, and last saves a changed copy over that file to show that its own address stays.
TEST(UpdateSettings, ReadEmptyByDefaultAndNeverWritten) {
    mivra::test::TestEnvironment env;
    const std::string path = (env.root() / "Mivra.INI").string();
    MainSettings defaults;
    defaults.processorCount = 4;
    MainSettings absent = defaults;
    LoadMainSettings(absent, path);
    EXPECT_EQ(absent.updateServiceUrl, "");
    EXPECT_EQ(absent.updatePublicKey, "");

    const std::string key(64, 'a');
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is loaded.
    std::ofstream(path) << "[SettingsVRKE]\r\nUpdateServiceURL=https://updates.example/check.php\r\nUpdatePublicKey="
                        << key << "\r\n";
    MainSettings read = defaults;
    LoadMainSettings(read, path);
    EXPECT_EQ(read.updateServiceUrl, "https://updates.example/check.php");
    EXPECT_EQ(read.updatePublicKey, key);

    read.updateServiceUrl = "https://elsewhere.example/";
    ASSERT_TRUE(SaveMainSettings(read, path));
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    // Both checks are needed: the first alone would pass if the new address were added beside the
    // old one.
    EXPECT_NE(text.str().find("UpdateServiceURL=https://updates.example/check.php"), std::string::npos);
    EXPECT_EQ(text.str().find("elsewhere"), std::string::npos);
}

}  // namespace
