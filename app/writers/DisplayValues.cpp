/*
 * Converts feed and plunge rates, spindle speeds, peck steps and short lengths between the
 * program's inch-based values and the operator's texts. Fixed tables pair a row name with a value,
 * where 0 marks the default row, whose text can carry an operation's own default in brackets. The
 * functions that show a rate or speed look for an exact table value before printing a number.
 * ReadRate, ReadSpindleSpeed and ReadPeckStep look for an exact row name before parsing a number,
 * and return the row or -1. DXF unit codes are turned into inch factors separately at the end.
 */
#include "app/writers/DisplayValues.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>

#include "app/core/Length.h"
#include "app/core/ToolKey.h"
#include "app/writers/OperationProfile.h"

namespace {

// One sixtieth, the counterpart of the factor 60 in FeedRateFromDisplay.
constexpr double kMinutesToSeconds = 0.016666666666666666;

// Row positions are handed out as indices by the show and read functions, so inserting or moving a
// row changes what callers receive.
constexpr ValueRow kFeedRates[] = {{"default", 0}, {"18.0", 18}, {"15.0", 15}, {"12.5", 12.5},
                                   {"10.0", 10},   {"7.5", 7.5}, {"5.0", 5},   {"2.5", 2.5}};
constexpr ValueRow kPlungeRates[] = {{"default", 0}, {"40.0", 40}, {"35.0", 35}, {"30.0", 30}, {"25.0", 25},
                                     {"20.0", 20},   {"15.0", 15}, {"10.0", 10}, {"5.0", 5}};
// The last name starts with a space; "5000" typed without it matches no row and is read as a
// number, giving the same speed with row -1.
constexpr ValueRow kSpindleSpeeds[] = {
    {"default", 0},   {"100000", 100000}, {"90000", 90000}, {"80000", 80000}, {"70000", 70000}, {"60000", 60000},
    {"55000", 55000}, {"50000", 50000},   {"45000", 45000}, {"40000", 40000}, {"35000", 35000}, {"30000", 30000},
    {"25000", 25000}, {"20000", 20000},   {"15000", 15000}, {"10000", 10000}, {" 5000", 5000}};
// Values are in mils, unlike the inches used elsewhere, so readers multiply by 0.001; "none" then
// becomes -100.0, which IsNoneValue still recognises.
constexpr ValueRow kPeckSteps[] = {{"none", -100000}, {"default", 0},   {"40.0 mil", 40}, {"30.0 mil", 30},
                                   {"25.0 mil", 25},  {"20.0 mil", 20}, {"15.0 mil", 15}, {"10.0 mil", 10},
                                   {"7.0 mil", 7},    {"5.0 mil", 5},   {"3.0 mil", 3},   {"2.0 mil", 2},
                                   {"1.0 mil", 1}};
// These two indices must follow the order of kPeckSteps.
constexpr int kPeckNoneRow = 0;
constexpr int kPeckDefaultRow = 1;

ValueTable RateTable(RateKind kind) {
    return kind == RateKind::Feed ? FeedRateTable() : PlungeRateTable();
}

double OperationRate(RateKind kind, int operation) {
    return kind == RateKind::Feed ? GetFeedRate(operation) : GetPlungeRate(operation);
}

// "%.1f" of a rate in the display unit, rounded to 0.1.
std::string RateText(double inchesPerMinute, bool metric) {
    // Rounds before printing, so the format only writes out a value already settled: 5 in/min is
    // 2.1167 mm/s and shows as "2.1".
    return FormatNumber("%.1f", RoundToStep(RateToDisplay(inchesPerMinute, metric), 0.1));
}

// The row whose name is exactly the text; -1 when none.
int FindTableName(ValueTable table, const std::string& text) {
    for (size_t i = 0; i < table.size(); ++i)
        if (text == table[i].name) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::string FormatNumber(const char* format, double value) {
    // The format must take exactly one double; a text longer than 63 characters is cut.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

double RoundToStep(double value, double step) {
    // The step must be one divided by a whole number: 0.1 gives n = 10, so 7.62 becomes
    // floor(76.7) / 10 = 7.6. A step of 0.3 would round to thirds, and one above 2 would make n
    // zero.
    const double n = std::floor(1.0 / step + 0.5);
    return std::floor(value * n + 0.5) / n;
}

double MillimetresToThousandths(double inches) {
    return RoundToStep(inches * Length::kMmPerInch, 0.001);
}

double LimitToMachineMaximum(double value, double maximum) {
    return maximum > 0 && value > maximum ? maximum : value;
}

ValueTable FeedRateTable() {
    return kFeedRates;
}
ValueTable PlungeRateTable() {
    return kPlungeRates;
}
ValueTable SpindleSpeedTable() {
    return kSpindleSpeeds;
}
ValueTable DiameterTable(bool metric) {
    return StandardDiameters(metric);
}

int FindTableRow(ValueTable table, double value) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].value == value) return static_cast<int>(i);
    return -1;
}

