// The machine message of CNC mode: texts, flags and pictures by the machine
// state, and the panel's place over the canvas.

#include <gtest/gtest.h>

#include <string>

#include "app/mainwindow/MachineMessage.h"

namespace {

// Returns the English text whatever the key, so the cases can compare plain wording.
std::string English(const char*, const char* english) {
    return english;
}

}  // namespace

TEST(MachineMessage, TextFlagsAndPictureFollowTheMachineState) {
    struct Case {
        const char* name;
        MachineMessageInput in;
        bool show;
        const char* text;
        int32_t flags;
        int picture;
    };
    // The six inputs are, in order: CNC mode, emergency stop, tool change, homing, homing Z only,
    // pause. Emergency stop hides the pause line. A pause during a tool change or homing replaces
    // the "Please, wait!" line and its flags but keeps the activity's own bit: 0x40002800 becomes
    // 0x800 | 0x10000400, and picture 1 becomes 3.
    const Case cases[] = {
        {"outside CNC mode", {false, true, false, false, false, true}, false, "", 0, -1},
        {"idle", {true, false, false, false, false, false}, false, "", 0, -1},
        {"emergency stop while paused: no pause line",
         {true, true, false, false, false, true},
         true,
         "  Machine in \"Emergency Stop\" mode!  ",
         0x10000200,
         3},
        {"tool change",
         {true, false, true, false, false, false},
         true,
         "  Tool change in progress ...  \n  Please, wait!  ",
         0x40002800,
         1},
        {"tool change while paused",
         {true, false, true, false, false, true},
         true,
         "  Tool change in progress ...  \n\n  Machine in \"Pause\" mode!  ",
         0x800 | 0x10000400,
         3},
        {"homing",
         {true, false, false, true, false, false},
         true,
         "  Home in progress ...  \n  Please, wait!  ",
         0x40005000,
         1},
        {"homing Z only while paused",
         {true, false, false, true, true, true},
         true,
         "  Home Z in progress ...  \n\n  Machine in \"Pause\" mode!  ",
         0x1000 | 0x10000400,
         3},
        {"pause alone",
         {true, false, false, false, false, true},
         true,
         "  Machine in \"Pause\" mode!  ",
         0x10000400,
         3},
    };
    for (const Case& c : cases) {
        const MachineMessage m = BuildMachineMessage(c.in, English);
        EXPECT_EQ(m.show, c.show) << c.name;
        EXPECT_EQ(m.text, c.text) << c.name;
        EXPECT_EQ(m.flags, c.flags) << c.name;
        EXPECT_EQ(MachineMessagePicture(m.flags), c.picture) << c.name;
    }
    // A negative value gives picture 0 even though -5 also has the bits for pictures 1, 2 and 3
    // set.
    EXPECT_EQ(MachineMessagePicture(-5), 0);
    EXPECT_EQ(MachineMessagePicture(0x20000000), 2);
}

TEST(MachineMessage, TranslatedTextsComeByTheirKeys) {
    const MachineMessage m = BuildMachineMessage({true, false, true, false, false, true},
                                                 [](const char* key, const char*) { return std::string(key); });
    // The callback returns bare keys, so the spaces around each line and the blank line between
    // them come from the message builder.
    EXPECT_EQ(m.text, "  [S048]  \n\n  [S053]  ");
}

TEST(MachineMessage, PanelIsCentredOnTheCanvasWithTheLabelBesideThePicture) {
    // Canvas at (10, 20), 800 x 600; picture box at x 4, 32 x 32; label 200 x 40.
    const MachineMessageGeometry g = LayoutMachineMessagePanel(10, 20, 800, 600, 4, 32, 32, 200, 40);
    // The width is 4 + 32 + 200 + 8 = 244, so the left edge is 10 + 556 / 2 = 288. The canvas
    // origin is added, as the panel is placed in the same coordinates as the canvas.
    EXPECT_EQ(g.panelLeft, 10 + (800 - (4 + 32 + 200 + 8)) / 2);
    EXPECT_EQ(g.panelTop, 20 + (600 - 48) / 2);
    EXPECT_EQ(g.panelWidth, 244);
    EXPECT_EQ(g.panelHeight, 48);
    EXPECT_EQ(g.labelLeft, 40);
    EXPECT_EQ(g.labelTop, 4);
    // The taller of label and picture sets the height: a 16 high label gives way to the 32 high
    // picture, plus 8 for the margins.
    EXPECT_EQ(LayoutMachineMessagePanel(0, 0, 800, 600, 4, 32, 32, 200, 16).panelHeight, 40);
}
