#pragma once
// The settings dialog lives above the main window: the program installs the
// function that shows it, and the "Setup" button runs that function and
// applies what the dialog reports.

#include <functional>

class QWidget;

struct SettingsDialogOutcome {
    int colorChanges = 0;                                       // colour boxes or profile edited
    bool machineChanged = false;                                // the desk below holds new values
    double deskWidthIn = 0, deskHeightIn = 0, deskDepthIn = 0;  // usable sizes
    double resolutionDpi = 0;                                   // machine steps per inch
};

// Shows the dialog modally over `owner` and reports what changed.
using SettingsDialogRunner = std::function<SettingsDialogOutcome(QWidget* owner)>;

void SetSettingsDialogRunner(SettingsDialogRunner runner);
const SettingsDialogRunner& InstalledSettingsDialogRunner();
