// The spacing of the tool-change and spindle-stop command texts.

#include <gtest/gtest.h>

#include <string>

#include "app/toolpath/MachineCommandTexts.h"

// Passes each text through the shared strings, which are rewritten in place: the tool change is
// trimmed and led by one space, up to 63 characters; the spindle stop keeps leading spaces and
// ends in one, up to 31.
TEST(MachineCommandTexts, SpacingTable) {
    struct Case {
        std::string given, toolChange, spindleStop;
    } cases[] = {
        {"M06", " M06", "M06 "},
        {"  M06  ", " M06", "  M06 "},
        {"", "", ""},
        {"   ", "", ""},
        {std::string(70, 'M'), " " + std::string(62, 'M'), std::string(30, 'M') + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.given + "'");
        ToolChangeCommandText() = c.given;
        ToolChangeCommandSpaced();
        EXPECT_EQ(ToolChangeCommandText(), c.toolChange);
        SpindleStopCommandText() = c.given;
        SpindleStopCommandSpaced();
        EXPECT_EQ(SpindleStopCommandText(), c.spindleStop);
    }
    // Both strings outlive the test, so plain codes are put back.
    ToolChangeCommandText() = "M06";
    SpindleStopCommandText() = "M05";
}
