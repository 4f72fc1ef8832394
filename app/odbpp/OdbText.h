#pragma once
// TEXT features of ODB++ layers: the text variables ("$$DATE-DDMMYYYY",
// "$$X_MM", "$$LAYER" ...), the ISO week, and the clockwise turn with mirror
// that places the strokes of the standard font.  The drawing itself is the
// converter's (TODBpp::TextFeature, RenderText).

#include <cstddef>
#include <ctime>

// Expansion flags.
constexpr unsigned kTextUnknownVariable = 1;
constexpr unsigned kTextMissingContext = 2;  // LAYER, STEP or JOB empty
constexpr unsigned kTextInvalidCoordinate = 4;

// Copies the text into output[size] with its variables replaced by their
// values (date and time from `time`, coordinates in inches).  A variable
// that is unknown or has no value stays as written and sets its flag.
// False (output empty) when the result does not fit, or for no output.
bool ExpandTextVariables(const char* text, char* output, size_t size, const char* jobName, const char* stepName,
                         const char* layerName, const std::tm& time, double xInch, double yInch, unsigned& flags);

// x' = x cos a + y sin a, y' = y cos a - x sin a (clockwise by the angle in
// degrees), then x' negated when mirrored.
void RotateMirrorPoint(double x, double y, double angle, bool mirror, double& outX, double& outY);

bool IsIdentifierChar(unsigned char c);
bool IsLeapYear(int year);
// The ISO 8601 week (1 to 53) of the date's year, month and day.
int IsoWeekNumber(const std::tm& date);
