#pragma once
// What "Print ..." asks of the printing dialogs: whether a printer is
// selected, and the print preview over the print layers (with the window's
// drawing of the pages, which the preview repeats after a change of how a
// page is drawn, and the project's path for the job title), and the box that
// tells the user there is no printer to print to.  The program installs the
// first two; without them the preview is a stand-in that logs its call.

#include <functional>
#include <string>

class QWidget;

struct PrintDialogHooks {
    std::function<bool()> hasValidPrinter;
    std::function<void(QWidget* owner, std::function<int()> collect, const std::string& projectPath)> showPreview;
    // A warning box with the title and text (kNoPrinterTitle, kNoPrinterText).
    std::function<void(QWidget* owner, const std::string& title, const std::string& text)> tellNoPrinter;
};
PrintDialogHooks& PrintDialogs();

inline constexpr char kNoPrinterTitle[] = "Mivra -> Print";
inline constexpr char kNoPrinterText[] =
    "There is no printer to print to.\n\n"
    "Install the Mivra virtual printer (its CUPS backend \"mivra\" comes with the package; Mivra adds the "
    "\"Mivra Printer\" queue at its next start), or set up a printer in the system's printer settings, "
    "then print again.";
