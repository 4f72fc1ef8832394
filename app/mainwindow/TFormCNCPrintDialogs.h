#pragma once
// What "Print ..." asks of the printing dialogs: whether a printer is
// selected, and the print preview over the print layers.  Tests replace
// them; the preview is a stand-in that logs its call until it exists.

#include <functional>

class TFormCNC;

struct PrintDialogHooks {
    std::function<bool()> hasValidPrinter;
    std::function<void(TFormCNC* owner)> showPreview;
};
PrintDialogHooks& PrintDialogs();
