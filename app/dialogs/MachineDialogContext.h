#pragma once
// What the machine dialogs (message box, spindle warm-up, port message, Move
// To) work against: the command layer and its state flags (the program's
// own by default; tests put a layer over a simulated controller on a
// virtual clock in their place), and the few values of the program around
// them that those dialogs read.  GUI thread only.

class MachineCommandLayer;
struct MachineStateFlags;

struct MachineDialogContext {
    MachineCommandLayer* layer = nullptr;  // null: MachineLayer()
    MachineStateFlags* flags = nullptr;    // null: MachineFlags()
    // The voice setting of the message box; the box's voice button sets it.
    bool voiceOn = true;
    // The spindle speed saved when the running tool change started (rpm;
    // not a number when none was saved).
    double toolChangeSpindleRpm = 0;
};

MachineDialogContext& MachineDialogs();
MachineCommandLayer& MachineDialogLayer();
MachineStateFlags& MachineDialogFlags();
