#pragma once
// Unit captions and small combo-box helpers shared by the set-up and tool
// dialogs.  The display unit is the main window's ("Units[mm]" 1:
// millimetres, else inches).  Numbers are parsed and printed independent of
// the user's locale.

#include <string>

#include "app/writers/DisplayValues.h"  // ParseLeadingDouble, FormatNumber

class QAbstractButton;
class QComboBox;
class QLabel;
class QWidget;

bool DisplayIsMetric();

// A caption cut to 127 characters with the display unit appended:
// "%s [mm]:" / "%s [in]:", "%s [um]:" / "%s [mil]:", "%s [mm/s]:" /
// "%s [in/m]:".
void SetLengthUnitCaption(QLabel* label, const std::string& caption);
void SetSmallLengthUnitCaption(QLabel* label, const std::string& caption);
void SetRateUnitCaption(QLabel* label, const std::string& caption);
void SetRateUnitCheckCaption(QAbstractButton* box, const std::string& caption);

void SetComboInt(QComboBox* box, int value);
// The whole number the text starts with, toward zero, held within the int
// range; 0 for an empty text.
int ReadComboInt(const QComboBox* box);
double ReadComboDouble(const QComboBox* box);  // 0 for an empty text
bool InRange(double value, double minimum, double maximum);
