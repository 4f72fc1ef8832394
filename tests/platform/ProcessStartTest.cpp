#include <gtest/gtest.h>

#include "platform/ProcessStart.h"

namespace {

using mivra::platform::RunProgram;

TEST(ProcessStart, ArgumentsReachTheProgramUnchanged) {
    // A shell would split or expand these; as one argument each they arrive as they are.
    EXPECT_EQ(RunProgram({"test", "a b;$(false)", "=", "a b;$(false)"}, 5000), 0);
    EXPECT_EQ(RunProgram({"sh", "-c", "exit 3"}, 5000), 3);
}

TEST(ProcessStart, MissingProgramOrEmptyVectorFails) {
    EXPECT_EQ(RunProgram({"/nonexistent/program"}, 1000), -1);
    EXPECT_EQ(RunProgram({}, 1000), -1);
    EXPECT_FALSE(mivra::platform::StartDetachedProgram({}));
}

}  // namespace
