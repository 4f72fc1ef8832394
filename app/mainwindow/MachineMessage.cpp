/*
 * Turns the machine's state into a message and a place on the canvas, with plain functions that
 * keep no state between calls. The flags word links them: the builder combines a kind bit with the
 * high bit of a wait, pause or stop constant, and the picture function chooses by that high bit.
 * The layout function needs just the sizes of canvas, picture and label.
 */
#include "app/mainwindow/MachineMessage.h"

#include <algorithm>

namespace {

std::string Wrapped(const std::string& text) {
    return "  " + text + "  ";
}

}  // namespace

MachineMessage BuildMachineMessage(const MachineMessageInput& in, const MachineMessageTranslator& translate) {
    MachineMessage message;
    if (!in.cncMode) return message;
    std::string& text = message.text;
    bool built = false;
    if (in.emergencyStop) {
        text = Wrapped(translate("[S046]", "Machine in \"Emergency Stop\" mode!"));
        message.flags = kMachineMessageEmergency;
        built = true;
    } else if (in.toolChange || in.homing) {
        if (in.toolChange) {
            text = Wrapped(translate("[S048]", "Tool change in progress ..."));
        } else {
            text = Wrapped(in.homingZOnly ? translate("[S059]", "Home Z in progress ...")
                                          : translate("[S050]", "Home in progress ..."));
        }
        // Paused work gets neither the wait line nor bit 0x40000000. A running tool change gives
        // 0x40002800 and picture 1, a paused one 0x10000C00 and picture 3.
        if (!in.paused) {
            text += "\n" + Wrapped(in.toolChange ? translate("[S049]", "Please, wait!")
                                                 : translate("[S051]", "Please, wait!"));
            message.flags = in.toolChange ? kMachineMessageToolChangeWait : kMachineMessageHomingWait;
        }
        message.flags |= in.toolChange ? kMachineMessageToolChange : kMachineMessageHoming;
        built = true;
    }
    if (in.paused && !in.emergencyStop) {
        if (!text.empty()) text += "\n\n";
        text += Wrapped(translate("[S053]", "Machine in \"Pause\" mode!"));
        message.flags |= kMachineMessagePause;
        built = true;
    }
    message.show = built && text.size() > 2;
    return message;
}

int MachineMessagePicture(int32_t flags) {
    if (flags < 0) return 0;
    if (flags & 0x40000000) return 1;
    if (flags & 0x20000000) return 2;
    if (flags & 0x10000000) return 3;
    return -1;
}

MachineMessageGeometry LayoutMachineMessagePanel(int canvasLeft, int canvasTop, int canvasWidth, int canvasHeight,
                                                 int pictureLeft, int pictureWidth, int pictureHeight, int labelWidth,
                                                 int labelHeight) {
    MachineMessageGeometry g;
    // Half of the width left over goes to each side: canvas 800, picture at 4 with width 32 and
    // label 200 need 244, so the offset is 278.
    g.panelLeft = canvasLeft + (canvasWidth - (pictureLeft + pictureWidth + labelWidth + 8)) / 2;
    g.panelTop = canvasTop + (canvasHeight - (labelHeight + 8)) / 2;
    g.panelWidth = labelWidth + pictureLeft + pictureWidth + 8;
    g.panelHeight = std::max(labelHeight, pictureHeight) + 8;
    g.labelLeft = pictureLeft + pictureWidth + 4;
    g.labelTop = 4;
    return g;
}
