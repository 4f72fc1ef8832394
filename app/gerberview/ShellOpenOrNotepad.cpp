// Opening a layer file for the operator: with the desktop's opener, or "in
// Notepad" with the desktop's default program for plain text, the path
// handed over as one argument (no shell, no command line built from text).

#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "app/core/qt/DesktopOpen.h"
#include "app/gerberview/TGerberView.h"

namespace {

// The program of the desktop entry that opens text/plain, or empty.
QString DefaultTextEditor() {
    QProcess query;
    query.start("xdg-mime", {"query", "default", "text/plain"});
    if (!query.waitForFinished(2000)) return {};
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (id.isEmpty()) return {};
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    if (entry.isEmpty()) return {};
    QSettings desktop(entry, QSettings::IniFormat);
    const QString exec = desktop.value("Desktop Entry/Exec").toString();
    const QStringList words = QProcess::splitCommand(exec);
    return words.isEmpty() ? QString() : words.first();
}

void ShowOpenFailure(QWidget* owner, const std::string& path, const QString& reason) {
    const QString text = QStringLiteral("Cannot open file:\n") + QString::fromStdString(path) + "\n\n" + reason;
    QMessageBox::warning(owner, "Open file", text);
}

}  // namespace

void ShellOpenOrNotepad(QWidget* owner, const std::string& path, bool inNotepad) {
    if (!QFile::exists(QString::fromStdString(path))) {
        ShowOpenFailure(owner, path, QString::fromLocal8Bit(std::strerror(ENOENT)));
        return;
    }
    if (!inNotepad) {
        if (!ShellOpenFile(owner, path.c_str(), 1)) ShowOpenFailure(owner, path, "The desktop cannot open the file.");
        return;
    }
    const QString editor = DefaultTextEditor();
    if (editor.isEmpty() || !QProcess::startDetached(editor, {QString::fromStdString(path)}))
        ShowOpenFailure(owner, path, "No program for plain text could be started.");
}
