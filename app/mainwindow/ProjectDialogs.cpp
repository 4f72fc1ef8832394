/*
 * Supplies the project file choice, the question box and the error box as replaceable functions.
 * ProjectDialogs hands out one shared record, first filled by Defaults; a caller may put its own
 * functions in, and they stay until ResetProjectDialogs restores the defaults.
 */
#include "app/mainwindow/ProjectDialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

#include "app/core/DebugLog.h"

namespace {

// Without a screen (the offscreen and minimal platforms) nobody can answer a
// box, which would wait for ever: questions take No, file choices are
// cancelled and errors go to the debug log.
bool NoScreen() {
    const QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}

// The screen is tested inside each function when it runs, so the record can be made before the
// platform name is known.
ProjectDialogHooks Defaults() {
    ProjectDialogHooks hooks;
    hooks.chooseFile = [](QWidget* parent, const std::string& title, bool save, const std::string& folder,
                          const std::string& name) {
        if (NoScreen()) {
            DebugPrintf("%s: no screen, no file chosen\r\n", title.c_str());
            return std::string();
        }
        const QString filter = "Mivra Project (*.MVJ *.mvj)";
        // Folder "/jobs" and name "a.MVJ" start at "/jobs/a.MVJ"; without a name the dialog starts
        // in the folder.
        const QString start = QString::fromStdString(name.empty() ? folder : folder + "/" + name);
        QString chosen = save ? QFileDialog::getSaveFileName(parent, QString::fromStdString(title), start, filter)
                              : QFileDialog::getOpenFileName(parent, QString::fromStdString(title), start, filter);
        // "board" becomes "board.MVJ", while "board.mvj" stays as it is. A cancelled dialog gives
        // an empty string, which must stay empty, or the cancel would look like a chosen file.
        if (save && !chosen.isEmpty() && !chosen.endsWith(".MVJ", Qt::CaseInsensitive)) chosen += ".MVJ";
        return chosen.toStdString();
    };
    hooks.ask = [](QWidget* parent, const std::string& title, const std::string& text, bool offerCancel) {
        if (NoScreen()) {
            DebugPrintf("%s: %s: no screen, answered No\r\n", title.c_str(), text.c_str());
            return ProjectDialogHooks::No;
        }
        const auto buttons =
            QMessageBox::Yes | QMessageBox::No | (offerCancel ? QMessageBox::Cancel : QMessageBox::NoButton);
        const auto answer =
            QMessageBox::question(parent, QString::fromStdString(title), QString::fromStdString(text), buttons);
        // An answer that is neither Yes nor No counts as Cancel.
        return answer == QMessageBox::Yes  ? ProjectDialogHooks::Yes
               : answer == QMessageBox::No ? ProjectDialogHooks::No
                                           : ProjectDialogHooks::Cancel;
    };
    hooks.showError = [](QWidget* parent, const std::string& title, const std::string& text) {
        if (NoScreen()) {
            DebugPrintf("%s: %s\r\n", title.c_str(), text.c_str());
            return;
        }
        QMessageBox::critical(parent, QString::fromStdString(title), QString::fromStdString(text));
    };
    return hooks;
}

}  // namespace

ProjectDialogHooks& ProjectDialogs() {
    static ProjectDialogHooks hooks = Defaults();
    return hooks;
}

void ResetProjectDialogs() {
    // Assigns into the same record, so references taken earlier see the defaults again.
    ProjectDialogs() = Defaults();
}
