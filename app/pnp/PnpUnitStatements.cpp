// Units lines and the unit marks of header words.

#include "app/pnp/PnpUnitStatements.h"

#include <optional>

#include "app/core/AsciiText.h"
#include "app/pnp/PickAndPlaceClass.h"

namespace {

// An alias word split into its name and whether it ends with a unit mark.
// The program's alias words that end in a bracket end in a unit mark, so
// the bracket alone splits them (the words are looked up for every field of
// every line a reader tries).
struct AliasParts {
    // A view into the alias, so the alias text must outlive it.
    std::string_view name;
    bool marked = false;
};

// "Mid X (mm)" gives "Mid X" and true, with one space before the bracket dropped. A word without a
// closing bracket at its end, or made up of the bracket alone, stays whole and unmarked.
AliasParts SplitAlias(std::string_view alias) {
    if (alias.empty() || (alias.back() != ')' && alias.back() != ']')) return {alias, false};
    size_t at = alias.find_last_of(alias.back() == ')' ? '(' : '[');
    if (at == std::string_view::npos || at == 0) return {alias, false};
    if (alias[at - 1] == ' ') --at;
    return {alias.substr(0, at), true};
}

}  // namespace

// Reads a bracketed unit at the start of text, after at most one space. The length includes that
// space and both brackets: " (mm)" gives 5 and Mm. An angle unit has a length too, but ListUnit,
// as it says nothing about lengths. Length 0 means no mark.
PnpUnitMark UnitMarkAt(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || (text[i] != '(' && text[i] != '[')) return {};
    const char closing = text[i] == '(' ? ')' : ']';
    const size_t end = text.find(closing, i + 1);
    if (end == std::string_view::npos) return {};
    const std::string_view word = TrimAscii(text.substr(i + 1, end - i - 1), kBlankAndTab);
    if (const std::optional<PnpLengthUnit> unit = LengthUnitWord(word)) return {end + 1, *unit};
    if (IsAngleUnitWord(word)) return {end + 1, PnpLengthUnit::ListUnit};
    return {};
}

bool FieldIsAlias(std::string_view field, std::string_view alias, PnpLengthUnit& unit) {
    unit = PnpLengthUnit::ListUnit;
    // Comparing the first letters turns most words away before the alias is split.
    if (field.empty() || alias.empty() || AsciiLowerChar(field[0]) != AsciiLowerChar(alias[0])) return false;
    const AliasParts parts = SplitAlias(alias);
    if (!parts.marked && EqualsNoCase(field, alias)) return true;
    // The field must go on after the name, so an alias with a mark does not match a bare field: "X
    // (mm)" as alias refuses "X". Which unit the field names is free, and "X (mil)" matches that
    // alias with Mil.
    if (field.size() <= parts.name.size() || !StartsWithNoCase(field, parts.name)) return false;
    const std::string_view rest = field.substr(parts.name.size());
    const PnpUnitMark mark = UnitMarkAt(rest);
    // The mark must fill the rest of the field; "X (mm) old" is refused.
    if (mark.length != rest.size()) return false;
    unit = mark.unit;
    return true;
}

PnpWordPlace FindAliasInLine(std::string_view line, std::string_view alias) {
    const AliasParts parts = SplitAlias(alias);
    // A marked alias passes over places without a mark and searches on from the next character. An
    // unmarked one takes the first place, with a mark there added to the length: "X" in "  X (mm)"
    // gives position 2 and length 1 + 5 = 6.
    for (size_t at = FindNoCase(line, parts.name); at != std::string_view::npos;
         at = FindNoCase(line, parts.name, at + 1)) {
        const PnpUnitMark mark = UnitMarkAt(line.substr(at + parts.name.size()));
        if (mark.length == 0 && parts.marked) continue;
        return {at, parts.name.size() + mark.length, mark.unit};
    }
    return {};
}

namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

size_t SkipBlanks(std::string_view text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

// The letters of the word at `at`.
std::string_view WordAt(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && IsLetter(text[end])) ++end;
    return text.substr(at, end - at);
}

// The unit code a units line's word names.
bool StatedUnitWord(std::string_view word, int32_t& units) {
    static const struct {
        std::string_view word;
        int32_t units;
    } kWords[] = {{"mm", kPnpUnitsMm},         {"millimeter", kPnpUnitsMm},  {"millimeters", kPnpUnitsMm},
                  {"millimetre", kPnpUnitsMm}, {"millimetres", kPnpUnitsMm}, {"mil", kPnpUnitsMil},
                  {"mils", kPnpUnitsMil},      {"thou", kPnpUnitsMil},       {"in", kPnpUnitsInch},
                  {"inch", kPnpUnitsInch},     {"inches", kPnpUnitsInch}};
    // Whole words are compared, so "mmx" names no unit; units stays as it was when nothing
    // matches.
    for (const auto& entry : kWords) {
        if (!EqualsNoCase(word, entry.word)) continue;
        units = entry.units;
        return true;
    }
    return false;
}

}  // namespace

bool ReadStatedUnit(std::string_view line, int32_t& units) {
    for (size_t at = 0; at < line.size(); ++at) {
        // Starts at the first letter of a word, so "unit" inside a longer word does not count.
        if (!IsLetter(line[at]) || (at > 0 && IsLetter(line[at - 1]))) continue;
        const std::string_view word = WordAt(line, at);
        if (!EqualsNoCase(word, "unit") && !EqualsNoCase(word, "units") && !EqualsNoCase(word, "uunits")) continue;
        size_t i = SkipBlanks(line, at + word.size());
        // In "Units used: mil" the word "used" at 6 is skipped, the colon is found at 10 and "mil"
        // is read at 12. When a step fails, the search goes on with the next word, so a later
        // statement in the line can still be found.
        if (EqualsNoCase(WordAt(line, i), "used")) i = SkipBlanks(line, i + 4);
        if (i >= line.size() || (line[i] != ':' && line[i] != '=')) continue;
        i = SkipBlanks(line, i + 1);
        if (StatedUnitWord(WordAt(line, i), units)) return true;
    }
    return false;
}
