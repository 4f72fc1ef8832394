// KiCad's install, update and removal killed at every call that changes the
// disk (the kill shim numbers them: files and folders made, written,
// linked, renamed and removed, their modes and times set) in the plug-in
// folder, KiCad's settings, the bridge's own settings and Mivra's folder,
// then run once more at once and, from the same killed state, once more
// 2 s later: each ends in the tree an undisturbed run leaves, byte for byte
// (the plug-in's files with their package times), with no temporary file.
// The kills are shared out among workers, each with a tree of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bridgecommon/BfmManifest.h"
#include "platform/FileTime.h"
#include "tests/bridges/InstallerFixtures.h"
#include "tests/bridges/KillSweep.h"
#include "tests/support/FileContents.h"
#include "tests/support/KillSweep.h"
#include "tests/support/TestEnvironment.h"

namespace kicad_kill_sweep_test {

namespace fs = std::filesystem;

constexpr unsigned kMaxWorkers = 4;

// One tree with KiCad 10 installed (its API server off), Mivra's folder
// with the KiCad package, and the folders the bridge writes.
class Tree {
public:
    explicit Tree(fs::path root) : root_(std::move(root)) {
        mivra::test::WriteFileInFolders(root_ / "programs/KiCad/10.0/bin/pcbnew", "");
        mivra::test::WriteFileInFolders(Common(), "{\n  \"api\": {\n    \"enable_server\": false\n  }\n}\n");
        mivra::test::WriteFileInFolders(Mivra(), "the Mivra the bridge hands its exports to");
    }

    fs::path Common() const { return root_ / "config/kicad/10.0/kicad_common.json"; }
    fs::path Mivra() const { return root_ / "Mivra install/Mivra"; }
    fs::path Plugin() const { return root_ / "data/kicad/10.0/plugins/org.torvane.kicad-lon-vex"; }
    std::vector<fs::path> Roots() const { return {root_ / "data", root_ / "config", Mivra().parent_path()}; }

    // The package beside Mivra: its five files, made `version` at `time`.
    bool WritePackage(const std::string& version, int64_t time) const {
        const fs::path package = Mivra().parent_path() / "Lonvexes" / "KiCad";
        for (const char* name : {"KiCadOdbExport", "plugin.json", "icon.png", "icon-150.png", "icon-200.png"}) {
            mivra::test::WriteFileInFolders(package / name, std::string(name) + " of package " + version);
            fs::last_write_time(package / name, fs::file_time_type::clock::from_sys(
                                                    std::chrono::system_clock::time_point(std::chrono::seconds(time))));
        }
        std::string message;
        return bridge_files::WriteManifest(package.string(), message);
    }

    // One run of the cli for this tree, with the kill shim's variables.
    installer_fixtures::CommandRun Cli(const std::string& verb, const std::string& shim = "") const {
        const std::string root = "'" + root_.string() + "'";
        return installer_fixtures::RunCommand(
            "XDG_DATA_HOME=" + root + "/data XDG_CONFIG_HOME=" + root + "/config MIVRA_PROGRAM_FILES_DIR=" + root +
            "/programs MIVRA_KICAD_PREFIXES=" + root + "/none MIVRA_TEST_PROCESS_SCOPE=" + root +
            " ASAN_OPTIONS=detect_leaks=0 KILLSHIM_ROOT=" + root + " " + shim + " LD_PRELOAD='" + KILLSHIM_PATH +
            "' '" + BRIDGE_INSTALLER_CLI_PATH + "' --target='" + Mivra().string() + "' kicad " + verb + " 2>&1");
    }

    // What the folders hold, by path below the tree: every entry with its
    // bytes, the plug-in's files with their times too; a backup's dated name
    // stands for its kind.
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> contents;
        static const std::regex dated("\\.before-lon-vex-[0-9]{8}-[0-9]{6}(-[0-9]+)?$");
        for (const fs::path& top : Roots()) {
            if (!fs::exists(top)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(top)) {
                std::string path = std::regex_replace(entry.path().lexically_relative(root_).string(), dated,
                                                      ".before-lon-vex-<time>");
                // Two backups are two entries, whatever their times.
                while (contents.count(path)) path += " (another)";
                std::string value = entry.is_directory() ? "<folder>" : mivra::test::ReadFileBytes(entry.path());
                if (entry.is_regular_file() && entry.path().parent_path() == Plugin()) {
                    uint64_t time = 0;
                    mivra::platform::ReadLastWriteTime(entry.path().string(), time);
                    value += " @" + std::to_string(time);
                }
                contents[path] = value;
            }
        }
        return contents;
    }

    std::vector<std::string> Temporaries() const {
        std::vector<std::string> found;
        for (const fs::path& top : Roots())
            for (const std::string& path : mivra::test::TemporariesBelow(top)) found.push_back(path);
        return found;
    }

private:
    fs::path root_;
};

// The differences of `now` from `expected`.
std::string Differences(const std::map<std::string, std::string>& now,
                        const std::map<std::string, std::string>& expected) {
    std::string text;
    for (const auto& [path, value] : now)
        if (!expected.count(path) || expected.at(path) != value) text += " +" + path;
    for (const auto& [path, value] : expected)
        if (!now.count(path)) text += " -" + path;
    return text;
}

