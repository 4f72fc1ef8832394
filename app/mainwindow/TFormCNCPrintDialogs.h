#pragma once
// What "Print ..." asks of the printing dialogs: whether a printer is
// selected, and the print preview over the print layers (with the window's
// drawing of the pages, which the preview repeats after a change of how a
// page is drawn, and the project's path for the job title).  The program
// installs them; without them the preview is a stand-in that logs its call.

#include <functional>
#include <string>

class QWidget;

struct PrintDialogHooks {
    std::function<bool()> hasValidPrinter;
    std::function<void(QWidget* owner, std::function<int()> collect, const std::string& projectPath)> showPreview;
};
PrintDialogHooks& PrintDialogs();
