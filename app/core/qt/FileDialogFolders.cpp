/*
 * Puts a file dialog in a given folder and carries its file name over. All four entry points end
 * in PointAtFolder, so open and save dialogs behave alike, and a null dialog is ignored.
 */
#include "app/core/qt/FileDialogFolders.h"

#include <QFileDialog>
#include <string>

#include "app/core/PathParts.h"
#include "app/core/UnicodeNames.h"
#include "app/core/Utf8Files.h"

namespace {

void PointAtFolder(QFileDialog* dialog, const char* folder) {
    if (!dialog) return;
    std::string native;
    // A folder that cannot be converted is treated like an empty one: the process's folder stays
    // and the name is selected without a path.
    if (folder && *folder && !NativePathOf(folder, native)) native.clear();
    QString folderText = QString::fromStdString(native);
    dialog->setDirectory(folderText);
    if (!native.empty()) Utf8SetCurrentDirectory(native.c_str());
    QStringList selected = dialog->selectedFiles();
    if (selected.isEmpty()) return;
    QString name = selected.first();
    // The later of the two separators counts: in "a/b\c.txt" it is at 3, which leaves "c.txt".
    // With none, -1 + 1 keeps the whole name.
    int separator = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    name = name.mid(separator + 1);
    if (name.isEmpty()) return;
    dialog->selectFile(native.empty() ? name : folderText + '/' + name);
}

}  // namespace

void PointOpenDialogAtFolder(QFileDialog* dialog, const char* folder) {
    PointAtFolder(dialog, folder);
}
void PointSaveDialogAtFolder(QFileDialog* dialog, const char* folder) {
    PointAtFolder(dialog, folder);
}
void SetOpenDialogFolder(QFileDialog* dialog, const char* path) {
    PointOpenDialogAtFolder(dialog, path);
}
void SetSaveDialogFolder(QFileDialog* dialog, const char* path) {
    PointSaveDialogAtFolder(dialog, path);
}
