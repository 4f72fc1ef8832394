/*
 * Turns a tool's depth, spindle speed, feed, plunge rate and peck step into display text, and
 * names the tool a key stands for. A ValueKind ties each value to its record field, its is-set
 * test, its effective-value function and its formatter, so two shared routines serve all five.
 * ToolValueText shows the value in force, and DefaultText shows what applies without the tool's
 * own setting. Parentheses mark a value that was not set explicitly. The labels at the end come
 * from a separate table searched by key kind.
 */
#include "app/machine/ToolValueTexts.h"

#include <cmath>

#include "app/core/ToolKey.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/ToolNames.h"
#include "app/writers/ToolParameters.h"

namespace {

// floor(value x scale + 0.5) / scale: half up at the shown precision.
double HalfUp(double value, double scale) {
    // At scale 10, 2.25 becomes 22.5, then floor(23.0) / 10 = 2.3. Negative halves also go upward:
    // -2.25 gives -2.2.
    return std::floor(value * scale + 0.5) / scale;
}

// "%.Nf" of the value and the unit, the number in parentheses when asked;
// locale-free.
std::string Shown(int decimals, const char* unit, bool inParentheses, double value) {
    // The unit stays outside the parentheses, as in "(5.0)mil".
    std::string text = inParentheses ? "(" : "";
    AppendFixed(text, value, decimals);
    if (inParentheses) text += ')';
    return text + unit;
}

// The keyed tool and its operation index; false when the key finds no tool
// or the tool has no operation.
bool ReadKeyedTool(int32_t key, ToolRecord& tool, int& operation) {
    int32_t holder = 0, index = -1;
    // The holder number is required by the lookup but not used here. The operation is written only
    // on success, so callers must not rely on it after false.
    if (!GetToolByKey(key, tool, holder, &index) || index < 0) return false;
    operation = index;
    return true;
}

// Which of the five values a text shows: the tool's own field, whether it
// is set, its effective value, and its text.
struct ValueKind {
    // A pointer to member lets the same routines read this field and, for the default text, clear
    // it. The formatter's two flags are parentheses first, then metric.
    double ToolRecord::*field;
    bool (*isSet)(double);
    double (*effective)(ToolRecord&, int);
    std::string (*format)(double, bool, bool);
};

double EffectiveDepth(ToolRecord& tool, int operation) {
    return GetToolDepth(tool, operation);
}
double EffectiveSpeed(ToolRecord& tool, int operation) {
    return GetToolSpindleSpeed(tool, operation);
}
double EffectiveFeed(ToolRecord& tool, int operation) {
    return GetToolFeedRate(tool, operation);
}
double EffectivePlunge(ToolRecord& tool, int operation) {
    return GetToolPlungeRate(tool, operation);
}
double EffectivePeck(ToolRecord& tool, int operation) {
    return GetToolPeckStep(tool, operation);
}
// Takes and ignores a metric flag so that the speed formatter fits the signature ValueKind needs.
std::string SpeedText(double rpm, bool parenthesised, bool) {
    return FormatSpeedValue(rpm, parenthesised);
}

// Field, test, effective value and formatter in a row must all belong to the same value; the types
// alone would not reveal a mix-up between rows.
constexpr ValueKind kDepth{&ToolRecord::PDZ, IsToolDepthSet, EffectiveDepth, FormatDepthMmMil};
constexpr ValueKind kSpeed{&ToolRecord::speed, IsSpindleSpeedSet, EffectiveSpeed, SpeedText};
constexpr ValueKind kFeed{&ToolRecord::FeedRate, IsFeedRateSet, EffectiveFeed, FormatRateValue};
constexpr ValueKind kPlunge{&ToolRecord::PlungeRate, IsPlungeRateSet, EffectivePlunge, FormatPlungeValue};
constexpr ValueKind kPeck{&ToolRecord::PeckStep, IsPeckStepSet, EffectivePeck, FormatPeckValue};

std::string ToolValueText(const ValueKind& kind, double given, bool givenSet, int32_t key, bool metric) {
    ToolRecord tool{};
    int operation = -1;
    // Without a keyed tool the given value is shown: a depth of 0.005 inch reads "5.0mil" when set
    // and "(5.0)mil" when not. With a tool, the given value plays no part.
    if (!ReadKeyedTool(key, tool, operation)) return kind.format(given, !givenSet, metric);
    // The field is tested before the effective-value function runs, because that function receives
    // the record by non-const reference.
    const bool own = kind.isSet(tool.*kind.field);
    return kind.format(kind.effective(tool, operation), !own, metric);
}

std::string DefaultText(const ValueKind& kind, int32_t key, bool metric) {
    ToolRecord tool{};
    int operation = -1;
    // With no tool to ask, zero is formatted in parentheses: a depth reads "(0.0)mil" and a peck
    // step "(none)".
    if (!ReadKeyedTool(key, tool, operation)) return kind.format(0, true, metric);
    // Clears the field in the local record only, so the effective value is worked out without the
    // tool's own setting.
    tool.*kind.field = 0;
    return kind.format(kind.effective(tool, operation), true, metric);
}

}  // namespace

