/*
 * Checks how the machine's kinematic settings are read from an ini text, brought into range and
 * written back. Each test writes its text to an ini file in its own temporary environment, loads
 * it into a fresh structure and compares the fields. Saving is checked byte by byte against a
 * stored file, and a last round trip goes through the main settings, which hold the same
 * structure.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/mainwindow/MachineKinematics.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/SettingsFile.h"
#include "tests/mainwindow/MainIniFile.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using mivra::test::TestDataPath;
using mivra::test::TestEnvironment;

namespace {

using mivra::test::ReadFileBytes;

MachineKinematics Loaded(const TestEnvironment& env, const std::string& text) {
    MachineKinematics k;
    LoadMachineKinematics(k, SettingsFile(WriteIni(env, text)));
    return k;
}

TEST(MachineKinematics, ClampsOnLoad) {
    struct Case {
        const char* file;
        int homeXy, homeZ, homeFz;
        double maxPwm;
    };
    // The limits depend on each other. Home XY is held to 300 to 3000, and home Z may not exceed
    // it: with XY raised from 100 to 300, the usual Z of 2000 drops to 300. A StartSPS of 1005
    // caps both. A maxPWM of 0 counts as 1.0, which stands here because minPWM 0.5 is below it.
    const Case cases[] = {
        {"", 3000, 2000, 20000, 25},
        {"[HomeVRKE]\nhome_xy[sps]=100\n", 300, 300, 20000, 25},
        {"[HomeVRKE]\nhome_xy[sps]=5000\n", 3000, 2000, 20000, 25},
        {"[HomeVRKE]\nhome_xy[sps]=1000\nhome_z[sps]=2500\n", 1000, 1000, 20000, 25},
        {"[HomeVRKE]\nhome_fz[sps]=90000\n", 3000, 2000, 40000, 25},
        {"[HomeVRKE]\nhome_fz[sps]=10\n", 3000, 2000, 300, 25},
        {"[KinematicsVRKE]\nStartSPS=1005\n", 1005, 1005, 20000, 25},
        {"[TolvikVRKE]\nmaxPWM=0\nminPWM=0.5\n", 3000, 2000, 20000, 1.0},
    };
    for (const Case& c : cases) {
        TestEnvironment env;
        MachineKinematics k = Loaded(env, c.file);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(k.homeXySps, c.homeXy);
        EXPECT_EQ(k.homeZSps, c.homeZ);
        EXPECT_EQ(k.homeFzSps, c.homeFz);
        EXPECT_DOUBLE_EQ(k.maxPwm, c.maxPwm);
    }
}

TEST(MachineKinematics, AccScaleIsAlwaysTenAndRateLimitsAreRead) {
    TestEnvironment env;
    MachineKinematics k =
        Loaded(env, "[KinematicsVRKE]\nAccScale=3\n[TolvikVRKE]\nmax_feed_rate=120\nmax_plunge_rate=60\nSpindleCW=0\n");
    // The 3 in the file has no effect.
    EXPECT_EQ(k.accScale, 10);
    EXPECT_DOUBLE_EQ(k.maxFeedRate, 120);
    EXPECT_DOUBLE_EQ(k.maxPlungeRate, 60);
    EXPECT_FALSE(k.spindleCw);
}

TEST(MachineKinematics, PwmPairWithoutRangeKeepsTheHeldPair) {
    const char* const files[] = {
        "[TolvikVRKE]\nmaxPWM=10\nminPWM=10\n", "[TolvikVRKE]\nmaxPWM=5\nminPWM=12\n",
        "[TolvikVRKE]\nmaxPWM=0\nminPWM=3\n",  // maxPWM 0 is 1.0, below minPWM
    };
    for (const char* file : files) {
        TestEnvironment env;
        MachineKinematics k;
        // Values that none of the files contain, so a kept pair can't be mistaken for a loaded
        // one.
        k.maxPwm = 40;
        k.minPwm = 4;
        LoadMachineKinematics(k, SettingsFile(WriteIni(env, file)));
        SCOPED_TRACE(file);
        EXPECT_DOUBLE_EQ(k.maxPwm, 40);
        EXPECT_DOUBLE_EQ(k.minPwm, 4);
    }
}

// The keys in their saved order, numbers with a dot whatever the locale.
TEST(MachineKinematics, SaveWritesTheKeysInOrderUnderACommaLocale) {
    TestEnvironment env;
    std::string path = WriteIni(env, "");
    MachineKinematics k;
    // Fractions, so that a decimal comma would show in the saved bytes.
    k.homeXIn = 1.25;
    k.maxRpm = 45000.5;
    k.spindleCw = false;
    // Copied into a string because a later setlocale call may overwrite the returned text.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    SaveMachineKinematics(k, SettingsFile(path));
    // Restored before the comparison, as the locale is shared by the whole process.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(TestDataPath("mainwindow/KinematicsSaved.INI").string()));
}

TEST(MachineKinematics, LoadAndSaveWithTheMainSettings) {
    TestEnvironment env;
    std::string path = WriteIni(env, "[HomeVRKE]\nhome_xy[sps]=100\n[TolvikVRKE]\nJogRateSPS=12345\n");
    MainSettings s;
    LoadMainSettings(s, path);
    EXPECT_EQ(s.kinematics.homeXySps, 300);
    EXPECT_EQ(s.kinematics.jogRateSps, 12345);
    // Changed after loading, so the new value can reach the second load only through the saved
    // file.
    s.kinematics.com = 4;
    ASSERT_TRUE(SaveMainSettings(s, path));
    MainSettings back;
    LoadMainSettings(back, path);
    EXPECT_EQ(back.kinematics, s.kinematics);
}

}  // namespace
