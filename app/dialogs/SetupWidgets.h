#pragma once
// Small builders of the settings dialog's controls, shared by its files.

#include <QString>

struct MachineProfileFiles;
class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class QWidget;

QLabel* MakeLabel(const QString& text, QWidget* parent, const char* name = nullptr);
// An editable combo box that adds no typed entries.
QComboBox* MakeCombo(QWidget* parent, const char* name);
QCheckBox* MakeCheck(const QString& text, QWidget* parent, const char* name);
// A text button that widens with its row (the dialogs' speed buttons).
QToolButton* MakeSpeedButton(const QString& text, QWidget* parent, const char* name);
// Keys typed into a file-name box go through FileNameSafeChar.
void KeepFileNameSafe(QComboBox* box);

const MachineProfileFiles& InstalledMachineProfileFiles();

// Gives every named caption control of the dialog its kind (check box,
// radio button, label, speed button, group box), so that the translator
// finds the lines of the component table.
void MarkSetupComponentKinds(QWidget* form);
