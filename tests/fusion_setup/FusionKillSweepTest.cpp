// The program killed at every step of an install, an update and a removal
// over three profiles: the next run finds the run lock abandoned, puts every
// profile back as it was and gives up as before (exit 7), the run after it
// ends in the state an uninterrupted run gives, byte for byte; neither leaves
// a staged add-in, a transaction record or a temporary file behind.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>

#include "tests/fusion_setup/FusionSetupFixture.h"
#include "tests/support/KillSweep.h"

namespace fusion_setup_test {
namespace {

using State = std::map<std::string, std::string>;

struct SweepUser : FusionUser {
    std::vector<fs::path> profiles = ThreeProfiles();
    std::string inventory = mivra::test::ReadFileBytes(local / "FusionOdbExport/Installation.ini");
    State initial = Now();

    // The profiles and the local folder without the backups of finished
    // runs and the log.
    State Now() const {
        return mivra::test::TreeState(
            {env.root() / "roam", env.root() / "local", env.root() / "second", env.root() / "third"}, env.root(),
            [](const std::string& relative) {
                return relative.find("InstallBackups") != std::string::npos ||
                       relative.find("FusionOdbExport/Logs") != std::string::npos;
            });
    }
    // No add-in anywhere, the inventory as an earlier run saved it.
    void Fresh() {
        for (const fs::path& profile : profiles) {
            fs::remove_all(AddInOf(profile));
            fs::remove_all(profile / "Torvane");
        }
        // The folders an install made above the add-ins.
        for (const auto& [path, what] : Now()) {
            if (!initial.count(path)) fs::remove_all(env.root() / path);
        }
        fs::remove_all(local / "FusionOdbExport");
        mivra::test::WriteFileInFolders(local / "FusionOdbExport/Installation.ini", inventory);
        WritePackage(kOldRelease);
    }
    // What a killed run may leave and its next run must clear.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> found = mivra::test::TemporariesBelow(env.root());
        if (fs::exists(local / "FusionOdbExport/Transaction.pending")) found.push_back("Transaction.pending");
        for (const fs::path& profile : profiles) {
            const fs::path backups = profile / "Torvane/FusionOdbExport/InstallBackups";
            if (!fs::exists(backups)) continue;
            for (const auto& backup : fs::directory_iterator(backups)) {
                if (fs::exists(backup.path() / "prepared")) found.push_back(backup.path() / "prepared");
            }
        }
        return found;
    }
};

struct Sweep {
    const char* name;
    const char* action;
    void (*prepare)(SweepUser&);
};

void Installed(SweepUser& user) {
    user.Fresh();
    ASSERT_EQ(user.Run({"/install"}).exitCode, 0);
}

const Sweep kSweeps[] = {{"install", "/install", [](SweepUser& user) { user.Fresh(); }},
                         {"update", "/update",
                          [](SweepUser& user) {
                              Installed(user);
                              user.WritePackage(kNewRelease, "2");
                          }},
                         {"removal", "/uninstall", Installed}};

TEST(FusionKillSweep, AKillAtEveryStepIsPutBackByTheNextRun) {
    for (const Sweep& sweep : kSweeps) {
        SweepUser user;
        sweep.prepare(user);
        const State before = user.Now();
        ASSERT_EQ(user.Run({sweep.action}).exitCode, 0) << sweep.name;
        const State after = user.Now();
        ASSERT_NE(before, after) << sweep.name;
        int step = 1;
        for (;; ++step) {
            sweep.prepare(user);
            ASSERT_EQ(user.Now(), before) << sweep.name;
            const mivra::test::CommandResult killed = user.Run({sweep.action}, true, mivra::test::KillStepPrefix(step));
            if (killed.exitCode != mivra::test::kKilledExitCode) {
                EXPECT_EQ(killed.exitCode, 0) << sweep.name << " step " << step << killed.output;
                EXPECT_EQ(user.Now(), after) << sweep.name;
                break;
            }
            const State left = user.Now();
            const mivra::test::CommandResult next = user.Run({sweep.action});
            EXPECT_EQ(next.exitCode, 7) << sweep.name << " step " << step << next.output;
            EXPECT_EQ(user.Now(), before) << sweep.name << " killed at step " << step << next.output;
            EXPECT_EQ(user.Leftovers(), std::vector<std::string>()) << sweep.name << " killed at step " << step;
            const mivra::test::CommandResult retry = user.Run({sweep.action});
            EXPECT_EQ(retry.exitCode, 0) << sweep.name << " step " << step << retry.output;
            EXPECT_EQ(user.Now(), after) << sweep.name << " killed at step " << step;
            EXPECT_EQ(user.Leftovers(), std::vector<std::string>()) << sweep.name << " killed at step " << step;
            std::cout << "Fusion " << sweep.name << ": killed at step " << step << ", left "
                      << (left == before  ? "old"
                          : left == after ? "new"
                                          : "between")
                      << ", next run: "
                      << (next.output.find("Interrupted transaction") != std::string::npos ? "rolled back"
                                                                                           : "nothing to roll back")
                      << ", exit 7, retry: new\n";
        }
        EXPECT_GT(step, 3) << sweep.name << ": the sweep reached the commit's renames";
    }
}

// The same commands killed at random moments of an undisturbed run's time,
// inside a write as well as between steps: the next run puts the profiles
// back (exit 7) when the kill left its lock, and then a run ends in the
// state an uninterrupted run gives, with nothing left behind.
TEST(FusionKillSweep, AKillAtARandomMomentIsPutBackByTheNextRuns) {
    std::mt19937 draw(116);
    for (const Sweep& sweep : kSweeps) {
        SweepUser user;
        sweep.prepare(user);
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(user.Run({sweep.action}).exitCode, 0) << sweep.name;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const State after = user.Now();
        std::uniform_real_distribution<double> moment(0.0, seconds);
        for (int kill = 0; kill < 20; ++kill) {
            sweep.prepare(user);
            const double at = moment(draw);
            mivra::test::RunKilledAfter(user.Command({sweep.action}), at);
            mivra::test::CommandResult next = user.Run({sweep.action});
            if (next.exitCode == 7) next = user.Run({sweep.action});
            EXPECT_EQ(next.exitCode, 0) << sweep.name << " killed at " << at << " s: " << next.output;
            EXPECT_EQ(user.Now(), after) << sweep.name << " killed at " << at << " s";
            EXPECT_EQ(user.Leftovers(), std::vector<std::string>()) << sweep.name << " killed at " << at << " s";
            std::cout << "Fusion " << sweep.name << ": killed at " << at
                      << " s, then: " << (user.Now() == after ? "new" : "other") << "\n";
        }
    }
}

}  // namespace
}  // namespace fusion_setup_test

