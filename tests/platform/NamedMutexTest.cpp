/*
 * Exercises named locks kept as lock files in the runtime directory: one object holds a name until
 * it releases it, and others, in this process or a forked one, are told that it exists.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/NamedMutex.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::platform::NamedMutex;

TEST(NamedMutex, FirstHolderCreatesLaterOpenersFindItUntilReleased) {
    mivra::test::TestEnvironment env;
    NamedMutex first, second;
    EXPECT_EQ(first.Create("Mivra_1A2B"), NamedMutex::Result::Created);
    EXPECT_EQ(second.Create("Mivra_1A2B"), NamedMutex::Result::AlreadyExists);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(second.Create("Mivra_other"), NamedMutex::Result::Created);
    first.Release();
    // The second object still holds "Mivra_other" here, yet Create on it can take the freed name.
    EXPECT_EQ(second.Create("Mivra_1A2B"), NamedMutex::Result::Created);
}

TEST(NamedMutex, AnotherProcessSeesTheName) {
    mivra::test::TestEnvironment env;
    NamedMutex mine;
    ASSERT_EQ(mine.Create("Mivra_shared"), NamedMutex::Result::Created);
    pid_t child = fork();
    if (child == 0) {
        NamedMutex theirs;
        // _exit skips the destructors of the objects copied by fork, such as env; the verdict
        // travels in the exit status.
        _exit(theirs.Create("Mivra_shared") == NamedMutex::Result::AlreadyExists ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(NamedMutex, NamesMapToPlainLockFiles) {
    mivra::test::TestEnvironment env;
    std::string folder = env.runtimeDir().string() + "/locks/";
    EXPECT_EQ(NamedMutex::LockFilePath("Mivra_1A"), folder + "Mivra_1A.lock");
    EXPECT_EQ(NamedMutex::LockFilePath("a/b\\c"), folder + "a%2Fb%5Cc.lock");
    // Only the first dot is encoded: "%2E", the second dot, then ".lock".
    EXPECT_EQ(NamedMutex::LockFilePath(".."), folder + "%2E..lock");
    EXPECT_EQ(NamedMutex::LockFilePath(""), "");
}

}  // namespace
