// Strict readings of list fields: whole numbers, lengths, angles, sides.

#include "app/pnp/PnpValueText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "app/core/AsciiText.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The cast matters: std::isdigit has no defined result for a negative char, which a UTF-8 byte can
// be.
bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The length of the decimal number text begins with (0: none), and the
// number in the C locale's form.
size_t DecimalPrefix(std::string_view text, std::string& number) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    size_t digits = 0;
    bool point = false;
    // A ',' becomes '.' only after a digit, so "1,5" reads as 1.5 while ",5" yields nothing. A
    // second separator ends the number: "1,000.5" stops after "1,000", and the callers refuse the
    // ".5" left over.
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            number += c;
            ++digits;
        } else if ((c == '.' || (c == ',' && digits > 0)) && !point) {
            number += '.';
            point = true;
        } else {
            break;
        }
    }
    // number may already hold a sign or a point here, so a caller must ignore it when the length
    // is 0.
    if (digits == 0) return 0;
    // An exponent is taken only with at least one digit. In "5e" or "5e+" the number ends before
    // the 'e', which then counts as following text. An 'E' is stored as 'e', the letter
    // SplitNumber searches for.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
        const size_t first = j;
        while (j < text.size() && IsDigit(text[j])) exponent += text[j++];
        if (j > first) {
            number += exponent;
            i = j;
        }
    }
    return i;
}

// The number and what follows it in the field.
std::optional<double> SplitNumber(std::string_view field, std::string_view& rest) {
    // rest is set only on success and is a view into field, so it must not outlive the caller's
    // text.
    const std::string_view text = TrimAscii(field, kBlankAndTab);
    std::string number;
    const size_t length = DecimalPrefix(text, number);
    if (length == 0) return std::nullopt;
    // The first 15 characters carry the value, as the lists' readers have
    // always read them; the exponent is kept whole.
    const size_t exponentAt = number.find('e');
    std::string mantissa = number.substr(0, exponentAt);
    // The sign and the point count among the 15: "-94.99479599999999" has 18 characters and is
    // read as -94.99479599999.
    if (mantissa.size() > 15) mantissa.resize(15);
    if (exponentAt != std::string::npos) mantissa += number.substr(exponentAt);
    double value = 0;
    const char* begin = mantissa.data();
    // std::from_chars accepts a leading '-' but not a '+'.
    if (*begin == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, mantissa.data() + mantissa.size(), value);
    // An exponent beyond a double's range, as in "1e999", sets error and gives no value.
    if (error != std::errc() || end != mantissa.data() + mantissa.size() || !std::isfinite(value)) return std::nullopt;
    rest = TrimAscii(text.substr(length), kBlankAndTab);
    return value;
}

}  // namespace

std::optional<double> WholeDecimal(std::string_view field) {
    std::string_view rest;
    const std::optional<double> value = SplitNumber(field, rest);
    // Anything after the number refuses the field: "0.1uF" leaves "uF" and "12.5.3" leaves ".3".
    if (!value || !rest.empty()) return std::nullopt;
    return value;
}

std::optional<PnpLengthUnit> LengthUnitWord(std::string_view word) {
    static const struct {
        std::string_view word;
        PnpLengthUnit unit;
    } kUnits[] = {{"mil", PnpLengthUnit::Mil}, {"mils", PnpLengthUnit::Mil},  {"mm", PnpLengthUnit::Mm},
                  {"in", PnpLengthUnit::Inch}, {"inch", PnpLengthUnit::Inch}, {"inches", PnpLengthUnit::Inch},
                  {"\"", PnpLengthUnit::Inch}};
    // The whole word must match, so "mm2" or an empty word names no unit.
    for (const auto& unit : kUnits)
        if (EqualsNoCase(word, unit.word)) return unit.unit;
    return std::nullopt;
}

std::optional<PnpLength> WholeLength(std::string_view field) {
    std::string_view rest;
    const std::optional<double> value = SplitNumber(field, rest);
    if (!value) return std::nullopt;
    // A bare number keeps ListUnit, which leaves the choice of unit to the caller; "2.5 mm"
    // carries Mm itself.
    if (rest.empty()) return PnpLength{*value, PnpLengthUnit::ListUnit};
    if (const std::optional<PnpLengthUnit> unit = LengthUnitWord(rest)) return PnpLength{*value, *unit};
    return std::nullopt;
}

bool IsAngleUnitWord(std::string_view word) {
    // The degree sign is matched as its two UTF-8 bytes; letter case does not apply to it.
    return EqualsNoCase(word, "deg") || EqualsNoCase(word, "degree") || EqualsNoCase(word, "degrees") ||
           word == "\xC2\xB0";
}

std::optional<double> WholeAngle(std::string_view field) {
    std::string_view rest;
    const std::optional<double> value = SplitNumber(field, rest);
    if (!value) return std::nullopt;
    // The unit word is checked and then dropped, as all accepted words mean degrees. "90 rad"
    // gives no value.
    if (rest.empty() || IsAngleUnitWord(rest)) return value;
    return std::nullopt;
}

std::optional<PnpSide> SideWord(std::string_view field) {
    std::string word;
    for (const char c : field) {
        // Separators go before the comparison, so "F.Cu" becomes "fcu" and "Bottom Layer" becomes
        // "bottomlayer". The table's words must therefore be lower case without blanks, '.', '_'
        // or '-', or they could never match.
        if (IsBlank(c) || c == '.' || c == '_' || c == '-') continue;
        word += AsciiLowerChar(c);
    }
    static const struct {
        std::string_view word;
        PnpSide side;
    } kWords[] = {{"t", PnpSide::Top},
                  {"top", PnpSide::Top},
                  {"toplayer", PnpSide::Top},
                  {"topside", PnpSide::Top},
                  {"f", PnpSide::Top},
                  {"front", PnpSide::Top},
                  {"fcu", PnpSide::Top},
                  {"component", PnpSide::Top},
                  {"b", PnpSide::Bottom},
                  {"bot", PnpSide::Bottom},
                  {"bottom", PnpSide::Bottom},
                  {"bottomlayer", PnpSide::Bottom},
                  {"bottomside", PnpSide::Bottom},
                  {"back", PnpSide::Bottom},
                  {"bcu", PnpSide::Bottom},
                  {"solder", PnpSide::Bottom}};
    for (const auto& entry : kWords)
        if (word == entry.word) return entry.side;
    // An empty field, or one of separators only, ends up here too: no side rather than a default
    // one.
    return std::nullopt;
}
