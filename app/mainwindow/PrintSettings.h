#pragma once
// The print preview's settings, apart from the print layers so that the
// settings reader and writer reach them without the layer structures.

#include <string>

// The print settings kept between openings of the preview (section
// "Print" of the main settings file): the scales in percent (10 to 1,000),
// the chosen printer, and a change counter that the preview raises and
// LoadPrintSettings clears (saved only when raised).
struct PrintSettings {
    double ScaleX = 100.0;
    double ScaleY = 100.0;
    std::string PrinterName;  // at most 128 characters
    int Changed = 0;
};
PrintSettings& PrintSettingsState();
bool PrintScaleValid(double percent);
// "Printer", "PrintScaleX", "PrintScaleY" (out of range or not a number:
// 100) and per record "P%i.N", "P%i.M", "P%i.C", "P%i.MC", "P%i.MCH"
// (defaults: the record's values); clears the change counter.
void LoadPrintSettings();
// Writes the same keys when the counter is raised; false otherwise.
bool SavePrintSettings();