std::string FormatDepthMmMil(double inches, bool parenthesised, bool metric) {
    // 0.01 inch shows as "0.254mm" or "10.0mil".
    if (metric) return Shown(3, "mm", parenthesised, HalfUp(inches * 25.4, 1000));
    return Shown(1, "mil", parenthesised, HalfUp(inches * 1000, 10));
}

std::string FormatSpeedValue(double rpm, bool parenthesised) {
    return Shown(0, "", parenthesised, rpm);
}

std::string FormatRateValue(double inchesPerMinute, bool parenthesised, bool metric) {
    // Inches per minute become millimetres per second: 60 gives 60 * 25.4 / 60 = "25.400". Neither
    // form adds a unit.
    if (metric) return Shown(3, "", parenthesised, HalfUp(inchesPerMinute * 25.4 / 60, 1000));
    return Shown(1, "", parenthesised, HalfUp(inchesPerMinute, 10));
}

std::string FormatPlungeValue(double inchesPerMinute, bool parenthesised, bool metric) {
    return FormatRateValue(inchesPerMinute, parenthesised, metric);
}

std::string FormatPeckValue(double inches, bool parenthesised, bool metric) {
    // Only a parenthesised value reads "(none)"; a zero passed without parentheses is still shown
    // as a length.
    if (parenthesised && inches <= 0) return "(none)";
    return FormatDepthMmMil(inches, parenthesised, metric);
}

std::string FormatToolDepthText(double inches, int32_t key, bool metric) {
    return ToolValueText(kDepth, inches, IsToolDepthSet(inches), key, metric);
}

std::string FormatToolSpeedText(double rpm, int32_t key) {
    return ToolValueText(kSpeed, rpm, IsSpindleSpeedSet(rpm), key, false);
}

std::string FormatToolFeedText(double inchesPerMinute, int32_t key, bool metric) {
    return ToolValueText(kFeed, inchesPerMinute, IsFeedRateSet(inchesPerMinute), key, metric);
}

std::string FormatToolPlungeText(double inchesPerMinute, int32_t key, bool metric) {
    return ToolValueText(kPlunge, inchesPerMinute, IsPlungeRateSet(inchesPerMinute), key, metric);
}

std::string FormatToolPeckText(double inches, int32_t key, bool metric) {
    // Returned before the key is looked up, so a clearly negative step wins over whatever the
    // keyed tool holds.
    if (inches < -0.00001) return "none";
    return ToolValueText(kPeck, inches, inches != 0, key, metric);
}

std::string FormatToolDepthForKey(int32_t key, bool metric) {
    return DefaultText(kDepth, key, metric);
}
std::string FormatToolSpeedForKey(int32_t key) {
    return DefaultText(kSpeed, key, false);
}
std::string FormatToolFeedForKey(int32_t key, bool metric) {
    return DefaultText(kFeed, key, metric);
}
std::string FormatToolPlungeForKey(int32_t key, bool metric) {
    return DefaultText(kPlunge, key, metric);
}
std::string FormatToolPeckForKey(int32_t key, bool metric) {
    return DefaultText(kPeck, key, metric);
}

namespace {

// The kind is matched against ToolKeyKind and the operation supplies the name. When fixed is
// present it replaces the number, so numberShown is not used.
struct KeyLabel {
    int32_t kind, operation;
    int numberShown;  // -1: none; else added to the key's number
    const char* fixed;
};
// An offset of 1 shows key numbers counted from zero as starting at T1: drill number 0 reads T1.
// Insulation uses offset 0 and shows its number unchanged.
constexpr KeyLabel kKeyLabels[] = {
    {kToolKeyInsulation, 1, 0, nullptr}, {kToolKeyCut, 8, -1, "T0"},        {kToolKeyStencil, 43, -1, "T0"},
    {kToolKeyRubout, 2, 1, nullptr},     {kToolKeyDrill, 4, 1, nullptr},    {kToolKeyMarkingDrill, 128, 1, nullptr},
    {kToolKeyDrillEp, 256, 1, nullptr},  {kToolKeyFinalCut, 512, -1, "T1"},
};

const KeyLabel* LabelOfKey(int32_t key) {
    for (const KeyLabel& label : kKeyLabels)
        if (label.kind == ToolKeyKind(key)) return &label;
    return nullptr;
}

}  // namespace

std::string ToolKeyLabel(int32_t key) {
    const KeyLabel* label = LabelOfKey(key);
    // A key of a kind that the table does not list gives an empty label.
    if (!label) return {};
    const std::string text = OperationName(label->operation);
    if (label->fixed) return text + " " + label->fixed;
    return text + " T" + std::to_string(ToolKeyNumber(key) + label->numberShown);
}

std::string CalledToolLabel(int32_t key, int32_t number) {
    const KeyLabel* label = LabelOfKey(key);
    // The caller's number is printed as it is, without the table's offset or fixed text: a cut key
    // called with 3 ends in T3, not T0.
    return label ? std::string(OperationName(label->operation)) + " T" + std::to_string(number) : std::string();
}