double SnapToTableValue(ValueTable table, double value, double tolerance) {
    // Takes the first row within reach, not the nearest, so the tolerance has to stay below half
    // the distance between rows.
    for (const ValueRow& row : table)
        if (std::fabs(row.value - value) <= tolerance) return row.value;
    return value;
}

bool IsNoneValue(double inches) {
    // The small margin keeps a rounding error just below 0 from counting as "none".
    return inches <= -0.00001;
}
bool IsPositiveLength(double inches) {
    // Lies just under 0.0001 in, so a length of 0.1 mil still passes when arithmetic leaves it
    // slightly short.
    return inches >= 0.000099999;
}
bool IsValidToolTip(double inches) {
    return inches >= 0 && inches <= 0.05;
}

// ---- rates ---------------------------------------------------------------------

double RateToDisplay(double inchesPerMinute, bool metric) {
    // 18 in/min gives 18 x 25.4 / 60 = 7.62 mm/s.
    return metric ? inchesPerMinute * Length::kMmPerInch * kMinutesToSeconds : inchesPerMinute;
}
double FeedRateFromDisplay(double shown, bool metric) {
    return metric ? shown * Length::kInchPerMm * 60 : shown;
}
double PlungeRateFromDisplay(double shown, bool metric) {
    return FeedRateFromDisplay(shown, metric);
}

std::string RateRowText(RateKind kind, int row, int operation, bool metric) {
    // The row must be a valid index, as nothing checks it here; callers test for -1 first.
    const ValueRow& entry = RateTable(kind)[static_cast<size_t>(row)];
    // Row names are inch figures, so metric display prints the converted value instead.
    if (entry.value > 0) return metric ? RateText(entry.value, metric) : entry.name;
    if (operation >= 0) {
        const double own = OperationRate(kind, operation);
        if (own > 0) return "(" + RateText(own, metric) + ")";
    }
    return entry.name;
}

std::vector<std::string> RateListTexts(RateKind kind, int operation, bool append, bool metric) {
    std::vector<std::string> texts;
    const ValueTable table = RateTable(kind);
    // When appending, the default row is left out and list entry 0 is table row 1, so list index
    // and table row then differ by one.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].value > 0 || !append) texts.push_back(RateRowText(kind, static_cast<int>(i), operation, metric));
    return texts;
}

ShownValue ShowRate(RateKind kind, int operation, double inchesPerMinute, bool metric) {
    const int row = FindTableRow(RateTable(kind), inchesPerMinute);
    // A row's text comes from the same function that fills the list, so the shown text equals its
    // list entry.
    if (row >= 0) return {row, RateRowText(kind, row, operation, metric)};
    return {-1, RateText(inchesPerMinute, metric)};
}

