#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// The user's link naming a file that does not exist yet, directly or
// through a second link: Follow writes that file and the links stay; a
// loop of links is refused and left as it is.  Before, the dangling link
// was replaced by a regular file.
TEST(AtomicFileWrite, FollowingADanglingLinkMakesTheFileItNames) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name in "export", target
        const char* made;                                        // below the root, empty for a loop
    };
    const Case cases[] = {
        {"relative", {{"board.kicad_pro", "../kept/board.kicad_pro"}}, "kept/board.kicad_pro"},
        {"absolute", {{"board.kicad_pro", "@/kept/abs.kicad_pro"}}, "kept/abs.kicad_pro"},
        {"two links in a row",
         {{"board.kicad_pro", "second"}, {"second", "../kept/chained.kicad_pro"}},
         "kept/chained.kicad_pro"},
        {"a loop", {{"board.kicad_pro", "second"}, {"second", "board.kicad_pro"}}, ""},
    };
    for (const Case& c : cases) {
        mivra::test::TestEnvironment env;
        const fs::path folder = env.root() / "export";
        fs::create_directories(folder);
        fs::create_directories(env.root() / "kept");
        for (const auto& [name, target] : c.links)
            fs::create_symlink(target[0] == '@' ? env.root().string() + target.substr(1) : target, folder / name);
        const ReplaceResult result =
            ReplaceFileContents((folder / "board.kicad_pro").string(), "new bytes", 9, TargetLink::Follow);
        for (const auto& link : c.links)
            EXPECT_TRUE(fs::is_symlink(folder / link.first)) << c.name << " " << link.first;
        EXPECT_EQ(EntriesIn(folder), c.links.size()) << c.name << ": no temporary file is left";
        if (*c.made == '\0') {
            EXPECT_EQ(result, ReplaceResult::NotCreated) << c.name;
            EXPECT_TRUE(fs::is_empty(env.root() / "kept")) << c.name;
            continue;
        }
        ASSERT_EQ(result, ReplaceResult::Replaced) << c.name << ": " << std::strerror(errno);
        EXPECT_EQ(ReadFileBytes(env.root() / c.made), "new bytes") << c.name;
        EXPECT_EQ(ReadFileBytes(folder / "board.kicad_pro"), "new bytes") << c.name;
    }
}

// A temporary name left by an earlier process that had this process's id
// is passed over, and the file left there is kept.  Before, the
// replacement failed (File exists).
TEST(AtomicFileWrite, AStaleTemporaryNameIsPassedOver) {
    mivra::test::TestEnvironment env;
    const fs::path folder = env.root() / "export", target = folder / "board.zip";
    fs::create_directories(folder);
    // The names the next replacements will try: ".~<pid>-<n>.tmp" for the
    // counter's next values.
    const std::string probe = fs::path(mivra::platform::TemporarySiblingName(target.string())).filename();
    const size_t dash = probe.rfind('-');
    const unsigned long next = std::stoul(probe.substr(dash + 1)) + 1;
    const std::string stem = probe.substr(0, dash + 1);
    for (unsigned long n = next; n < next + 5; ++n)
        WriteFileBytes(folder / (stem + std::to_string(n) + ".tmp"), "left");
    ASSERT_EQ(ReplaceFileContents(target.string(), "new bytes", 9, TargetLink::Replace), ReplaceResult::Replaced)
        << std::strerror(errno);
    EXPECT_EQ(ReadFileBytes(target), "new bytes");
    for (unsigned long n = next; n < next + 5; ++n)
        EXPECT_EQ(ReadFileBytes(folder / (stem + std::to_string(n) + ".tmp")), "left") << n;
    EXPECT_EQ(EntriesIn(folder), 6u) << "no temporary file of this replacement is left";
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
