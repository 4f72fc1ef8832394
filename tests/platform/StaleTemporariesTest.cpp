// The temporary files a killed replacement left are removed; those of a
// process still running, of this process and of other files stay.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/AtomicFileWrite.h"
#include "platform/StaleTemporaries.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The temporary names a process that has ended chose for the paths, as the
// replacement itself makes them.
std::vector<std::string> NamesOfAnEndedProcess(const std::vector<std::string>& paths) {
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        std::string names;
        for (const std::string& path : paths) names += mivra::platform::TemporarySiblingName(path) + "\n";
        (void)!write(pipeEnds[1], names.data(), names.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    std::vector<std::string> names;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        names.push_back(text.substr(start, end - start));
    return names;
}

TEST(StaleTemporaries, OnlyThoseOfEndedProcessesForThatFileAreRemoved) {
    mivra::test::TestEnvironment env;
    const fs::path folder = env.root() / "target";
    fs::create_directories(folder);
    const std::string target = (folder / "startup.il").string();
    // A name so long that its temporary name is cut.
    const std::string longTarget = (folder / (std::string(250, 'n'))).string();
    const std::vector<std::string> ended = NamesOfAnEndedProcess({target, longTarget, (folder / "other.il").string()});
    ASSERT_EQ(ended.size(), 3u);
    const std::vector<std::string> kept = {
        ended[2],                                              // another file's
        mivra::platform::TemporarySiblingName(target),         // this process's
        target + ".~" + std::to_string(getppid()) + "-1.tmp",  // a running process's
        target + ".~12x-1.tmp",                                // not a process id
        target + ".bak",
    };
    for (const std::string& path : ended) mivra::test::WriteFileBytes(path);
    for (const std::string& path : kept) mivra::test::WriteFileBytes(path);

    std::vector<std::string> removed = mivra::platform::RemoveStaleTemporaries(target);
    const std::vector<std::string> removedLong = mivra::platform::RemoveStaleTemporaries(longTarget);
    removed.insert(removed.end(), removedLong.begin(), removedLong.end());
    EXPECT_EQ(removed, (std::vector<std::string>{ended[0], ended[1]}));
    for (const std::string& path : {ended[0], ended[1]}) EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

// A folder swept whole: the ended processes' temporaries of every name go,
// whatever else the folder holds stays.
TEST(StaleTemporaries, AFolderSweptWholeLosesEveryEndedTemporaryAndNothingElse) {
    mivra::test::TestEnvironment env;
    const fs::path folder = env.root() / "backup";
    fs::create_directories(folder / "sub");
    const std::vector<std::string> ended = NamesOfAnEndedProcess(
        {(folder / "receipt.ini").string(), (folder / "incoming-6").string(), (folder / "O++ Session.tbs").string()});
    const std::vector<std::string> kept = {
        (folder / "receipt.ini").string(),
        (folder / "incoming-6").string(),
        mivra::platform::TemporarySiblingName((folder / "receipt.ini").string()),
        (folder / ("Menu.ini.~" + std::to_string(getppid()) + "-3.tmp")).string(),
        (folder / ended[0].substr(ended[0].rfind(".~"))).string(),  // no name of its own
        (folder / "sub" / fs::path(ended[0]).filename()).string(),
    };
    for (const std::string& path : ended) mivra::test::WriteFileBytes(path);
    for (const std::string& path : kept) mivra::test::WriteFileBytes(path);

    std::vector<std::string> removed = mivra::platform::RemoveStaleTemporariesIn(folder.string());
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected = ended;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
