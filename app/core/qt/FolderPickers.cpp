/*
 * Runs a modal directory dialog and copies the chosen path to the caller's buffer. Both
 * BrowseForFolder functions make a dialog object on the stack and leave the rest to Browse, which
 * sets folder and title and calls Execute. Execute is shared by both classes and reaches their
 * differences through the virtual OwnerWindow and Prepare. The folder member is input and output
 * at once: it holds the start folder until an accepted choice replaces it.
 */
#include "app/core/qt/FolderPickers.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/Utf8Text.h"
#include "app/core/qt/AnsiText.h"

namespace {

QString StandardPath(QStandardPaths::StandardLocation location) {
    return QStandardPaths::writableLocation(location);
}

bool Browse(TBrowseFoldersDialog& dialog, const char* title, const char* startFolder, char* out, int size) {
    // Stops exceptions from reaching the callers. Only an exception beeps; a cancel or a path that
    // does not fit is a silent false.
    try {
        dialog.SetFolder(startFolder ? startFolder : "");
        dialog.Title = title ? title : "";
        if (!dialog.Execute()) return false;
        return CopyUtf8Checked(dialog.Folder().c_str(), out, size);
    } catch (...) {
        LoggedBeep(0);
        return false;
    }
}

}  // namespace

// Roots not listed here give an empty text, on which Execute sets neither a sidebar nor a fallback
// folder.
std::string BrowseRootPath(tagTBrowseFoldersRoot root) {
    QString path;
    switch (root) {
        case bfrDesktop:
        case bfrDesktopDir:
            path = StandardPath(QStandardPaths::DesktopLocation);
            break;
        case bfrDrives:
            path = "/";
            break;
        case bfrFonts:
            path = StandardPath(QStandardPaths::FontsLocation);
            break;
        case bfrPersonal:
            path = StandardPath(QStandardPaths::DocumentsLocation);
            break;
        case bfrPrograms:
        case bfrStartMenu:
            path = StandardPath(QStandardPaths::ApplicationsLocation);
            break;
        default:
            break;
    }
    return path.toStdString();
}

TBrowseFoldersDialog::TBrowseFoldersDialog(QObject* owner) : QObject(owner) {}

void TBrowseFoldersDialog::SetFolder(const std::string& folder) {
    folder_ = std::string(TrimAscii(folder, " "));
}

QWidget* TBrowseFoldersDialog::OwnerWindow() const {
    return QApplication::activeWindow();
}

void TBrowseFoldersDialog::Prepare(QFileDialog&) {}

bool TBrowseFoldersDialog::Execute() {
    QFileDialog dialog(OwnerWindow());
    dialog.setObjectName("BrowseFoldersDialog");
    // Prepare looks up child widgets by name, which exist only in the toolkit's own dialog, so
    // this must be set before it runs.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    if (!Title.empty()) dialog.setWindowTitle(AnsiBytesToQString(Title));
    const std::string root = BrowseRootPath(Root);
    // Replaces the usual sidebar entries, leaving the root as the only shortcut. It does not
    // confine the operator to that root.
    if (!root.empty()) dialog.setSidebarUrls({QUrl::fromLocalFile(QString::fromStdString(root))});
    const QString start = QString::fromUtf8(folder_.c_str());
    // A start folder that does not exist gives way to the root: with bfrDrives and a missing
    // "/data/x" the dialog opens at "/".
    if (!start.isEmpty() && QFileInfo(start).isDir()) {
        dialog.setDirectory(start);
    } else if (!root.empty()) {
        dialog.setDirectory(QString::fromStdString(root));
    }
    // Comes last before exec, so that a derived class can override the settings made above.
    Prepare(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    const QFileInfo folder(chosen.front());
    // Only the last part of the path, thus empty for "/". It is set before the folder check, so a
    // choice refused there still changes it, while folder_ keeps its old value.
    DisplayName = folder.fileName().toStdString();
    if (!folder.isDir()) return false;
    // Removes "." and ".." parts and doubled separators from the text; symbolic links are not
    // resolved.
    folder_ = QDir::cleanPath(folder.absoluteFilePath()).toStdString();
    return true;
}

TBrowseFoldersDialogNew::TBrowseFoldersDialogNew(QObject* owner, QWidget* ownerWindow, bool noNewFolder)
    : TBrowseFoldersDialog(owner), ownerWindow_(ownerWindow), noNewFolder_(noNewFolder) {
    Root = bfrDrives;
}

QWidget* TBrowseFoldersDialogNew::OwnerWindow() const {
    return ownerWindow_ ? ownerWindow_ : QApplication::activeWindow();
}

void TBrowseFoldersDialogNew::Prepare(QFileDialog& dialog) {
    // The edit box and the validation of a typed path are the dialog's own.
    if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) edit->setVisible(true);
    // The widget names are internal to the toolkit's dialog. The lookups are therefore checked for
    // null, and a dialog without such a widget still works, only without the adjustment.
    if (noNewFolder_)
        if (auto* button = dialog.findChild<QToolButton*>("newFolderButton")) button->hide();
    if (QWidget* parent = OwnerWindow()) {
        const QPoint corner = parent->frameGeometry().topLeft() + QPoint(150, 90);
        // Moved now and once more when exec's event loop runs, because showing the dialog can
        // place it anew. With the owner's frame at 200, 100 the corner is 350, 190. Having the
        // dialog as context drops the timer if it is destroyed first, which keeps the captured
        // reference valid.
        QTimer::singleShot(0, &dialog, [&dialog, corner] { dialog.move(corner); });
        dialog.move(corner);
    }
}

bool BrowseForFolder(QObject* owner, const char* title, const char* startFolder, char* out, int size) {
    TBrowseFoldersDialog dialog(owner);
    return Browse(dialog, title, startFolder, out, size);
}

bool BrowseForFolderEx(QObject* owner, QWidget* ownerWindow, const char* title, const char* startFolder, char* out,
                       int size, bool noNewFolder) {
    TBrowseFoldersDialogNew dialog(owner, ownerWindow, noNewFolder);
    return Browse(dialog, title, startFolder, out, size);
}