// Brings a fresh tree to the state the sweep starts from.
using Preparation = bool (*)(const Tree& tree);

// Each kill of the verb at step k (one of `steps`), then a run at once and,
// from the same killed state, one 2 s later, in the worker's own tree; the
// failures found.
std::vector<std::string> SweepPart(const Tree& tree, const std::string& verb, size_t first, size_t stride,
                                   const std::vector<std::string>& steps) {
    std::vector<std::string> failures;
    const kill_sweep::Snapshot start = kill_sweep::Take(tree.Roots());
    installer_fixtures::CommandRun run = tree.Cli(verb);
    if (run.code != 0) return {"undisturbed " + verb + " failed: " + run.output};
    const std::map<std::string, std::string> finished = tree.Contents();
    for (size_t k = first; k <= steps.size(); k += stride) {
        const std::string at = verb + " killed at " + steps[k - 1] + ": ";
        kill_sweep::Restore(start);
        run = tree.Cli(verb, "KILLSHIM_KILL_AT=" + std::to_string(k));
        if (run.code != mivra::test::kKilledExitCode) {
            failures.push_back(at + "not killed (exit " + std::to_string(run.code) + ") " + run.output);
            continue;
        }
        const kill_sweep::Snapshot killed = kill_sweep::Take(tree.Roots());
        for (const char* later : {"0", "2"}) {
            kill_sweep::Restore(killed);
            run = tree.Cli(verb, std::string("KILLSHIM_CLOCK_OFFSET_S=") + later);
            const std::string when = at + "the next run " + later + " s later ";
            if (run.code != 0) failures.push_back(when + "failed: " + run.output);
            const std::map<std::string, std::string> now = tree.Contents();
            if (now != finished) failures.push_back(when + "left" + Differences(now, finished));
            for (const std::string& temporary : tree.Temporaries()) failures.push_back(when + "left " + temporary);
        }
    }
    kill_sweep::Restore(start);
    return failures;
}

class KiCadKillSweep : public ::testing::Test {
protected:
    // Sweeps the verb over every step of an undisturbed run, the kills shared
    // out among workers; after the sweep, each worker's tree as `prepare`
    // left it.
    void Sweep(const std::string& verb, Preparation prepare) {
        const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
        std::vector<Tree> trees;
        for (unsigned w = 0; w < workers; ++w) {
            trees.emplace_back(env_.root() / ("worker " + std::to_string(w)));
            ASSERT_TRUE(prepare(trees.back()));
        }
        // The steps, numbered on a run from the first tree's start.
        const kill_sweep::Snapshot start = kill_sweep::Take(trees[0].Roots());
        const fs::path log = env_.root() / "steps.log";
        const installer_fixtures::CommandRun counted = trees[0].Cli(verb, "KILLSHIM_LOG='" + log.string() + "'");
        ASSERT_EQ(counted.code, 0) << counted.output;
        kill_sweep::Restore(start);
        const std::vector<std::string> steps = kill_sweep::Steps(log);
        ASSERT_FALSE(steps.empty()) << "the shim counted no step";
        std::vector<std::vector<std::string>> failures(workers);
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back([&, w] { failures[w] = SweepPart(trees[w], verb, w + 1, workers, steps); });
        for (std::thread& thread : threads) thread.join();
        size_t shown = 0;
        for (const std::vector<std::string>& part : failures)
            for (const std::string& failure : part)
                if (shown++ < 20) ADD_FAILURE() << failure;
        std::printf("%s: %zu steps, each killed and run again twice\n", verb.c_str(), steps.size());
        // The undisturbed run ends where every rerun does.
        ASSERT_EQ(trees[0].Cli(verb).code, 0);
        tree_ = std::make_unique<Tree>(trees[0]);
    }

    mivra::test::TestEnvironment env_;
    std::unique_ptr<Tree> tree_;
};

bool Fresh(const Tree& tree) {
    return tree.WritePackage("1", 1700000000);
}

bool InstalledThenANewerPackage(const Tree& tree) {
    return Fresh(tree) && tree.Cli("install").code == 0 && tree.WritePackage("2", 1800000000);
}

bool Installed(const Tree& tree) {
    return Fresh(tree) && tree.Cli("install").code == 0;
}

TEST_F(KiCadKillSweep, AKilledInstallIsFinishedByTheNextRun) {
    Sweep("install", Fresh);
    ASSERT_TRUE(tree_);
    EXPECT_NE(mivra::test::ReadFileBytes(tree_->Common()).find("\"enable_server\": true"), std::string::npos);
    EXPECT_EQ(mivra::test::ReadFileBytes(tree_->Plugin() / "icon.png"), "icon.png of package 1");
}

TEST_F(KiCadKillSweep, AKilledUpdateIsFinishedByTheNextRun) {
    Sweep("update", InstalledThenANewerPackage);
    ASSERT_TRUE(tree_);
    EXPECT_EQ(mivra::test::ReadFileBytes(tree_->Plugin() / "icon.png"), "icon.png of package 2");
}

TEST_F(KiCadKillSweep, AKilledRemovalIsFinishedByTheNextRun) {
    Sweep("remove", Installed);
    ASSERT_TRUE(tree_);
    EXPECT_FALSE(fs::exists(tree_->Plugin()));
}

}  // namespace kicad_kill_sweep_test
