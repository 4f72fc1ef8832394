#include "app/mainwindow/ProjectDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

ProjectDialogHooks Defaults() {
    ProjectDialogHooks hooks;
    hooks.chooseFile = [](QWidget* parent, const std::string& title, bool save, const std::string& folder,
                          const std::string& name) {
        const QString filter = "Mivra Project (*.MVJ *.mvj)";
        const QString start = QString::fromStdString(name.empty() ? folder : folder + "/" + name);
        QString chosen = save ? QFileDialog::getSaveFileName(parent, QString::fromStdString(title), start, filter)
                              : QFileDialog::getOpenFileName(parent, QString::fromStdString(title), start, filter);
        if (save && !chosen.isEmpty() && !chosen.endsWith(".MVJ", Qt::CaseInsensitive)) chosen += ".MVJ";
        return chosen.toStdString();
    };
    hooks.ask = [](QWidget* parent, const std::string& title, const std::string& text, bool offerCancel) {
        const auto buttons =
            QMessageBox::Yes | QMessageBox::No | (offerCancel ? QMessageBox::Cancel : QMessageBox::NoButton);
        const auto answer =
            QMessageBox::question(parent, QString::fromStdString(title), QString::fromStdString(text), buttons);
        return answer == QMessageBox::Yes  ? ProjectDialogHooks::Yes
               : answer == QMessageBox::No ? ProjectDialogHooks::No
                                           : ProjectDialogHooks::Cancel;
    };
    hooks.showError = [](QWidget* parent, const std::string& title, const std::string& text) {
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
    ProjectDialogs() = Defaults();
}
