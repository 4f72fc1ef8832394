// The program killed at every step of an install, an update and a removal:
// the start-up files never load a runtime file that is not there, and one
// more run of the same command ends in the state an uninterrupted run gives,
// byte for byte, with no temporary file left anywhere.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <regex>

#include "tests/orcad_setup/OrcadSetupFixture.h"
#include "tests/support/KillSweep.h"

namespace orcad_setup_test {
namespace {

using State = std::map<std::string, std::string>;

// The user's files outside the backups, with the install record's time
// stamp masked (every run takes its own).
State UserState(const OrcadUser& user) {
    State state = mivra::test::TreeState({user.home, user.local}, user.env.root(), [](const std::string& relative) {
        return relative.find("OrcadOdbExport/Backups") != std::string::npos;
    });
    for (auto& [path, bytes] : state) {
        if (path.find("install-state.ini") != std::string::npos)
            bytes = std::regex_replace(bytes, std::regex("Installed=[0-9-]+"), "Installed=<time>");
    }
    return state;
}

// A start-up file that names the bridge while a runtime file it loads is
// missing.
bool LoadsAMissingBridge(const OrcadUser& user) {
    const bool named = Bytes(user.skill).find("BEGIN OrCAD Lonvex") != std::string::npos ||
                       Bytes(user.tcl).find("BEGIN OrCAD Lonvex") != std::string::npos;
    if (!named) return false;
    for (const char* file : {"Skill/orcad_lon_vex.il", "Tcl/orcad_odbpp_menu.tcl", "Bin/OrcadExportHelper"}) {
        if (!fs::is_regular_file(user.data / file)) return true;
    }
    return false;
}

struct Sweep {
    const char* name;
    std::vector<std::string> command;
    // Brings the user to the state before the command.
    void (*prepare)(OrcadUser&);
};

void WriteUserStartupFiles(OrcadUser& user) {
    fs::remove_all(user.local);
    fs::remove_all(user.home);
    mivra::test::WriteFileInFolders(user.skill, "; my own start-up\r\n(load \"mine.il\")\r\n");
    mivra::test::WriteFileInFolders(user.tcl, "puts \"my menu\"\n");
    user.WritePackage(kOldRelease);
}

void Installed(OrcadUser& user) {
    WriteUserStartupFiles(user);
    ASSERT_EQ(user.Run({"/install"}).exitCode, 0);
}

void InstalledWithANewerPackage(OrcadUser& user) {
    Installed(user);
    user.WritePackage(kNewRelease, "2");
}

const Sweep kSweeps[] = {{"install", {"/install"}, WriteUserStartupFiles},
                         {"update", {"/update"}, InstalledWithANewerPackage},
                         {"removal", {"/uninstall"}, Installed}};

TEST(OrcadKillSweep, AKillAtEveryStepIsFinishedByTheNextRun) {
    for (const Sweep& sweep : kSweeps) {
        OrcadUser user;
        sweep.prepare(user);
        const State before = UserState(user);
        ASSERT_EQ(user.Run(sweep.command).exitCode, 0) << sweep.name;
        const State after = UserState(user);
        ASSERT_NE(before, after) << sweep.name;
        int step = 1;
        for (;; ++step) {
            sweep.prepare(user);
            ASSERT_EQ(UserState(user), before) << sweep.name;
            const mivra::test::CommandResult killed = user.Run(sweep.command, true, mivra::test::KillStepPrefix(step));
            if (killed.exitCode != mivra::test::kKilledExitCode) {
                EXPECT_EQ(killed.exitCode, 0) << sweep.name << " step " << step << killed.output;
                EXPECT_EQ(UserState(user), after) << sweep.name;
                break;
            }
            const State left = UserState(user);
            const char* reached = left == before ? "old" : left == after ? "new" : "between";
            EXPECT_FALSE(LoadsAMissingBridge(user)) << sweep.name << " killed at step " << step;
            const mivra::test::CommandResult again = user.Run(sweep.command);
            EXPECT_EQ(again.exitCode, 0) << sweep.name << " step " << step << again.output;
            EXPECT_EQ(UserState(user), after) << sweep.name << " killed at step " << step;
            EXPECT_EQ(mivra::test::TemporariesBelow(user.env.root()), std::vector<std::string>())
                << sweep.name << " killed at step " << step;
            std::cout << "OrCAD " << sweep.name << ": killed at step " << step << ", left " << reached
                      << ", next run: " << (UserState(user) == after ? "new" : "other") << "\n";
        }
        EXPECT_GT(step, 3) << sweep.name << ": the sweep reached the commit's steps";
    }
}

// The same commands killed at random moments of an undisturbed run's time,
// inside a write as well as between steps: one more run gives the state an
// undisturbed run gives, with no temporary file and no empty folder left.
TEST(OrcadKillSweep, AKillAtARandomMomentIsFinishedByTheNextRun) {
    std::mt19937 draw(116);
    for (const Sweep& sweep : kSweeps) {
        OrcadUser user;
        sweep.prepare(user);
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(user.Run(sweep.command).exitCode, 0) << sweep.name;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const State after = UserState(user);
        std::uniform_real_distribution<double> moment(0.0, seconds);
        for (int kill = 0; kill < 25; ++kill) {
            sweep.prepare(user);
            const double at = moment(draw);
            mivra::test::RunKilledAfter(user.Command(sweep.command), at);
            EXPECT_FALSE(LoadsAMissingBridge(user)) << sweep.name << " killed at " << at << " s";
            const mivra::test::CommandResult again = user.Run(sweep.command);
            EXPECT_EQ(again.exitCode, 0) << sweep.name << " killed at " << at << " s: " << again.output;
            EXPECT_EQ(UserState(user), after) << sweep.name << " killed at " << at << " s";
            EXPECT_EQ(mivra::test::TemporariesBelow(user.env.root()), std::vector<std::string>())
                << sweep.name << " killed at " << at << " s";
            std::cout << "OrCAD " << sweep.name << ": killed at " << at
                      << " s, next run: " << (UserState(user) == after ? "new" : "other") << "\n";
        }
    }
}

}  // namespace
}  // namespace orcad_setup_test