int ReadRate(RateKind kind, const std::string& text, bool metric, const MachineLimits& limits,
             double* inchesPerMinute) {
    const ValueTable table = RateTable(kind);
    const std::string typed = text.substr(0, 255);
    const int row = FindTableName(table, typed);
    if (row >= 0) {
        *inchesPerMinute = table[static_cast<size_t>(row)].value;
        return row;
    }
    // Snapping undoes rounding in the shown text: 18 in/min shows as 7.6 mm/s, which reads back as
    // about 17.95 and becomes 18 again. A typed 0.04 in/min becomes 0, the default.
    double value = SnapToTableValue(table, FeedRateFromDisplay(ParseLeadingDouble(typed), metric), 0.05);
    // The limit is applied after snapping, so a snap cannot lift the rate above the machine
    // maximum.
    if (value < 0) value = 0;
    *inchesPerMinute = LimitToMachineMaximum(value, kind == RateKind::Feed ? limits.feedRate : limits.plungeRate);
    return -1;
}

std::string FormatFeedRate(int toolType, int operation, double inchesPerMinute, bool metric) {
    const int row = FindTableRow(FeedRateTable(), inchesPerMinute);
    // Tested before the tool type, so a drill with a rate outside the table still shows its
    // number.
    if (row < 0) return RateText(inchesPerMinute, metric);
    if (toolType == kToolTypeDrill) return " - ";
    return RateRowText(RateKind::Feed, row, operation, metric);
}

std::string FormatPlungeRate(int operation, double inchesPerMinute, bool metric) {
    return ShowRate(RateKind::Plunge, operation, inchesPerMinute, metric).text;
}

// ---- spindle speeds ---------------------------------------------------------------

std::vector<std::string> SpindleListTexts(double maxRpm) {
    // The extra 1 rpm lets a maximum stored slightly low keep its row; with 42000 the list starts
    // at 40000.
    std::vector<std::string> texts;
    for (const ValueRow& row : kSpindleSpeeds)
        if (row.value > 0 && (maxRpm <= 0 || row.value <= maxRpm + 1)) texts.emplace_back(row.name);
    return texts;
}

std::string SpindleDefaultText(int operation) {
    if (operation >= 0) {
        const double own = GetSpindleRpmCapped(operation);
        if (own > 0) return "(" + FormatNumber("%.0f", RoundToStep(own, 1)) + ")";
    }
    return kSpindleSpeeds[0].name;
}

std::string SpindleSpeedText(double rpm, double maxRpm) {
    return FormatNumber("%.0f", RoundToStep(LimitToMachineMaximum(rpm, maxRpm), 1));
}

int ReadSpindleSpeed(const std::string& text, double maxRpm, double* rpm) {
    const std::string typed = text.substr(0, 255);
    // No snapping follows here, unlike for rates: a number that is no row name keeps its value up
    // to the maximum, and a negative one becomes 0, the default.
    const int row = FindTableName(kSpindleSpeeds, typed);
    if (row >= 0) {
        *rpm = kSpindleSpeeds[row].value;
        return row;
    }
    const double value = ParseLeadingDouble(typed);
    *rpm = value < 0 ? 0 : LimitToMachineMaximum(value, maxRpm);
    return -1;
}

std::string FormatSpindleSpeed(int operation, double rpm) {
    const int row = FindTableRow(kSpindleSpeeds, rpm);
    // Row 0 is the default and may show the operation's own speed, so it is told apart from the
    // rows shown by name.
    if (row == 0) return SpindleDefaultText(operation);
    if (row > 0) return kSpindleSpeeds[row].name;
    return FormatNumber("%.0f", RoundToStep(rpm, 1));
}

// ---- peck steps ---------------------------------------------------------------

