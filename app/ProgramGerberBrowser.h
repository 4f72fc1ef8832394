#pragma once
// The Gerber browser as the main window's Gerber and drill import dialog:
// opened with the main settings, its remembered state written back, and its
// hand-over turned into the layer import's request.

class QWidget;
struct GerberImportChoice;

// Runs the browser modally; true when Import closed it with something to import.
bool RunGerberBrowserDialog(QWidget* owner, GerberImportChoice& choice);
// Installs it as the import commands' Gerber dialog, with the drill format dialog it opens.
void InstallGerberBrowserDialog();
