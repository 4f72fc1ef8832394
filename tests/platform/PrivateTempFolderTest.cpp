// Each test program works in a temporary folder of its own while its tests
// run and removes it when they end.  A run that only lists its tests makes
// none, and a process started from the test program with the folder in its
// environment (a helper, a death test's child) works in that folder, so that
// one which ends without the end of its tests leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/CommandRun.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOwnTest = "PrivateTempFolder.IsThisProgramsOwnWhileItsTestsRun";

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs this test program with `arguments`, its system temporary folder
// `temporary` and TEST_TMPDIR `inherited` ("": none).
mivra::test::CommandResult RunSelf(const std::string& arguments, const fs::path& temporary,
                                   const std::string& inherited = "") {
    using mivra::test::Quoted;
    std::string command = "env -u TEST_TMPDIR TMPDIR=" + Quoted(temporary.string());
    if (!inherited.empty()) command += " TEST_TMPDIR=" + Quoted(inherited);
    command += " " + Quoted(fs::read_symlink("/proc/self/exe").string()) + " " + arguments + " 2>&1";
    return mivra::test::RunCommand(command);
}

TEST(PrivateTempFolder, IsThisProgramsOwnWhileItsTestsRun) {
    const char* folder = std::getenv("TEST_TMPDIR");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(fs::path(folder).filename().string().rfind("mivra-gtest-", 0), 0u) << folder;
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::equivalent(::testing::TempDir(), folder));
    std::cout << "TEST_TMPDIR=" << folder << "\n";
}

TEST(PrivateTempFolder, ARunListingItsTestsMakesNoneAndARunOfTestsRemovesItsOwn) {
    const fs::path temporary = fs::path(::testing::TempDir()) / "system-temporary";
    fs::create_directories(temporary);
    const mivra::test::CommandResult listed = RunSelf("--gtest_list_tests", temporary);
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("IsThisProgramsOwnWhileItsTestsRun"), std::string::npos) << listed.output;
    EXPECT_EQ(Names(temporary), std::vector<std::string>());

    const mivra::test::CommandResult ran = RunSelf(std::string("--gtest_filter=") + kOwnTest, temporary);
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    EXPECT_NE(ran.output.find("TEST_TMPDIR=" + temporary.string() + "/mivra-gtest-"), std::string::npos)
        << ran.output;
    EXPECT_EQ(Names(temporary), std::vector<std::string>());
}

TEST(PrivateTempFolder, AProcessStartedWithTheFolderWorksInItAndLeavesIt) {
    const fs::path temporary = fs::path(::testing::TempDir()) / "helper-temporary";
    fs::create_directories(temporary);
    const std::string own = std::getenv("TEST_TMPDIR");
    const mivra::test::CommandResult ran = RunSelf(std::string("--gtest_filter=") + kOwnTest, temporary, own);
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    EXPECT_NE(ran.output.find("TEST_TMPDIR=" + own + "\n"), std::string::npos) << ran.output;
    EXPECT_EQ(Names(temporary), std::vector<std::string>());
    EXPECT_TRUE(fs::is_directory(own)) << "the folder stays with the program that made it";

    // A folder of another name is not taken for one: the run makes its own.
    const fs::path foreign = temporary / "elsewhere";
    fs::create_directories(foreign);
    const mivra::test::CommandResult apart =
        RunSelf(std::string("--gtest_filter=") + kOwnTest, temporary, foreign.string());
    EXPECT_EQ(apart.exitCode, 0) << apart.output;
    EXPECT_NE(apart.output.find("TEST_TMPDIR=" + temporary.string() + "/mivra-gtest-"), std::string::npos)
        << apart.output;
    EXPECT_EQ(Names(temporary), std::vector<std::string>{"elsewhere"});
}

}  // namespace
