#pragma once
// A number of a settings file or an entry field, checked against its range.
// It is taken as written only when the whole text is one number inside the
// range; otherwise it is replaced, by the nearer end of the range or by a
// default, as the range says, and the verdict says why so that the
// replacement can be named with the text as written.

#include <functional>
#include <string>
#include <string_view>

enum class SettingVerdict {
    kTaken,          // as written
    kOutside,        // a number outside the range (infinities too)
    kNoNumber,       // not a number ("", "abc", "12abc", "nan")
    kNoWholeNumber,  // a fraction where only whole numbers are meant
};

// What replaces a number outside the range.
enum class OutsideValue {
    kNearerEnd,
    kDefault,
};

struct SettingRange {
    double minimum = 0;
    double maximum = 0;  // +infinity: no upper end
    OutsideValue below = OutsideValue::kNearerEnd;
    OutsideValue above = OutsideValue::kNearerEnd;
    bool whole = false;  // whole numbers only (switches)
};

struct CheckedSetting {
    double value = 0;
    SettingVerdict verdict = SettingVerdict::kTaken;
};

// A number against its range.  `fallback` replaces a number the range says
// a default for on its side, and every value that is no number; a fallback
// outside the range is itself brought to its nearer end.
CheckedSetting CheckSetting(double number, const SettingRange& range, double fallback);
// A written text against its range.
CheckedSetting CheckSettingText(std::string_view written, const SettingRange& range, double fallback);

// Why a value was replaced, its numbers shown by `shown` and followed by
// the unit (may be empty): "is outside 0.05 to 0.94 in", "is not at least
// 0.1 in/min", "is no number", "is no whole number"; empty for kTaken.
std::string SettingVerdictText(SettingVerdict verdict, const SettingRange& range,
                               const std::function<std::string(double)>& shown, const std::string& unit);

// A written text as a message quotes it: printable ASCII, other bytes as
// '?', at most 40 characters and "..." after a longer one.
std::string WrittenSettingText(std::string_view written);
