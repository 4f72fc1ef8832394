// The managed blocks in the user's start-up files: what adding writes, that
// a second addition changes nothing, that removal gives the file back byte
// for byte, and the refusals that leave a file alone.  Goldens are written
// out here by hand; UTF-16 files are made and read back by iconv.

#include <gtest/gtest.h>

#include "setup/orcad/ManagedBlock.h"
#include "setup/orcad/OrcadInstall.h"
#include "tests/orcad_setup/OrcadSetupFixture.h"

namespace orcad_setup_test {

// The SKILL block for the data folder, its lines ended by `le` but the last.
std::string SkillBlockText(const fs::path& data, const std::string& le) {
    return "; BEGIN OrCAD Lonvex" + le + "load(\"" + (data / "Skill/orcad_lon_vex.il").string() + "\")" + le +
           "; END OrCAD Lonvex";
}

std::string Iconv(const std::string& bytes, const std::string& from, const std::string& to, const fs::path& scratch) {
    mivra::test::WriteFileBytes(scratch, bytes);
    return mivra::test::RunCommand("iconv -f " + from + " -t " + to + " " + Quote(scratch.string())).output;
}

struct BlockCase {
    const char* name;
    std::string original;
    std::string installed;  // "@B" stands for the block with CR LF, "@b" with LF
    std::string removed;    // empty: the original
};

std::string Expand(std::string text, const fs::path& data) {
    for (const auto& [token, le] : {std::pair<std::string, std::string>{"@B", "\r\n"}, {"@b", "\n"}}) {
        for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, 2, SkillBlockText(data, le));
    }
    return text;
}

orcad_setup::ExecuteResult RunInProcess(OrcadUser& user, bool remove) {
    orcad_setup::Options options;
    options.Command = remove ? "/uninstall" : "/install";
    options.PackageFolder = user.package.string();
    options.HomeFolder = user.home.string();
    options.LocalAppData = user.local.string();
    return orcad_setup::Execute(options, remove);
}

TEST(OrcadManagedBlock, InstallTwiceThenRemoveGivesTheFileBack) {
    const std::string old = "; BEGIN OrCAD Lonvex\r\nload(\"/old/Skill/orcad_lon_vex.il\")\r\n; END OrCAD Lonvex";
    const std::vector<BlockCase> cases = {
        {"empty file", "", "@B\r\n", ""},
        {"UTF-8, CR LF", "(a)\r\n(b)\r\n", "(a)\r\n(b)\r\n\r\n@B\r\n", ""},
        {"UTF-8, LF", "(a)\n", "(a)\n\n@b\n", ""},
        {"LF, no final line end", "(a)\n(b)", "(a)\n(b)\n\n@b", ""},
        {"one line, no line end", "(a)", "(a)\r\n\r\n@B", ""},
        {"an empty line at the end", "(a)\r\n\r\n", "(a)\r\n\r\n\r\n@B\r\n", ""},
        {"LF lines, a lone CR at the end", "(a)\n(b)\r", "(a)\n(b)\r\r\n\r\n@B", ""},
        {"UTF-8 with its mark", "\xEF\xBB\xBF(\xC3\xA9)\r\n", "\xEF\xBB\xBF(\xC3\xA9)\r\n\r\n@B\r\n", ""},
        {"Windows-1252", "(caf\xE9)\r\n", "(caf\xE9)\r\n\r\n@B\r\n", ""},
        {"a block already there, user's lines around it", "(a)\r\n" + old + "\r\n(b)\r\n", "(a)\r\n@B\r\n(b)\r\n",
         "(a)\r\n(b)\r\n"},
        {"a block inside a line, nothing behind it", "(a) " + old, "(a) @B", "(a) "},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        OrcadUser user;
        mivra::test::WriteFileInFolders(user.skill, c.original);
        orcad_setup::ExecuteResult result = RunInProcess(user, false);
        ASSERT_TRUE(result.Ok) << result.Error;
        const std::string installed = Expand(c.installed, user.data);
        EXPECT_EQ(Bytes(user.skill), installed);
        result = RunInProcess(user, false);
        ASSERT_TRUE(result.Ok) << result.Error;
        EXPECT_EQ(Bytes(user.skill), installed) << "a second install changes nothing";
        result = RunInProcess(user, true);
        ASSERT_TRUE(result.Ok) << result.Error;
        EXPECT_EQ(Bytes(user.skill), c.removed.empty() ? c.original : c.removed);
    }
}