std::string PeckDefaultText(int operation, bool metric) {
    if (operation < 0) return kPeckSteps[kPeckDefaultRow].name;
    const double own = GetPeckStep(operation);
    // Catches negative "none" marks as well as steps too small to show at 0.1 mil.
    if (own < 0.0001) return "(none)";
    // A step of 0.01 in reads "(0.254) mm" in metric display and "(10.0) mil" otherwise.
    return metric ? "(" + FormatNumber("%.3f", RoundToStep(own * Length::kMmPerInch, 0.001)) + ") mm"
                  : "(" + FormatNumber("%.1f", RoundToStep(own * 1000, 0.1)) + ") mil";
}

std::vector<std::string> PeckListTexts(int operation, bool append, bool metric) {
    // "none" and the default are placed by hand, so the loop takes only rows above 0. When
    // appending, the default is missing and the lengths start at list index 1 instead of 2.
    std::vector<std::string> texts{kPeckSteps[kPeckNoneRow].name};
    if (!append) texts.push_back(PeckDefaultText(operation, metric));
    for (const ValueRow& row : kPeckSteps)
        if (row.value > 0) texts.push_back(metric ? MilLengthText(row.value, true) + " mm" : row.name);
    return texts;
}

ShownValue ShowPeckStep(int operation, double inches, bool metric) {
    if (IsNoneValue(inches)) return {kPeckNoneRow, kPeckSteps[kPeckNoneRow].name};
    if (inches == 0) return {kPeckDefaultRow, PeckDefaultText(operation, metric)};
    // The row is -1 even for a length the table holds; 0.01 in still gives "10.0 mil", the same
    // text as its row.
    return {-1, MilLengthText(inches * 1000, metric) + (metric ? " mm" : " mil")};
}

int ReadPeckStep(const std::string& text, bool metric, double* inches) {
    const std::string typed = text.substr(0, 255);
    // Metric list texts such as "1.016 mm" are not row names and go on to the number below, which
    // gives 0.04 in.
    const int row = FindTableName(kPeckSteps, typed);
    if (row >= 0) {
        *inches = kPeckSteps[row].value * 0.001;
        return row;
    }
    // A negative number ends as -100000.0 while the "none" row gives -100.0, so callers should
    // test with IsNoneValue and not compare for equality.
    const double value = ParseLeadingDouble(typed) * (metric ? Length::kInchPerMm : 0.001);
    *inches = value > 0 ? value : value >= -0.00001 ? 0.0 : -100000.0;
    return -1;
}

// ---- tool tips and stencil choices -------------------------------------------------

std::string MilLengthText(double mils, bool metric) {
    return metric ? FormatNumber("%.3f", RoundToStep(mils * 0.001 * Length::kMmPerInch, 0.001))
                  : FormatNumber("%.1f", RoundToStep(mils, 0.1));
}

std::vector<std::string> ToolTipListTexts(bool metric) {
    std::vector<std::string> texts;
    // The step is added repeatedly, as the list has always been built.
    for (double mils = 0; mils <= 12.0000001; mils += 0.1) texts.push_back(MilLengthText(mils, metric));
    return texts;
}

std::string ToolTipText(double inches, bool metric) {
    return MilLengthText(inches * 1000, metric);
}

double ReadToolTip(const std::string& text, bool metric) {
    // The result is not held to a range here; IsValidToolTip tests for 0 to 0.05 in.
    return ParseLeadingDouble(text.substr(0, 255)) * (metric ? Length::kInchPerMm : 0.001);
}

std::string FormatToolTip(int toolFlags, double inches, bool metric) {
    return (toolFlags & 0x80000) ? ToolTipText(inches, metric) : "-";
}

std::vector<std::string> StencilChoiceTexts(StencilChoice choice, bool metric) {
    std::vector<std::string> texts;
    // List positions stand for values: an offset index is the length in mils, a tip index counts
    // half mils, so index 3 is 1.5 mil, and the thicknesses are 4 and 6 mil.
    switch (choice) {
        case StencilChoice::ToolOffset:
            for (int mils = 0; mils <= 7; ++mils) texts.push_back(MilLengthText(mils, metric));
            break;
        case StencilChoice::ToolTip:
            // Counting whole halves keeps each value exact, as no fractions are summed.
            for (int half = 0; half <= 14; ++half) texts.push_back(MilLengthText(half * 0.5, metric));
            break;
        case StencilChoice::Thickness:
            texts = {MilLengthText(4, metric), MilLengthText(6, metric)};
            break;
    }
    return texts;
}

