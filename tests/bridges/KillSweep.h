#pragma once
// Kill sweeps over an installer command of bridge_installer_cli: the
// command runs once to number its steps (MIVRA_INSTALLER_STEP_LOG), then,
// from the same starting folders each time, once per step killed there
// (MIVRA_INSTALLER_KILL_AT) and once more undisturbed.  After that second
// run the folders must hold the starting state or the state of an
// undisturbed run, entry for entry and byte for byte, and the backup folders
// nothing an unfinished run leaves.  RandomSweep kills at random moments
// instead, inside a write as well as between steps.

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bridges/InstallerFixtures.h"
#include "tests/support/KillSweep.h"

namespace kill_sweep {

namespace fs = std::filesystem;

// Every entry below the folders: type and mode, and a file's bytes and
// last-write time, to be put back exactly.
struct Snapshot {
    struct Entry {
        fs::path path;
        mode_t mode = 0;
        std::string bytes;
        timespec modified{};
    };
    std::vector<fs::path> roots;
    std::vector<bool> existed;
    std::vector<Entry> entries;
};

inline Snapshot Take(const std::vector<fs::path>& roots) {
    Snapshot snapshot{roots, {}, {}};
    for (const fs::path& root : roots) {
        snapshot.existed.push_back(fs::exists(root));
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            struct stat info {};
            lstat(entry.path().c_str(), &info);
            Snapshot::Entry saved{entry.path(), info.st_mode, {}, info.st_mtim};
            if (S_ISREG(info.st_mode)) saved.bytes = installer_fixtures::ReadFile(entry.path());
            snapshot.entries.push_back(saved);
        }
    }
    return snapshot;
}

inline void Restore(const Snapshot& snapshot) {
    for (size_t i = 0; i < snapshot.roots.size(); ++i) {
        const fs::path& root = snapshot.roots[i];
        if (!fs::exists(root)) continue;
        if (!snapshot.existed[i]) {
            fs::remove_all(root);
            continue;
        }
        for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    }
    for (const Snapshot::Entry& entry : snapshot.entries) {
        if (S_ISDIR(entry.mode)) {
            fs::create_directories(entry.path);
        } else {
            installer_fixtures::WriteFile(entry.path, entry.bytes);
            const timespec times[2] = {{0, UTIME_OMIT}, entry.modified};
            utimensat(AT_FDCWD, entry.path.c_str(), times, 0);
        }
        chmod(entry.path.c_str(), entry.mode & 07777);
    }
}

// Type, mode and bytes of every entry below the folders but `skip`.
inline std::map<std::string, std::string> Contents(const std::vector<fs::path>& roots, const fs::path& skip) {
    std::map<std::string, std::string> tree;
    for (const fs::path& root : roots) {
        if (!fs::exists(root)) continue;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path() == skip) {
                it.disable_recursion_pending();
                continue;
            }
            struct stat info {};
            lstat(it->path().c_str(), &info);
            tree[it->path().string()] = std::to_string(info.st_mode) + ":" +
                                        (S_ISREG(info.st_mode) ? installer_fixtures::ReadFile(it->path()) : "");
        }
    }
    return tree;
}

// The steps a run asked about, one "<number> <step> <index>" line each.
inline std::vector<std::string> Steps(const fs::path& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What below `folder` shows an unfinished run: temporary files of a
// replacement, staged or restore copies, guards, and a receipt without its
// result (a backup folder that looks like a run in progress).
inline std::vector<std::string> LeftOvers(const fs::path& folder) {
    std::vector<std::string> found;
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        for (const char* mark : {".~", ".incoming", ".restore", ".new", "install-pending"})
            if (name.find(mark) != std::string::npos) found.push_back(entry.path().string());
        if (name == "receipt.ini" && installer_fixtures::DecodeUtf16Ini(entry.path())["Result"].empty())
            found.push_back(entry.path().string() + " (no result)");
    }
    return found;
}

struct Row {
    std::string step;     // "<number> <step> <index>"
    std::string reached;  // "old", "new" or "neither"
};

