/*
 * Checks a number against a range and answers the value to use together with the verdict that
 * explains it. Text is parsed first and then takes the same numeric path, so both entries share
 * one set of rules. The verdict can later be turned into message words, to stand beside a quote of
 * the text as written.
 */
#include "app/core/SettingValue.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/core/NumberText.h"

namespace {

constexpr size_t kLongestQuotedText = 40;

bool Inside(double value, const SettingRange& range) {
    return value >= range.minimum && value <= range.maximum;
}

double BroughtIn(double value, const SettingRange& range) {
    // A NaN or infinite value gives the minimum, since std::clamp would hand a NaN back; with 0.05
    // to 0.94, a value of 2 gives 0.94.
    return std::isfinite(value) ? std::clamp(value, range.minimum, range.maximum) : range.minimum;
}

}  // namespace

CheckedSetting CheckSetting(double number, const SettingRange& range, double fallback) {
    const double replacement = Inside(fallback, range) ? fallback : BroughtIn(fallback, range);
    // NaN must be caught first: it fails both comparisons in Inside and would otherwise count as a
    // number below the range.
    if (std::isnan(number)) return {replacement, SettingVerdict::kNoNumber};
    if (!Inside(number, range)) {
        const bool high = number > range.maximum;
        switch (high ? range.above : range.below) {
            case OutsideValue::kNearerEnd: {
                const double end = high ? range.maximum : range.minimum;
                return {std::isfinite(end) ? end : replacement, SettingVerdict::kOutside};
            }
            case OutsideValue::kDefault:
                return {replacement, SettingVerdict::kOutside};
        }
    }
    // Only numbers inside the range get here: in 0 to 1, 0.5 is replaced rather than rounded,
    // while 1.5 was already kOutside.
    if (range.whole && number != std::floor(number)) return {replacement, SettingVerdict::kNoWholeNumber};
    return {number, SettingVerdict::kTaken};
}

CheckedSetting CheckSettingText(std::string_view written, const SettingRange& range, double fallback) {
    const std::optional<double> number = ParseWholeNumber(written);
    if (!number) return CheckSetting(std::nan(""), range, fallback);
    return CheckSetting(*number, range, fallback);
}

std::string SettingVerdictText(SettingVerdict verdict, const SettingRange& range,
                               const std::function<std::string(double)>& shown, const std::string& unit) {
    const std::string suffix = unit.empty() ? "" : " " + unit;
    switch (verdict) {
        case SettingVerdict::kTaken:
            return {};
        case SettingVerdict::kOutside:
            // Without an upper end only the minimum can have been missed.
            if (std::isinf(range.maximum)) return "is not at least " + shown(range.minimum) + suffix;
            return "is outside " + shown(range.minimum) + " to " + shown(range.maximum) + suffix;
        case SettingVerdict::kNoNumber:
            return "is no number";
        case SettingVerdict::kNoWholeNumber:
            return "is no whole number";
    }
    return {};
}

std::string WrittenSettingText(std::string_view written) {
    std::string text;
    // Works byte by byte, so a UTF-8 letter of two bytes shows as two '?'.
    for (const char c : written.substr(0, kLongestQuotedText)) text += c >= ' ' && c <= '~' ? c : '?';
    if (written.size() > kLongestQuotedText) text += "...";
    return text;
}
