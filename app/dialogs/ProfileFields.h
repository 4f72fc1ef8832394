#pragma once
// The settings dialog's operation fields on combo boxes.  The field table,
// its rate limits and the conversions are the machine profile's own
// (app/writers/OperationSettings); values are held in inches, inches per
// minute, rpm and mils, and in metric display lengths show in millimetres
// and rates in millimetres per second.

#include "app/writers/OperationSettings.h"

class QComboBox;

void ShowProfileLength(QComboBox* box, int row, bool convert, double inches);
// Whether the typed text was taken as typed (see OperationSettings.h).
SettingVerdict ReadProfileLength(QComboBox* box, double* inches, int row, bool convert);
void ShowProfileRate(QComboBox* box, int row, double inchesPerMinute);
SettingVerdict ReadProfileRate(QComboBox* box, double* inchesPerMinute, int row);
void ShowProfileThickness(QComboBox* box, double mils);
SettingVerdict ReadProfileThickness(QComboBox* box, double* mils);
