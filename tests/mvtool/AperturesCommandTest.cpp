/*
 * Runs mvtool apertures as a child command on an RS-274-D layer and checks both what it prints and
 * the first bytes of the layer it writes. Each test makes its own TestEnvironment and writes below
 * its root, so outputs do not meet. The first two tests use the small rs274d layer, once to
 * success and once through refusals; the last one runs a corpus layer when it is there.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/mvtool/TestFiles.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;

using mivra::test::RunMvtool;
using mivra::test::TestEnvironment;

}  // namespace

// The layer uses three codes that it does not define. Without --format the output header states
// inches, absolute, 2.3 digits; the 24 bytes compared are exactly the two header lines with their
// CR LF.
TEST(AperturesCommand, GivesTheLayerItsListAndFormat) {
    TestEnvironment env;
    const std::string out = (env.root() / "out.gbr").string();
    auto result = RunMvtool("apertures " + GerberFile("rs274d.gbr") + " " + GerberFile("rs274d.apt") + " " + out);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "missing 3\napplied 3\ndefined 3\nstill-missing -\n");
    EXPECT_EQ(ReadFileBytes(out).substr(0, 24), "%FSLAX23Y23*%\r\n%MOIN*%\r\n");

    const std::string partial = (env.root() / "partial.apt").string();
    // Of these three entries only D11 takes effect: D12 stays missing although it is listed as a
    // Donut, and D99 is no code the layer lacks. The temporary stream closes at the end of the
    // statement, so the text is on disk before the command reads it.
    std::ofstream(partial) << "D11 Round 0.02\nD12 Donut 0.02 0.03\nD99 Round 0.01\n";
    result = RunMvtool("apertures " + GerberFile("rs274d.gbr") + " " + partial + " " + out + " --format mm,inc,3,4,D");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "missing 3\napplied 1\ndefined 1\nstill-missing 10,12\n");
    // The option mm,inc,3,4,D turns up as FSDI, X34Y34 and MOMM. The size 0.02 goes into the
    // aperture definition as 0.0200, without scaling.
    EXPECT_EQ(ReadFileBytes(out).substr(0, 38), "%FSDIX34Y34*%\r\n%MOMM*%\r\n%ADD11C,0.0200");
}

TEST(AperturesCommand, RefusesAnUnreadableLayerOrAnEmptyList) {
    TestEnvironment env;
    const std::string out = (env.root() / "out.gbr").string();
    const std::string empty = (env.root() / "empty.apt").string();
    // A comment and D5 make an empty list, since aperture codes start at D10.
    std::ofstream(empty) << "* nothing here\nD5 Round 0.05\n";
    const struct {
        std::string arguments;
        const char* error;
    } cases[] = {
        {(env.root() / "absent.gbr").string() + " " + GerberFile("rs274d.apt") + " " + out, "error cannot open"},
        {GerberFile("rs274d.gbr") + " " + empty + " " + out, "error invalid aperture file"},
        {GerberFile("rs274d.gbr") + " " + GerberFile("rs274d.apt") + " " + out + " --format inch,abs,9,3,L",
         "error --format"},
        {GerberFile("rs274d.gbr") + " " + GerberFile("rs274d.apt"), "error usage"},
    };
    for (const auto& c : cases) {
        const auto result = RunMvtool("apertures " + c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.arguments;
        EXPECT_EQ(result.output.rfind(c.error, 0), 0u) << result.output;
    }
    // Three of the refused commands named this same output, so one check after the loop covers
    // them.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The format is given by hand because an RS-274-D layer does not state its own.
TEST(AperturesCommand, CorpusRs274dLayerLeavesNoCodeMissing) {
    auto layer = mivra::test::CorpusPath("gerbv/example/ekf/l1.off");
    auto list = mivra::test::CorpusPath("gerbv/example/ekf/ekf.gap");
    if (!layer || !list) GTEST_SKIP() << "corpus gerbv/example/ekf not present";
    TestEnvironment env;
    const std::string out = (env.root() / "l1.gbr").string();
    const auto result =
        RunMvtool("apertures " + layer->string() + " " + list->string() + " " + out + " --format inch,abs,2,3,L");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("still-missing -\n"), std::string::npos) << result.output;
}