// The row of a kill at `step`: `rerun` run once more, then the folders
// compared with the starting and the finished state, and the backup
// folders `skip` searched for what an unfinished run leaves.
inline Row AfterRerun(const std::string& step, const std::vector<fs::path>& roots, const fs::path& skip,
                      const std::map<std::string, std::string>& old, const std::map<std::string, std::string>& finished,
                      const std::string& rerun) {
    installer_fixtures::CommandRun run = installer_fixtures::RunCommand(rerun);
    std::map<std::string, std::string> now = Contents(roots, skip);
    Row row{step, now == old ? "old" : now == finished ? "new" : "neither"};
    if (row.reached == "neither") {
        std::ostringstream difference;
        for (const auto& [path, entry] : now)
            if (!finished.count(path) || finished.at(path) != entry) difference << " +" << path;
        for (const auto& [path, entry] : finished)
            if (!now.count(path)) difference << " -" << path;
        row.reached += " (" + difference.str() + "; rerun: " + run.output + ")";
    }
    for (const std::string& path : LeftOvers(skip)) row.reached += " left " + path;
    return row;
}

// Sweeps `command` (a shell command that takes the seams from its
// environment) over the folders `roots` (`skip`, the backup folders, left
// out of the comparison); `rerun` is the undisturbed run after each kill.
// Returns one row per step; an empty list when the command failed.  The
// folders are left as they were found.
inline std::vector<Row> Sweep(const std::vector<fs::path>& roots, const fs::path& skip, const fs::path& log,
                              const std::string& command, const std::string& rerun, std::string& failure) {
    const Snapshot start = Take(roots);
    const std::map<std::string, std::string> old = Contents(roots, skip);
    // The first run may make folders outside `roots` that later runs find;
    // the steps are counted on a second run from the restored start, as
    // every killed run starts.
    installer_fixtures::CommandRun run = installer_fixtures::RunCommand(command);
    Restore(start);
    fs::remove(log);
    if (run.code == 0)
        run = installer_fixtures::RunCommand("MIVRA_INSTALLER_STEP_LOG='" + log.string() + "' " + command);
    if (run.code != 0) {
        failure = "undisturbed run failed: " + run.output;
        return {};
    }
    const std::vector<std::string> steps = Steps(log);
    const std::map<std::string, std::string> finished = Contents(roots, skip);
    std::vector<Row> rows;
    for (size_t k = 1; k <= steps.size(); ++k) {
        Restore(start);
        fs::remove(log);
        run = installer_fixtures::RunCommand("MIVRA_INSTALLER_STEP_LOG='" + log.string() +
                                             "' MIVRA_INSTALLER_KILL_AT=" + std::to_string(k) + " " + command);
        std::vector<std::string> reached = Steps(log);
        if (run.code == 0 || reached.size() != k) {
            failure = "the run was not killed at " + steps[k - 1] + " (exit " + std::to_string(run.code) + ", " +
                      std::to_string(reached.size()) + " steps): " + run.output;
            return rows;
        }
        rows.push_back(AfterRerun(steps[k - 1], roots, skip, old, finished, rerun));
    }
    Restore(start);
    return rows;
}

// The same over kills at random moments of an undisturbed run's time (a
// kill may land inside a write, between two steps or after the run's end):
// `count` kills, their moments drawn from `seed`.
inline std::vector<Row> RandomSweep(const std::vector<fs::path>& roots, const fs::path& skip,
                                    const std::string& command, const std::string& rerun, int count, unsigned seed,
                                    std::string& failure) {
    const Snapshot start = Take(roots);
    const std::map<std::string, std::string> old = Contents(roots, skip);
    installer_fixtures::CommandRun run = installer_fixtures::RunCommand(command);
    Restore(start);
    const auto begin = std::chrono::steady_clock::now();
    if (run.code == 0) run = installer_fixtures::RunCommand(command);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (run.code != 0) {
        failure = "undisturbed run failed: " + run.output;
        return {};
    }
    const std::map<std::string, std::string> finished = Contents(roots, skip);
    std::mt19937 draw(seed);
    std::uniform_real_distribution<double> moment(0.0, seconds);
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        Restore(start);
        char at[32];
        std::snprintf(at, sizeof at, "%.4f", moment(draw));
        mivra::test::RunKilledAfter(command, std::atof(at));
        rows.push_back(AfterRerun(std::string("random moment ") + at + " s", roots, skip, old, finished, rerun));
    }
    Restore(start);
    return rows;
}

}  // namespace kill_sweep
