// mvtool odb-convert on the fixture job: the files it writes and its
// counts, the step it converts, and its errors; the working copy it made
// is gone when it ends.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

struct ConvertRun {
    std::vector<std::string> lines;
    int exitCode;
};

ConvertRun OdbConvert(const fs::path& temporary, const std::string& arguments) {
    fs::create_directories(temporary);
    const CommandResult result = RunCommand("env MIVRA_TEMP_DIR=" + Quoted(temporary) + " " + MVTOOL_PATH +
                                            " odb-convert " + arguments + " 2>/dev/null");
    ConvertRun run{{}, result.exitCode};
    std::istringstream text(result.output);
    for (std::string line; std::getline(text, line);) run.lines.push_back(line);
    return run;
}

TEST(OdbConvertCommand, FilesCountsAndErrors) {
    if (!HaveProgram("compress")) GTEST_SKIP() << "ncompress is not installed";
    TestEnvironment env;
    const fs::path job = env.root() / "kinds", out = env.root() / "out", temporary = env.root() / "tmp";
    WriteRecordKindsJob(job);
    // A compressed layer file makes the preparation copy the job.
    ASSERT_EQ(RunCommand("compress -f " + Quoted(job / "steps" / "pcb" / "profile") + " 2>&1").exitCode, 0);
    const ConvertRun run = OdbConvert(temporary, Quoted(job) + " " + Quoted(out));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"top-step pcb", "file excellon pcb_drill_plated.TXT",
                                        "file excellon pcb_drill_non_plated.TXT", "file gerber pcb_top_layer.GTL",
                                        "file gerber pcb_profile.GM1", "features 17", "skipped 0", "holes 3",
                                        "slots 160", "diagnostics 0", "pnp-rows 0"}));
    EXPECT_TRUE(fs::exists(out / "pcb_drill_plated.TXT"));
    EXPECT_TRUE(fs::is_empty(temporary)) << "the working copy is removed";

    const struct {
        std::string arguments;
        std::string line;
    } errors[] = {
        {Quoted(job) + " " + Quoted(out) + " --step other", "error no step named other"},
        {Quoted(job), "error usage: odb-convert JOB OUTDIR [--step NAME]"},
        {Quoted(job) + " " + Quoted(out) + " --steps pcb", "error unknown option --steps"},
        {Quoted(env.root() / "missing") + " " + Quoted(out),
         "error " + (env.root() / "missing").string() + ": input directory missing"},
    };
    for (const auto& e : errors) {
        const ConvertRun failed = OdbConvert(temporary, e.arguments);
        EXPECT_EQ(failed.exitCode, 1) << e.arguments;
        EXPECT_EQ(failed.lines, std::vector<std::string>{e.line}) << e.arguments;
    }
    const ConvertRun named = OdbConvert(temporary, Quoted(job) + " " + Quoted(env.root() / "named") + " --step PCB");
    EXPECT_EQ(named.exitCode, 0);
    EXPECT_EQ(named.lines.size(), 10u);
}

}  // namespace
}  // namespace mivra::test
