#pragma once
// Where a list states the unit of its lengths, as every reader reads it (the
// delimited, KiCad and fixed-column text readers and the workbook import):
// a units line before the header ("Units used: mil", "## Unit = mm, Angle =
// deg.", "UUNITS = MILLIMETERS"), and the words of its header columns: a
// column's name, optionally followed by a unit mark in round or square
// brackets, with or without blanks ("X (mm)", "Center-X(mil)", "PosX [mil]",
// "Mid X( in )", "Rotation (deg)").  A length mark says in which unit the
// column's values without a unit of their own are written.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/pnp/PnpValueText.h"

// A unit mark: its length in the text (0: none) and its length unit; an
// angle mark ("deg", "degrees", the degree sign) names none (ListUnit).
struct PnpUnitMark {
    size_t length = 0;
    PnpLengthUnit unit = PnpLengthUnit::ListUnit;
};

// The mark that text begins with: at most one blank, '(' or '[', a unit
// word between optional blanks, the closing bracket.
PnpUnitMark UnitMarkAt(std::string_view text);

// Whether a header field (blanks around it already gone) is one of the
// alias words of a field, ASCII case ignored: the word itself, optionally
// followed by a unit mark; a word written with a mark ("X (mm)") by its name
// followed by a mark of any unit.  unit receives the field's length unit
// (ListUnit when it names none).
bool FieldIsAlias(std::string_view field, std::string_view alias, PnpLengthUnit& unit);

// The first occurrence of an alias word by the same rule anywhere in a line
// (also inside a longer word), the mark that follows it included.
struct PnpWordPlace {
    size_t begin = std::string_view::npos;  // npos: not found
    size_t length = 0;
    PnpLengthUnit unit = PnpLengthUnit::ListUnit;
};
PnpWordPlace FindAliasInLine(std::string_view line, std::string_view alias);

// The unit a units line states (`TPickAndPlaceClass::Units`: 0 inch, 1 mil,
// 2 mm): the word "Unit", "Units" or "UUNITS", optionally "used", then ':'
// or '=' and a unit word (mm, millimeters, millimetres, mil, mils, thou, in,
// inch, inches), blanks anywhere between, ASCII case ignored; the first such
// statement of the line.
bool ReadStatedUnit(std::string_view line, int32_t& units);
