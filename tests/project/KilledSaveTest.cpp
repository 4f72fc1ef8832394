// A process that saves a large project over and over is killed with SIGKILL
// at random moments; each time, the file on disk loads whole: the project
// of the last finished save, never a part of one.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "app/project/ProjectFile.h"
#include "tests/project/ProjectFixture.h"

extern char** environ;

using namespace project_test;

namespace {

namespace fs = std::filesystem;

constexpr int kClones = 200;

// The small board with a few megabytes of comments that do not compress,
// so that one save takes long enough to be hit in the middle.
std::string WriteLargeBoard(const fs::path& folder) {
    const fs::path path = folder / "large-board.gbr";
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(7);
    static const char digits[] = "0123456789ABCDEF";
    for (int line = 0; line < 60000; ++line) {
        out << "G04 ";
        for (int i = 0; i < 64; ++i) out << digits[random() & 15];
        out << "*\n";
    }
    std::ifstream board(mivra::test::TestDataPath("joblayer/small-board.gbr"), std::ios::binary);
    out << board.rdbuf();
    return path.string();
}

bool TemporaryFileBeside(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".tmp") return true;
    return false;
}

// The saver: builds the job once, then saves it in a loop for at most a
// minute; after the first finished save it leaves "<file>.ready" beside it.
TEST_F(ProjectTest, KilledSaverRole) {
    const char* target = std::getenv("MIVRA_KILLED_SAVE_TARGET");
    const char* board = std::getenv("MIVRA_KILLED_SAVE_BOARD");
    if (!target || !board) GTEST_SKIP() << "runs as a child of KilledSaveTest";
    auto* item = new CNCObj;
    ASSERT_TRUE(AddObjectToTable(item));
    ASSERT_TRUE(item->LoadGerber(board, 0, 0, 0, 0, 0, false, LayerKind::kCopper));
    for (int i = 0; i < kClones; ++i) CloneObject(item)->SetPosition(false, 10.0 * i, 5.0 * i);
    const std::string ready = std::string(target) + ".ready";
    // Without its parent's kill the saver still ends.
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(60); ++round) {
        item->SetPosition(false, round, round);
        ASSERT_EQ(WriteProjectFile(target, false, ProjectSettings{}, nullptr), ProjectWriteResult::Written);
        if (round == 0) std::ofstream{ready};
    }
}

TEST_F(ProjectTest, KilledSaveLeavesThePreviousFileWhole) {
    const std::string board = WriteLargeBoard(env.root());
    const std::string target = (env.root() / "large.MVJ").string();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::mt19937 random(20261215);
    constexpr int kRuns = 12;
    int killedInsideASave = 0;
    for (int run = 0; run < kRuns; ++run) {
        fs::remove(target + ".ready");
        const std::string filter = "--gtest_filter=ProjectTest.KilledSaverRole";
        const std::string targetVariable = "MIVRA_KILLED_SAVE_TARGET=" + target;
        const std::string boardVariable = "MIVRA_KILLED_SAVE_BOARD=" + board;
        std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        envp.push_back(const_cast<char*>(targetVariable.c_str()));
        envp.push_back(const_cast<char*>(boardVariable.c_str()));
        envp.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        const auto start = std::chrono::steady_clock::now();
        while (!fs::exists(target + ".ready")) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the saver ended before its first save";
            ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (run % 2 == 0) {
            // Any moment of the save loop.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500000));
        } else {
            // A moment while the new file is being written: its temporary
            // file has appeared beside the target.
            const auto watch = std::chrono::steady_clock::now();
            while (!TemporaryFileBeside(env.root()) &&
                   std::chrono::steady_clock::now() - watch < std::chrono::seconds(10)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // A temporary file left behind: the kill came before the rename.
        killedInsideASave += TemporaryFileBeside(env.root());

        FreeObjectTable();
        ClearObjectTable();
        const ProjectLoad load = ReadProjectRecords(target, false, ProjectSettings{}, nullptr);
        ASSERT_TRUE(load.succeeded) << "run " << run << ": kind " << load.kind << " code " << load.code;
        EXPECT_EQ(load.items, kClones + 1) << "run " << run;
        EXPECT_EQ(load.embedded, 1) << "run " << run;
        for (const auto& entry : fs::directory_iterator(env.root()))
            if (entry.path().extension() == ".tmp") fs::remove(entry.path());
    }
    // Kills land inside the writing of a new file, before its rename.
    EXPECT_GT(killedInsideASave, 0);
    std::printf("kills before a rename: %i of %i\n", killedInsideASave, kRuns);
}

}  // namespace
