#pragma once
// The dialogs of the insertion commands, installed by the program: "Custom
// hole ..." edits the hole diameter, "Custom Round Through-Hole Pad ..." the
// hole and pad diameters (inches).  Each returns whether it was confirmed;
// a dialog nobody installed is a logged stand-in that inserts nothing.

#include <functional>

class QWidget;

struct InsertDialogHooks {
    std::function<bool(QWidget* owner, double& holeDiameterIn)> customHole;
    std::function<bool(QWidget* owner, double& holeDiameterIn, double& padDiameterIn)> customPad;
};
void SetInsertDialogHooks(InsertDialogHooks hooks);
