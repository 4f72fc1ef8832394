/*
 * Runs the mvtool program as a child process and judges its trace command by what a caller sees:
 * exit status, standard output and the files on disk. Each test builds its PBM inputs under a
 * fresh environment's root, passes the paths through Mvtool and reads back what was written. One
 * test covers a good image, the other inputs and targets that must fail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/geometry/PbmFile.h"
#include "tests/geometry/RasterArt.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace {

struct ToolRun {
    int status;
    std::string output;
};

// The arguments are pasted unquoted into the command line, so a path with a space would split in
// two. Standard error is dropped, which leaves only standard output to compare.
ToolRun Mvtool(const std::string& arguments) {
    mivra::test::CommandResult run =
        mivra::test::RunCommand(std::string(MIVRA_MVTOOL_PATH) + " " + arguments + " 2>/dev/null");
    return {run.exitCode, run.output};
}

// A file that cannot be opened gives an empty string, so the searches in it then fail.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the file is complete before the tool
// starts.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(MvtoolTrace, TracesAPbmIntoAnSvgAndCounts) {
    mivra::test::TestEnvironment environment;
    const auto in = environment.root() / "board.pbm";
    const auto out = environment.root() / "board.svg";
    // A ring (outer and inner boundary, the inner one cutting the corners)
    // and a one-pixel line up to the right border.
    WriteBytes(in, EncodePbm(mivra::test::RasterFromArt({
                       "..............",
                       "..######......",
                       "..######......",
                       "..##..##......",
                       "..##..##......",
                       "..######......",
                       "..######......",
                       "..............",
                       "..........####",
                       "..............",
                   })));
    ToolRun run = Mvtool("trace " + in.string() + " " + out.string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "chains 3\nclosed 2\npoints 33\nelements 12\n");
    const std::string svg = ReadText(out);
    EXPECT_NE(svg.find("width=\"14\" height=\"10\""), std::string::npos);
    // Points are pixel centres: the line in row 8, columns 10 to 13, runs from 10.5 to 13.5 at y =
    // 8.5.
    EXPECT_NE(svg.find("<path stroke=\"#ff3000\" d=\"M10.5 8.5 L11.5 8.5 L12.5 8.5 L13.5 8.5\"/>"), std::string::npos);
    size_t paths = 0;
    for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++paths;
    EXPECT_EQ(paths, 3u);
}

TEST(MvtoolTrace, BadInputGivesAnErrorLineAndNoFile) {
    mivra::test::TestEnvironment environment;
    const auto cut = environment.root() / "cut.pbm";
    // The header promises 16 rows of 2 bytes, 32 in all, but only 2 follow.
    WriteBytes(cut, "P4\n16 16\n\xff\xff");
    const auto good = environment.root() / "good.pbm";
    WriteBytes(good, EncodePbm(mivra::test::RasterFromArt({"....", ".##.", "...."})));
    const auto out = environment.root() / "out.svg";
    const std::string cases[] = {
        "trace",
        "trace " + cut.string() + " " + out.string(),
        "trace " + (environment.root() / "missing.pbm").string() + " " + out.string(),
        "trace " + good.string() + " " + (environment.root() / "no" / "such" / "folder.svg").string(),
    };
    for (const std::string& arguments : cases) {
        ToolRun run = Mvtool(arguments);
        EXPECT_EQ(run.status, 1) << arguments;
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(run.output.rfind("error ", 0), 0u) << arguments << ": " << run.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
    }
}

}  // namespace