// ---- lengths ---------------------------------------------------------------------

std::string FormatLabeledLength(const std::string& label, double mils, bool metric) {
    return label + ": " + MilLengthText(mils, metric) + (metric ? " mm" : " mil");
}

std::string FormatSnappedLength(double mils, bool metric, std::string* unit) {
    // The tolerance of 0.00005 in is 0.05 mil, enough to bring a rounded length back to its
    // standard diameter.
    const double inches = SnapToTableValue(DiameterTable(metric), mils * 0.001, 0.00005);
    // The inch format pads to five characters, so 8 mil gives " 8.00".
    const std::string number = metric ? FormatNumber("%.3f", MillimetresToThousandths(inches))
                                      : FormatNumber("%5.2f", RoundToStep(inches * 1000, 0.01));
    const char* unitText = metric ? "mm" : "mil";
    if (unit) {
        *unit = unitText;
        return number;
    }
    return number + " " + unitText;
}

double RoundInDisplayUnits(double inches, double scale, bool metric) {
    // The result stays in the display unit: 0.01 in with metric display and a scale of 1000
    // returns 0.254. Halves round upwards for negative values too.
    return std::floor((metric ? inches * Length::kMmPerInch : inches) * scale + 0.5) / scale;
}

double DepthFromDisplayUnits(double shown, bool metric) {
    return shown * (metric ? Length::kInchPerMm : 0.001);
}

// ---- DXF units ---------------------------------------------------------------------

double InchesPerDxfUnit(int code) {
    // One metre divided by 0.0254 m; the larger metric units below are multiples of it.
    constexpr double kInchPerMetre = 39.37007874015748;
    switch (code) {
        case 2:
            return 12.000024015748032;  // the US survey foot, as drawings have always been read
        case 3:
            return 63360;  // miles
        case 4:
            return 0.03937007874015748;
        case 5:
            return 0.39370078740157477;
        case 6:
            return kInchPerMetre;
        case 7:
            return 39370.07874015748;
        case 8:
            return 0.000001;
        case 9:
            return 0.001;
        case 10:
            return 36;
        case 11:
            return 1e-10 * kInchPerMetre;  // angstroms
        case 12:
            return 3.937007874015748e-8;
        case 13:
            return 0.000039370078740157485;
        case 14:
            return 3.937007874015748;
        case 15:
            return 10 * kInchPerMetre;  // dekametres
        case 16:
            return 100 * kInchPerMetre;  // hectometres
        case 17:
            return 1e9 * kInchPerMetre;  // gigametres
        case 18:
            return 149597870700.0 * kInchPerMetre;  // astronomical units
        case 19:
            return 9460730472580800.0 * kInchPerMetre;  // light years
        case 20:
            // A parsec is the distance at which one astronomical unit spans one arcsecond, and
            // half a turn, pi, holds 648000 arcseconds.
            return 149597870700.0 * 648000 / std::numbers::pi * kInchPerMetre;  // parsecs
        case 21:
            // 1200 / 3937 m is about 0.3048006 m, or 12.000024 in, which agrees with code 2.
            return 1200.0 / 3937 * kInchPerMetre;  // US survey feet
        default:
            return 1;  // inches, unitless and codes of no length
    }
}

double DxfUnitScale(int code, double importScale) {
    // The import scale multiplies the unit factor: millimetres (code 4) with a scale of 2 give
    // about 0.0787 in per drawing unit.
    return InchesPerDxfUnit(code) * importScale;
}