namespace fusion_setup_test {
namespace {

// A transaction record that names a folder other than its profile's add-in
// moves nothing: the run refuses and keeps the record for a look.
TEST(FusionKillSweep, ARecordNamingAnotherFolderIsRefused) {
    SweepUser user;
    const fs::path mine = user.roam / "Documents";
    mivra::test::WriteFileInFolders(mine / "thesis.txt", "mine");
    const fs::path backup = user.roam / "Torvane/FusionOdbExport/InstallBackups/12-34";
    const std::string record = "Transaction=12-34\nMode=install\nProfile=0\t" + mine.string() + "\t" +
                               (backup / "before").string() + "\t" + (backup / "prepared").string() + "\t" +
                               user.roam.string() + "\n";
    mivra::test::WriteFileInFolders(user.local / "FusionOdbExport/Transaction.pending", record);
    const mivra::test::CommandResult run = user.Run({"/install"});
    EXPECT_EQ(run.exitCode, 6) << run.output;
    EXPECT_NE(run.output.find("Unrecognized transaction record"), std::string::npos) << run.output;
    EXPECT_EQ(mivra::test::ReadFileBytes(mine / "thesis.txt"), "mine");
    EXPECT_EQ(mivra::test::ReadFileBytes(user.local / "FusionOdbExport/Transaction.pending"), record);
    EXPECT_FALSE(fs::exists(AddInOf(user.roam)));
}

}  // namespace
}  // namespace fusion_setup_test
