#pragma once
// Stored window placements applied to forms (WindowPlacement.h keeps them).

class QWidget;

// Saves the form's position and size under the section.
void SaveFormPlacement(QWidget* form, const char* section);

// Applies a stored placement; with screen defaults a missing one means the
// full-screen work size, without them nothing stored gives false.  Windows
// reaching past the screen are centred; 64 pixels or less are not applied.
bool RestoreFormPlacement(QWidget* form, const char* section, bool useScreenDefaults);

// The same, kept on the screen by moving just enough and within the owner's
// size from the screen origin.
bool RestoreFormPlacementWithin(QWidget* form, const char* section, QWidget* owner);

// Lets LoadWindowPlacement know the primary screen's work size.
void InstallScreenWorkSizeProvider();
