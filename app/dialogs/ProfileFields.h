#pragma once
// The field table through which the settings dialog shows and reads every
// operation value: per row a printf format, a range and a step.  Values are
// held in inches, inches per minute, rpm and mils; in metric display
// lengths show in millimetres and rates in millimetres per second.

class QComboBox;

struct ProfileFieldRow {
    const char* format;
    double minimum;
    double maximum;
    double step;
};

enum ProfileFieldRowIndex : int {
    kRowLength = 0,
    kRowRapidHeight = 1,
    kRowSpindle = 2,
    kRowFeed = 3,
    kRowPlunge = 4,
    kRowPeckStep = 5,
    kRowThickness = 6,
};

const ProfileFieldRow& ProfileField(int row);

// The machine's maximum feed and plunge rates become the maxima of rows 3
// and 4 (50 and 240 before the first call).
void ApplyRateLimits(double maxFeedRate, double maxPlungeRate);

void ShowProfileLength(QComboBox* box, int row, bool convert, double inches);
// False when the value had to be clamped; row 1 is rounded, never clamped.
bool ReadProfileLength(QComboBox* box, double* inches, int row, bool convert);
void ShowProfileRate(QComboBox* box, int row, double inchesPerMinute);
bool ReadProfileRate(QComboBox* box, double* inchesPerMinute, int row);
void ShowProfileThickness(QComboBox* box, double mils);
bool ReadProfileThickness(QComboBox* box, double* mils);