// UTF-16LE files with their mark, in both line-end styles: made by iconv,
// written back as UTF-16LE with the mark, read back by iconv.
TEST(OrcadManagedBlock, Utf16FilesStayUtf16) {
    for (const std::string le : {"\r\n", "\n"}) {
        SCOPED_TRACE(le.size() == 2 ? "CR LF" : "LF");
        OrcadUser user;
        const fs::path scratch = user.env.root() / "scratch";
        const std::string text = "(\xC3\xA9t\xC3\xA9)" + le + "(\xE2\x82\xAC)" + le;
        const std::string original = "\xFF\xFE" + Iconv(text, "UTF-8", "UTF-16LE", scratch);
        mivra::test::WriteFileInFolders(user.skill, original);
        ASSERT_TRUE(RunInProcess(user, false).Ok);
        const std::string installed = Bytes(user.skill);
        EXPECT_EQ(installed.substr(0, 2), "\xFF\xFE");
        EXPECT_EQ(Iconv(installed, "UTF-16", "UTF-8", scratch), text + le + SkillBlockText(user.data, le) + le);
        ASSERT_TRUE(RunInProcess(user, false).Ok);
        EXPECT_EQ(Bytes(user.skill), installed);
        ASSERT_TRUE(RunInProcess(user, true).Ok);
        EXPECT_EQ(Bytes(user.skill), original);
    }
}

// A missing start-up file gets UTF-8 without a mark and CR LF lines; an
// existing empty one the same lines and keeps existing.
TEST(OrcadManagedBlock, NewAndEmptyFiles) {
    orcad_setup::TextFile file;
    std::string error;
    OrcadUser user;
    ASSERT_TRUE(orcad_setup::ReadTextFile(user.skill.string(), file, error));
    EXPECT_FALSE(file.Exists);
    std::u16string block;
    ASSERT_TRUE(orcad_setup::SkillBlock("/d", file.LineEnd, block));
    ASSERT_TRUE(orcad_setup::ApplyManagedBlock(file, orcad_setup::kSkillBegin, orcad_setup::kSkillEnd, block, false,
                                               error));
    std::string bytes;
    ASSERT_TRUE(orcad_setup::EncodeText(file, bytes));
    EXPECT_EQ(bytes, "; BEGIN OrCAD Lonvex\r\nload(\"/d/Skill/orcad_lon_vex.il\")\r\n; END OrCAD Lonvex\r\n");

    mivra::test::WriteFileInFolders(user.skill, "");
    ASSERT_TRUE(orcad_setup::ReadTextFile(user.skill.string(), file, error));
    EXPECT_TRUE(file.Exists);
    EXPECT_EQ(file.Encoding, orcad_setup::TextEncoding::Utf8);
}

