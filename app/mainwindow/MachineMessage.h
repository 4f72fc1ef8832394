#pragma once
// The machine message laid over the board canvas in CNC mode: its text and
// flags word from the machine state, the picture the flags select, and the
// panel's layout over the canvas.  No widgets here.

#include <cstdint>
#include <functional>
#include <string>

// Flags of the shown message.
constexpr int32_t kMachineMessageEmergency = 0x10000200;
constexpr int32_t kMachineMessageToolChange = 0x800;
constexpr int32_t kMachineMessageHoming = 0x1000;
constexpr int32_t kMachineMessageToolChangeWait = 0x40002000;
constexpr int32_t kMachineMessageHomingWait = 0x40004000;
constexpr int32_t kMachineMessagePause = 0x10000400;

struct MachineMessageInput {
    bool cncMode = false;
    bool emergencyStop = false;
    bool toolChange = false;   // the tool-change procedure runs
    bool homing = false;       // a homing run
    bool homingZOnly = false;  // the homing run homes the Z axis only
    bool paused = false;
};

struct MachineMessage {
    std::string text;
    int32_t flags = 0;
    // Whether the panel shows: in CNC mode, with a text of more than 2
    // characters.
    bool show = false;
};

// The text of a language key with its English default.
using MachineMessageTranslator = std::function<std::string(const char* key, const char* english)>;

// Each message wrapped as "  %s  "; emergency stop alone, else the tool
// change or the homing with "Please, wait!" unless paused, then the pause
// after two line breaks.
MachineMessage BuildMachineMessage(const MachineMessageInput& in, const MachineMessageTranslator& translate);

// The picture of a flags word: 0 when negative, 1 for bit 0x40000000, 2 for
// 0x20000000, 3 for 0x10000000, otherwise -1 (none).
int MachineMessagePicture(int32_t flags);

struct MachineMessageGeometry {
    int panelLeft = 0, panelTop = 0, panelWidth = 0, panelHeight = 0;
    int labelLeft = 0, labelTop = 0;
};

// The panel centred on the canvas's client area, the picture box at its
// left, the label beside it, 4 pixels of margin.
MachineMessageGeometry LayoutMachineMessagePanel(int canvasLeft, int canvasTop, int canvasWidth, int canvasHeight,
                                                 int pictureLeft, int pictureWidth, int pictureHeight, int labelWidth,
                                                 int labelHeight);
