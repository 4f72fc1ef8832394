#pragma once
// What other windows, dialogs and the undo journal ask of the main window.
// Each function looks the main window up and acts on it while it exists;
// without one (before it is built, after it is gone, in a program that has
// none) it does nothing and returns the value its comment names.  GUI
// thread only.

#include <QSize>
#include <string>

class QWidget;

// Sets the main window's enabled state when it differs; false.
bool EnableMainWindow(bool enable);

// ---- for the markers dialog, the pick-and-place and fiducial windows ------
void ShowMainTackMarks();
void HideMainTackMarks();
// The text replaces the program editor's, marked modified, with no process
// selected, so the next run takes the editor's text; false.
bool LoadProgramIntoEditor(const std::string& text);
// The window is in CNC mode; false.
bool MainWindowCncMode();
// The board Y (inches) of the desk's central line, where registration pins
// go; false.
bool MainCentralLineY(double& y);
// The board view shifted by a canvas delta within the desk; 0.
int ScrollMainView(int dx, int dy);
// The board view's zoom (percent, as the zoom box shows it); 1.0.
double GetMainViewScale();
// Sets the zoom (percent) only when it differs from the present one by more
// than 0.1; mode non-zero applies it without reading the zoom box back.
void SetMainViewScale(int mode, double zoom);
// The client size of the board view (pixels); empty.
QSize MainBoardViewSize();
// The current view record brought up to date, every item placed by it;
// nothing.
void RefreshMainViewRecord();
// The side of the view selector: 'B' for an odd item index, 'T' for an even
// one; the argument when nothing is selected; the argument.
char QueryMainPnpSetting(char side);
// Raises the main window's refresh request; nothing.
void RaiseMainRefreshRequest();

// ---- for the undo journal ----------------------------------------------------
// Refused in CNC mode; loads the snapshot (merged, or in place of the job),
// and counts a change when it loaded; a snapshot that does not load leaves
// the job as it was.  False when nothing was loaded.
bool RestoreProjectSnapshot(const std::string& path, bool merge);
// The tree, panorama, information text, captions and the objects' pop-up
// menu after the table changed under them.
void RefreshAfterUndo();

// ---- the running program's status comment ------------------------------------
// Both act on the program runner while the main window has one.
void SetStatusComment(const std::string& text);
void ClearStatusComment();
