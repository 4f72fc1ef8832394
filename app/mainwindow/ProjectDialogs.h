#pragma once
// The questions and file choices of the project commands.  The defaults are
// the toolkit's file dialog and message boxes; tests put answers in their
// place.

#include <functional>
#include <string>

class QWidget;

struct ProjectDialogHooks {
    enum Answer { Yes, No, Cancel };
    // The chosen path; empty when cancelled.  `folder` is where the dialog
    // starts, `name` the offered file name (save only).
    std::function<std::string(QWidget* parent, const std::string& title, bool save, const std::string& folder,
                              const std::string& name)>
        chooseFile;
    // A question with Yes/No (and Cancel when offered).
    std::function<Answer(QWidget* parent, const std::string& title, const std::string& text, bool offerCancel)> ask;
    // An error message box.
    std::function<void(QWidget* parent, const std::string& title, const std::string& text)> showError;
};

// The program's hooks; the defaults until replaced.
ProjectDialogHooks& ProjectDialogs();
// Puts the defaults back.
void ResetProjectDialogs();
