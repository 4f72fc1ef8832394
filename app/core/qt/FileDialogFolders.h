#pragma once
// Pointing file dialogs at a folder.  A non-empty folder also becomes the
// process's current folder; a file name already in the dialog keeps only its
// name part and is placed in the folder.

class QFileDialog;

void PointOpenDialogAtFolder(QFileDialog* dialog, const char* folder);
void PointSaveDialogAtFolder(QFileDialog* dialog, const char* folder);
void SetOpenDialogFolder(QFileDialog* dialog, const char* path);
void SetSaveDialogFolder(QFileDialog* dialog, const char* path);