// Damaged blocks and undecodable files: the run fails with the sentence and
// no file changes, not even the other start-up file.
TEST(OrcadManagedBlock, RefusalsChangeNothing) {
    const std::string begin = "; BEGIN OrCAD Lonvex\r\n";
    const std::string end = "; END OrCAD Lonvex\r\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"(a)\r\n" + begin + end + begin + end, "Malformed or duplicate managed block: ; BEGIN OrCAD Lonvex"},
        {"(a)\r\n" + begin + "(b)\r\n", "Malformed or duplicate managed block: ; BEGIN OrCAD Lonvex"},
        {"(a)\r\n" + end + "(b)\r\n" + begin, "Managed block END marker was not found."},
        {"(a\x81)\r\n", "Unsupported text encoding: "},
        {"\xFF\xFE(", "Unsupported text encoding: "},
        {"\xEF\xBB\xBF(\xFF)\r\n", "Unsupported text encoding: "},
    };
    for (const auto& [original, message] : cases) {
        SCOPED_TRACE(message);
        OrcadUser user;
        mivra::test::WriteFileInFolders(user.skill, original);
        mivra::test::WriteFileInFolders(user.tcl, "# mine\n");
        const orcad_setup::ExecuteResult result = RunInProcess(user, false);
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Error.rfind(message, 0), 0u) << result.Error;
        EXPECT_EQ(Bytes(user.skill), original);
        EXPECT_EQ(Bytes(user.tcl), "# mine\n");
        EXPECT_FALSE(fs::exists(user.data / "Skill"));
    }
}

// A Windows-1252 file cannot hold a data folder named in Cyrillic: the run
// is refused rather than writing a path that names no file.
TEST(OrcadManagedBlock, PathTheEncodingCannotHoldIsRefused) {
    OrcadUser user;
    mivra::test::WriteFileInFolders(user.skill, "(caf\xE9)\r\n");
    const fs::path local = user.env.root() / "\xD0\x96";
    const orcad_setup::Options options{"/install", user.package.string(), user.home.string(), local.string(), false};
    const orcad_setup::ExecuteResult result = orcad_setup::Execute(options, false);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Error, "Cannot represent the Bridge path in the encoding of " + user.skill.string());
    EXPECT_EQ(Bytes(user.skill), "(caf\xE9)\r\n");
    EXPECT_FALSE(fs::exists(user.tcl));
    EXPECT_FALSE(fs::exists(local));
}

TEST(OrcadManagedBlock, CountsMarkersWithoutOverlap) {
    using orcad_setup::CountOccurrences;
    EXPECT_EQ(CountOccurrences(u"", u"ab"), 0u);
    EXPECT_EQ(CountOccurrences(u"aaaa", u"aa"), 2u);
    EXPECT_EQ(CountOccurrences(u"aaa", u"aa"), 1u);
    EXPECT_EQ(CountOccurrences(u"x; BEGIN OrCAD Lonvexy", orcad_setup::kSkillBegin), 1u);
}

// The Tcl block's path reaches tclsh exactly, also from a data folder whose
// name holds braces, a backslash, a dollar sign, brackets and a blank; the
// SKILL string escapes quotes and backslashes.
TEST(OrcadManagedBlock, BlockPathsReachTheInterpreterUnchanged) {
    if (mivra::test::RunCommand("command -v tclsh").exitCode != 0) GTEST_SKIP() << "tclsh is not installed";
    OrcadUser user;
    const fs::path local = user.env.root() / "odd {a} \\b $c [d] \"e\"";
    const orcad_setup::Options options{"/install", user.package.string(), user.home.string(), local.string(), false};
    const orcad_setup::ExecuteResult result = orcad_setup::Execute(options, false);
    ASSERT_TRUE(result.Ok) << result.Error;
    const mivra::test::CommandResult run = mivra::test::RunCommand("tclsh " + Quote(user.tcl.string()) + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "Lonvex menu 1\n");

    std::u16string block;
    ASSERT_TRUE(orcad_setup::SkillBlock("/a\"b\\c", u"\n", block));
    EXPECT_EQ(block, u"; BEGIN OrCAD Lonvex\nload(\"/a\\\"b\\\\c/Skill/orcad_lon_vex.il\")\n; END OrCAD Lonvex");
    EXPECT_FALSE(orcad_setup::SkillBlock("/a\nb", u"\n", block)) << "a line break cannot stand in one line";
}

}  // namespace orcad_setup_test
