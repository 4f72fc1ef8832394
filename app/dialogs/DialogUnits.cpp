/*
 * Builds captions that carry the current display unit and moves numbers in and out of combo boxes.
 * The caption setters ask DisplayIsMetric at the moment of the call, so they have to be called
 * again after the unit changes.
 */
#include "app/dialogs/DialogUnits.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "app/mainwindow/ProgramMainSettings.h"

namespace {

QString Captioned(const std::string& caption, const char* unit) {
    return QString::fromStdString(caption.substr(0, 127)) + " " + unit + ":";
}

}  // namespace

bool DisplayIsMetric() {
    return ProgramMainSettings().unitsMm == 1;
}

void SetLengthUnitCaption(QLabel* label, const std::string& caption) {
    label->setText(Captioned(caption, DisplayIsMetric() ? "[mm]" : "[in]"));
}

void SetSmallLengthUnitCaption(QLabel* label, const std::string& caption) {
    label->setText(Captioned(caption, DisplayIsMetric() ? "[um]" : "[mil]"));
}

void SetRateUnitCaption(QLabel* label, const std::string& caption) {
    label->setText(Captioned(caption, DisplayIsMetric() ? "[mm/s]" : "[in/m]"));
}

void SetRateUnitCheckCaption(QAbstractButton* box, const std::string& caption) {
    box->setText(Captioned(caption, DisplayIsMetric() ? "[mm/s]" : "[in/m]"));
}

// Sets the edit text and not an index, so the value need not be among the listed items.
void SetComboInt(QComboBox* box, int value) {
    box->setEditText(QString::number(value));
}

int ReadComboInt(const QComboBox* box) {
    const double value = ReadComboDouble(box);
    // Clamping comes before the cast because converting a double outside the int range is
    // undefined. A text of "-2.9" gives -2.
    return static_cast<int>(std::clamp(std::trunc(value), -2147483647.0, 2147483647.0));
}

double ReadComboDouble(const QComboBox* box) {
    return ParseLeadingDouble(box->currentText().toStdString());
}

// Both limits belong to the range, and a NaN value fails both comparisons and is out of range.
bool InRange(double value, double minimum, double maximum) {
    return minimum <= value && value <= maximum;
}
