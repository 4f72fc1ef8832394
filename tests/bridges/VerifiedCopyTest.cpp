// The verified copies of the PADS installer: a copy to a new file that is
// proven by its digest or not made at all, and an in-place rewrite that
// keeps the file's identity and puts the old content and time back when a
// proof after the write fails.  Digests are sha256sum's; times and modes are
// read with stat.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "app/bridges/InstallerRoutines.h"
#include "app/bridges/PadsBridge.h"
#include "tests/bridges/InstallerFixtures.h"

namespace verified_copy_test {

namespace fs = std::filesystem;
using installer_fixtures::ReadFile;
using installer_fixtures::ReferenceDigest;
using installer_fixtures::WriteFile;

constexpr uint64_t kSourceTime = 133100000000000000ULL;
constexpr uint64_t kTargetTime = 133000000000000000ULL;

struct FileState {
    std::string bytes;
    uint64_t time = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& path) {
    FileState state;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return state;
    state.bytes = ReadFile(path);
    mivra::platform::ReadLastWriteTime(path.string(), state.time);
    state.inode = info.st_ino;
    state.mode = info.st_mode;
    return state;
}

TEST(InstallerVerifiedCopies, CopyToANewFileIsProvenOrNotMade) {
    mivra::test::TestEnvironment env;
    const fs::path source = env.root() / "source";
    const fs::path target = env.root() / "target";
    WriteFile(source, "packaged bytes\n", kSourceTime);
    const std::string digest = ReferenceDigest(source);

    std::string wrong = digest;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    EXPECT_FALSE(torvane::pads::CopyFileVerified(target.string(), source.string(), wrong));
    EXPECT_FALSE(fs::exists(target));

    WriteFile(target, "already there\n", kTargetTime);
    FileState existing = StateOf(target);
    EXPECT_FALSE(torvane::pads::CopyFileVerified(target.string(), source.string(), digest));
    EXPECT_EQ(StateOf(target), existing);

    fs::remove(target);
    ASSERT_TRUE(torvane::pads::CopyFileVerified(target.string(), source.string(), digest));
    EXPECT_EQ(ReadFile(target), "packaged bytes\n");
    EXPECT_EQ(StateOf(target).time, kSourceTime);
}

TEST(InstallerVerifiedCopies, WholeReplacementRestoresOnAFailedProof) {
    mivra::test::TestEnvironment env;
    const fs::path target = env.root() / "scripts.ini";
    const fs::path source = env.root() / "incoming";
    const fs::path backup = env.root() / "original";
    WriteFile(target, "old content\n", kTargetTime);
    fs::permissions(target, fs::perms(0640));
    WriteFile(source, "new, longer content\n", kSourceTime);
    fs::copy_file(target, backup);
    mivra::platform::SetLastWriteTime(backup.string(), kTargetTime);
    const std::string current = ReferenceDigest(target);
    const std::string next = ReferenceDigest(source);
    const FileState before = StateOf(target);
    auto replace = [&](const std::string& expectedCurrent) {
        return torvane::pads::ReplaceFileVerified(target.string(), source.string(), backup.string(), expectedCurrent,
                                                  next);
    };

    // A backup that is not a true copy of the target: refused before any
    // write.
    WriteFile(backup, "not the same\n", kTargetTime);
    EXPECT_FALSE(replace(current));
    EXPECT_EQ(StateOf(target), before);
    WriteFile(backup, "old content\n", kTargetTime);

    // The file's mode changes after the rewrite (someone else's change of
    // its security): the old content and time go back, false.
    torvane::installer::SetInstallerFaultHook([&target](std::string_view step, int) {
        if (step == "rewritten") chmod(target.c_str(), 0600);
        return false;
    });
    EXPECT_FALSE(replace(current));
    torvane::installer::SetInstallerFaultHook(nullptr);
    FileState restored = StateOf(target);
    EXPECT_EQ(restored.bytes, before.bytes);
    EXPECT_EQ(restored.time, before.time);
    EXPECT_EQ(restored.mode, before.mode);
    chmod(target.c_str(), 0640);

    // The replacement proper: a new file put in place whole (a reader of the
    // old one still reads the old bytes: it was never written over), with
    // the old mode and the source's bytes and time, and no temporary file
    // left beside it.
    std::ifstream reader(target, std::ios::binary);
    ASSERT_TRUE(replace(current));
    std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "old content\n") << "a reader of the old file saw it written over";
    FileState after = StateOf(target);
    EXPECT_EQ(after.bytes, "new, longer content\n");
    EXPECT_EQ(ReferenceDigest(target), next);
    EXPECT_EQ(after.time, kSourceTime);
    EXPECT_EQ(after.mode, before.mode);
    size_t siblings = 0;
    for (const auto& entry : fs::directory_iterator(env.root()))
        siblings += entry.path().filename().string().rfind("scripts.ini", 0) == 0 ? 1 : 0;
    EXPECT_EQ(siblings, 1u);
    // The target no longer holds what the caller expects: refused.
    EXPECT_FALSE(replace(current));
    EXPECT_EQ(StateOf(target), after);
}

}  // namespace verified_copy_test
