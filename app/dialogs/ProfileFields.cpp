/*
 * Connects editable combo boxes to the machine profile's text conversions: showing formats a value
 * into the box, reading passes the box's text on and hands back the verdict. Both ask for the
 * display unit at the time of the call, so a box filled before a unit change must be shown again
 * before it is read.
 */
#include "app/dialogs/ProfileFields.h"

#include <QComboBox>

#include "app/dialogs/DialogUnits.h"

namespace {

void ShowText(QComboBox* box, const std::string& text) {
    box->setEditText(QString::fromStdString(text));
}

std::string BoxText(const QComboBox* box) {
    return box->currentText().toStdString();
}

}  // namespace

void ShowProfileLength(QComboBox* box, int row, bool convert, double inches) {
    ShowText(box, ShowProfileLength(row, convert, DisplayIsMetric(), inches));
}

SettingVerdict ReadProfileLength(QComboBox* box, double* inches, int row, bool convert) {
    return ReadProfileLength(BoxText(box), row, convert, DisplayIsMetric(), *inches);
}

void ShowProfileRate(QComboBox* box, int row, double inchesPerMinute) {
    ShowText(box, ShowProfileRate(row, DisplayIsMetric(), inchesPerMinute));
}

SettingVerdict ReadProfileRate(QComboBox* box, double* inchesPerMinute, int row) {
    return ReadProfileRate(BoxText(box), row, DisplayIsMetric(), *inchesPerMinute);
}

void ShowProfileThickness(QComboBox* box, double mils) {
    ShowText(box, ShowProfileThickness(DisplayIsMetric(), mils));
}

SettingVerdict ReadProfileThickness(QComboBox* box, double* mils) {
    return ReadProfileThickness(BoxText(box), DisplayIsMetric(), *mils);
}
