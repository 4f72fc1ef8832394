#pragma once
// The drop-down lists of the tool, drill, stencil and job dialogs: filling
// them, showing a value and reading the operator's choice back, in the
// display unit of the moment ("Units[mm]") and held to the machine's maxima
// ("max_feed_rate", "max_plunge_rate", "maxRPM"; 0 limits nothing).  The
// texts and rules are app/writers/DisplayValues; here they meet the combo
// box (its entries, its text and its selected index).  The operation is
// 0..4 or -1 for the current one.

#include <string>

#include "app/writers/DisplayValues.h"

class QComboBox;

// The machine's maxima from the main settings.
MachineLimits CurrentMachineLimits();

void FillFeedRateCombo(QComboBox* box, int operation, bool append);
int ShowFeedRateInCombo(QComboBox* box, int operation, double inchesPerMinute);
int ReadFeedRateCombo(const QComboBox* box, double* inchesPerMinute);
void FillPlungeRateCombo(QComboBox* box, int operation, bool append);
int ShowPlungeRateInCombo(QComboBox* box, int operation, double inchesPerMinute);
int ReadPlungeRateCombo(const QComboBox* box, double* inchesPerMinute);

void FillSpindleSpeedCombo(QComboBox* box, int operation, bool append);
int ShowSpindleSpeedInCombo(QComboBox* box, double rpm);
int ReadSpindleSpeedCombo(const QComboBox* box, double* rpm);

void FillPeckStepCombo(QComboBox* box, int operation, bool append);
int ShowPeckStepInCombo(QComboBox* box, int operation, double inches);
int ReadPeckStepCombo(const QComboBox* box, double* inches);

void FillToolTipCombo(QComboBox* box);
int ShowToolTipInCombo(QComboBox* box, double inches);
int ReadToolTipCombo(const QComboBox* box, double* inches);
// Values in mils; the list text becomes the value.
void FillStencilToolOffsetCombo(QComboBox* box, double mils);
void FillStencilToolTipCombo(QComboBox* box, double mils);
void FillStencilThicknessCombo(QComboBox* box, double mils);

// The names of the "*.mpf" files of the data folder, the entry equal to
// name selected (none when absent).
void FillMachineProfileCombo(QComboBox* box, const std::string& name);
bool ComboTextIsMpf(const QComboBox* box);
// The list text with the extension ".mpf" becomes the profile in force.
bool SelectMachineProfileFromCombo(const QComboBox* box);
