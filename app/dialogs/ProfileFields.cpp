#include "app/dialogs/ProfileFields.h"

#include <QComboBox>
#include <algorithm>
#include <cmath>

#include "app/dialogs/DialogUnits.h"

namespace {

constexpr double kInchPerMm = 0.03937007874015748;

ProfileFieldRow fieldRows[] = {
    {"%5.4f", 0.0001, 5.0, 0.000001}, {"%5.4f", 0.0001, 5.0, 0.000001}, {"%5.0f", 60, 120000, 1},
    {"%4.2f", 0.1, 50, 0.1},          {"%4.2f", 0.1, 240, 0.1},         {"%.4f", 0.0001, 0.5, 0.0001},
    {"%.4f", 1.0, 100.0, 0.0001},
};

double StepCount(double step) {
    return std::floor(1 / step + 0.5);
}

double RoundToStep(double value, double step) {
    double n = StepCount(step);
    return std::floor(value * n + 0.5) / n;
}

void ShowText(QComboBox* box, const std::string& text) {
    box->setEditText(QString::fromStdString(text));
}

// Clamps into the row; false when it had to.
bool ClampToRow(double* value, const ProfileFieldRow& row) {
    double clamped = std::clamp(*value, row.minimum, row.maximum);
    bool inside = clamped == *value;
    *value = clamped;
    return inside;
}

}  // namespace

const ProfileFieldRow& ProfileField(int row) {
    return fieldRows[std::clamp(row, 0, 6)];
}

void ApplyRateLimits(double maxFeedRate, double maxPlungeRate) {
    fieldRows[kRowFeed].maximum = maxFeedRate;
    fieldRows[kRowPlunge].maximum = maxPlungeRate;
}

void ShowProfileLength(QComboBox* box, int row, bool convert, double inches) {
    const ProfileFieldRow& field = ProfileField(row);
    if (!convert) {
        ShowText(box, FormatNumber(field.format, inches));
        return;
    }
    double value = DisplayIsMetric() ? inches * 25.4 : inches;
    ShowText(box, FormatNumber(field.format, RoundToStep(value, field.step)));
}

bool ReadProfileLength(QComboBox* box, double* inches, int row, bool convert) {
    const ProfileFieldRow& field = ProfileField(row);
    double value = ReadComboDouble(box);
    if (convert && DisplayIsMetric()) value *= kInchPerMm;
    value = RoundToStep(value, field.step);
    *inches = value;
    if (row == kRowRapidHeight) return true;
    return ClampToRow(inches, field);
}

void ShowProfileRate(QComboBox* box, int row, double inchesPerMinute) {
    double value = DisplayIsMetric() ? inchesPerMinute * 25.4 / 60 : inchesPerMinute;
    ShowText(box, FormatNumber(ProfileField(row).format, value));
}

bool ReadProfileRate(QComboBox* box, double* inchesPerMinute, int row) {
    const ProfileFieldRow& field = ProfileField(row);
    double value = ReadComboDouble(box);
    if (DisplayIsMetric()) value = value * kInchPerMm * 60;
    *inchesPerMinute = RoundToStep(value, field.step);
    return ClampToRow(inchesPerMinute, field);
}

void ShowProfileThickness(QComboBox* box, double mils) {
    double value = DisplayIsMetric() ? mils * 0.0254 : mils * 0.001;
    ShowText(box, FormatNumber(ProfileField(kRowThickness).format, value));
}

bool ReadProfileThickness(QComboBox* box, double* mils) {
    const ProfileFieldRow& field = ProfileField(kRowThickness);
    double inches = ReadComboDouble(box);
    if (DisplayIsMetric()) inches *= kInchPerMm;
    *mils = RoundToStep(inches, field.step) * 1000;
    return ClampToRow(mils, field);
}
