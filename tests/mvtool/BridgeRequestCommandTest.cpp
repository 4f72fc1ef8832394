/*
 * Passes whole request lines to mvtool bridge-request and compares the exit code and the complete
 * output, for accepted and refused requests alike.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/mvtool/RunMvtool.h"

namespace bridge_request_command_test {

using mivra::test::RunMvtool;

TEST(BridgeRequestCommand, PrintsTheRequestOrItsError) {
    struct Case {
        const char* arguments;  // as the shell passes them
        int exitCode;
        const char* output;
    };
    // The outer single quotes keep a request one shell argument, while the inner double quotes
    // reach the tool and hold a path with a space. 8mil is 8 * 0.0254 = 0.2032 mm; without -space
    // the result is 0, and a space without a unit is refused.
    const Case cases[] = {
        {"'-bridge:KiCad -bridge-version:0.3.3 -open-odbpp:\"/tmp/my job.zip\" -space:8mil'", 0,
         "path /tmp/my job.zip\nspace-mm 0.2032\nbridge KiCad\nbridge-version 0.3.3\n"},
        {"'-import-odbpp:/tmp/a.tgz'", 0, "path /tmp/a.tgz\nspace-mm 0\nbridge \nbridge-version \n"},
        {"'-space:0.2 -open-odbpp:a.zip'", 1,
         "error Invalid space value. Use a positive value followed by mm or mil.\n"},
        {"'-bridge:KiCad'", 1, "error An open-odbpp or import-odbpp command is required.\n"},
        {"", 1, "error bridge-request takes one request line\n"},
    };
    for (const Case& c : cases) {
        auto result = RunMvtool(std::string("bridge-request ") + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(result.output, c.output) << c.arguments;
    }
}

}  // namespace bridge_request_command_test
