#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/AtomicFileWrite.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::platform::ReplaceFileContents;
using mivra::platform::ReplaceResult;
using mivra::platform::TargetLink;
using mivra::test::ReadFileBytes;
using mivra::test::WriteFileBytes;

size_t EntriesIn(const fs::path& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

// A link at the target name, as someone else may leave it in a shared
// export folder: followed only when the caller asks for it.
TEST(AtomicFileWrite, LinkAtTheTargetIsFollowedOnlyWhenAsked) {
    struct Case {
        TargetLink link;
        const char* outside;  // what the file the link names holds afterwards
        bool linkStays;
    };
    for (const Case& c : {Case{TargetLink::Replace, "notes", false}, Case{TargetLink::Follow, "new bytes", true}}) {
        mivra::test::TestEnvironment env;
        const fs::path folder = env.root() / "export";
        fs::create_directories(folder);
        fs::create_directories(env.root() / "outside");
        WriteFileBytes(env.root() / "outside" / "notes.txt", "notes");
        fs::permissions(env.root() / "outside" / "notes.txt", fs::perms(0640));
        fs::create_symlink("../outside/notes.txt", folder / "board.zip");

        ASSERT_EQ(ReplaceFileContents((folder / "board.zip").string(), "new bytes", 9, c.link),
                  ReplaceResult::Replaced);
        EXPECT_EQ(ReadFileBytes(env.root() / "outside" / "notes.txt"), c.outside);
        EXPECT_EQ(fs::is_symlink(folder / "board.zip"), c.linkStays);
        EXPECT_EQ(ReadFileBytes(folder / "board.zip"), "new bytes");
        EXPECT_EQ(EntriesIn(folder), 1u) << "no temporary file is left";
        if (c.link == TargetLink::Follow) {
            EXPECT_EQ(fs::status(env.root() / "outside" / "notes.txt").permissions(), fs::perms(0640));
        }
    }
}

// Every legal name can be replaced: the temporary sibling's name is cut to
// the 255 bytes a name may have, at a character's first byte.
TEST(AtomicFileWrite, LongestLegalNamesAreReplaced) {
    mivra::test::TestEnvironment env;
    const fs::path folder = env.root() / "names";
    fs::create_directories(folder);
    const std::string e = "\xC3\xA9";  // two bytes
    const std::string names[] = {std::string(249, 'n'), std::string(255, 'b'), std::string(1, 'x') + [&] {
                                     std::string text;
                                     while (text.size() + e.size() <= 254) text += e;
                                     return text;
                                 }()};
    for (const std::string& name : names) {
        ASSERT_LE(name.size(), 255u);
        const fs::path target = folder / name;
        const std::string temporary = fs::path(mivra::platform::TemporarySiblingName(target.string())).filename();
        EXPECT_LE(temporary.size(), 255u) << name.size();
        EXPECT_EQ(name.compare(0, temporary.find(".~"), temporary, 0, temporary.find(".~")), 0);
        EXPECT_EQ(ReplaceFileContents(target.string(), "a", 1, TargetLink::Replace), ReplaceResult::Replaced)
            << name.size() << ": " << std::strerror(errno);
        EXPECT_EQ(ReplaceFileContents(target.string(), "bc", 2, TargetLink::Follow), ReplaceResult::Replaced);
        EXPECT_EQ(ReadFileBytes(target), "bc");
    }
    // The cut never splits a character: what is kept of the name is valid.
    const std::string kept =
        fs::path(mivra::platform::TemporarySiblingName((folder / names[2]).string())).filename().string();
    const std::string prefix = kept.substr(0, kept.find(".~"));
    EXPECT_EQ((prefix.size() - 1) % 2, 0u) << prefix.size();
    EXPECT_EQ(EntriesIn(folder), 3u);
}

}  // namespace
