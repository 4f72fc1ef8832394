/*
 * Runs mvtool's gerber-info and checks exit code and printed text. Readable layers must give 0 and
 * the expected report lines; bad arguments or content must give 1 and an error message. The tests
 * share no variables, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/mvtool/TestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::Result;
using mivra::test::RunMvtool;

TEST(GerberInfoCommand, PrintsOneValueALine) {
    Result result = RunMvtool("gerber-info " + GerberFile("info.gbr"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              "flashes 2\n"
              "draws 1\n"
              "arcs 1\n"
              "regions 1\n"
              "apertures 3\n"
              "macros 1\n"
              "missing-dcodes 13\n"
              "bbox -6.000 -6.000 1506.000 2501.500\n"
              "step-repeat ignored\n");
}

TEST(GerberInfoCommand, ResolutionScalesTheBox) {
    Result result = RunMvtool("gerber-info --dpi 2000 " + GerberFile("info.gbr"));
    EXPECT_EQ(result.exitCode, 0);
    // No single factor turns the default box into this one: -6.000 becomes -11.000, but 2501.500
    // becomes 5001.500.
    EXPECT_NE(result.output.find("bbox -11.000 -11.000 3011.000 5001.500\n"), std::string::npos) << result.output;
}

TEST(GerberInfoCommand, Rs274dFileListsItsMissingCodes) {
    Result result = RunMvtool("gerber-info " + GerberFile("rs274d.gbr"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("missing-dcodes 10,11,12\n"), std::string::npos) << result.output;
    // The step-repeat line is left out altogether here, whereas info.gbr gets one.
    EXPECT_EQ(result.output.find("step-repeat"), std::string::npos);
}

TEST(GerberInfoCommand, FailuresPrintOneErrorLine) {
    const char* cases[] = {
        "gerber-info /nonexistent/layer.gbr",
        "gerber-info",
        "gerber-info x.gbr --dpi 0",
        "gerber-info x.gbr --dpi",
        "gerber-info x.gbr y.gbr",
        "no-such-command",
    };
    for (const char* arguments : cases) {
        Result result = RunMvtool(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << arguments << ": " << result.output;
        // The first newline must be the last character, so a second line fails. Empty output would
        // pass here, as both sides wrap to npos; the prefix check above rejects it.
        EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << arguments;
    }
    Result notGerber = RunMvtool("gerber-info " + GerberFile("rs274d.apt"));
    EXPECT_EQ(notGerber.exitCode, 1);
    EXPECT_NE(notGerber.output.find("unrecognised characters (line 1)"), std::string::npos) << notGerber.output;
}

}  // namespace
