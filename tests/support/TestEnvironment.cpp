#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace mivra::test {

namespace fs = std::filesystem;

namespace {

// Puts the working folder back after every test: a test that changes it
// (the program makes the work folder current while it cleans up) must not
// leave the next test of the same process in a folder that is gone.
class WorkingFolderRestorer : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        std::error_code ec;
        saved_ = fs::current_path(ec);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::error_code ec;
        if (!saved_.empty()) fs::current_path(saved_, ec);
    }

    fs::path saved_;
};

// ctest runs the tests of one suite as one process and counts the process
// as not run when its output holds this line: printed when every test that
// ran skipped itself and nothing failed.
class AllSkippedReporter : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        if (unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count() && unit.Passed())
            std::printf("%s\n", MIVRA_ALL_SKIPPED_MARK);
    }
};

// GoogleTest's TempDir() is one folder for every program (/tmp): a file a
// test names there meets the same file of a test that another entry runs at
// the same time.  Each test program gets a folder of its own there instead,
// made when its tests start and removed when they end.  A program that only
// lists its tests makes none.  A process the tests start from their own
// program (a death test's child, a helper) ends without the end of the
// tests: it works in the folder of the program that started it, which
// removes it.
class PrivateTempDir : public ::testing::EmptyTestEventListener {
    static constexpr const char* kPrefix = "mivra-gtest-";

    void OnTestProgramStart(const ::testing::UnitTest&) override {
        if (const char* inherited = std::getenv("TEST_TMPDIR"); inherited && IsPrivateFolder(inherited)) return;
        std::string pattern = (fs::temp_directory_path() / (std::string(kPrefix) + "XXXXXX")).string();
        if (mkdtemp(pattern.data())) {
            folder_ = pattern;
            setenv("TEST_TMPDIR", folder_.c_str(), 1);
        }
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }

    static bool IsPrivateFolder(const fs::path& folder) {
        std::error_code ec;
        return folder.filename().string().rfind(kPrefix, 0) == 0 && fs::is_directory(fs::symlink_status(folder, ec));
    }

    fs::path folder_;
};

// Every test program links this file, so every one restores its folder.
const bool listenersInstalled = [] {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new WorkingFolderRestorer);
    listeners.Append(new AllSkippedReporter);
    listeners.Append(new PrivateTempDir);
    return true;
}();

}  // namespace

TestEnvironment::TestEnvironment() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate =
            fs::temp_directory_path() / ("mivra-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            root_ = candidate;
            break;
        }
    }
    if (root_.empty()) throw std::runtime_error("cannot create a test folder");
    for (const char* sub :
         {"runtime", "data", "home", "config", "state", "cache", "registry", "documents", "desktop", "tmp"})
        fs::create_directories(root_ / sub);
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    SetVariable("XDG_RUNTIME_DIR", (root_ / "runtime").string());
    SetVariable("XDG_DATA_HOME", (root_ / "data").string());
    SetVariable("XDG_CONFIG_HOME", (root_ / "config").string());
    SetVariable("XDG_STATE_HOME", (root_ / "state").string());
    SetVariable("XDG_CACHE_HOME", (root_ / "cache").string());
    SetVariable("HOME", (root_ / "home").string());
    SetVariable("MIVRA_REGISTRY_DIR", (root_ / "registry").string());
    SetVariable("MIVRA_DOCUMENTS_DIR", (root_ / "documents").string());
    SetVariable("MIVRA_DESKTOP_DIR", (root_ / "desktop").string());
    SetVariable("MIVRA_TEMP_DIR", (root_ / "tmp").string());
    // No test reaches the machine's printing system by chance.
    SetVariable("CUPS_SERVER", (root_ / "no-cups.sock").string());
    // Searches for running programs see only those below this folder tree,
    // not the programs of tests running beside this one.
    SetVariable("MIVRA_TEST_PROCESS_SCOPE", root_.string());
}

TestEnvironment::~TestEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void TestEnvironment::SetVariable(const char* name, const std::string& value) {
    if (!saved_.count(name)) {
        const char* old = std::getenv(name);
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name, value.c_str(), 1);
}

fs::path TestDataPath(const std::string& relative) {
    return fs::path(MIVRA_TEST_DATA_DIR_VALUE) / relative;
}

std::optional<fs::path> CorpusPath(const std::string& relative) {
    fs::path p = fs::path(MIVRA_CORPUS_DIR_VALUE) / relative;
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
    return std::nullopt;
}

}  // namespace mivra::test
