#pragma once
// Answers the next folder picker the program opens: notes what it showed,
// then types a folder into its edit box and accepts, or (no folder) cancels.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <string>

namespace mivra::test {

struct FolderPickerSeen {
    bool programs = false;  // the program's own picker (not a bare toolkit dialog)
    QString start;          // the folder it opened at
    bool editBox = false;
    bool newFolderButton = false;
    QPoint corner;  // its frame's top-left corner
};

// Runs once the event loop turns, which the picker's modal loop does.
inline void AnswerNextFolderPicker(FolderPickerSeen& seen, const std::string& chosen) {
    QTimer::singleShot(0, [&seen, chosen] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!picker) return;
        seen.programs = picker->objectName() == "BrowseFoldersDialog";
        seen.start = picker->directory().absolutePath();
        QLineEdit* edit = picker->findChild<QLineEdit*>("fileNameEdit");
        seen.editBox = edit && edit->isVisible();
        QToolButton* newFolder = picker->findChild<QToolButton*>("newFolderButton");
        seen.newFolderButton = newFolder && newFolder->isVisible();
        seen.corner = picker->frameGeometry().topLeft();
        if (chosen.empty() || !edit) {
            picker->reject();
            return;
        }
        edit->setText(QString::fromStdString(chosen));
        QMetaObject::invokeMethod(picker, "accept");
    });
}

}  // namespace mivra::test
