#pragma once
// What a list's value field says, read strictly: a field is a number only
// when the whole of it is one (with a unit the lists use), and a side only
// when it is one of the words the lists write for a side.  A field that is
// neither is no value, so that a row never takes the leading digits of
// "0.1uF" or "12.5.3" for a position.

#include <optional>
#include <string_view>

// The length units a number may carry: none (the list's own unit), mil
// ("mil", "mils"), mm, inch ("in", "inch", "inches", '"').
enum class PnpLengthUnit { ListUnit, Mil, Mm, Inch };

struct PnpLength {
    double value = 0;
    PnpLengthUnit unit = PnpLengthUnit::ListUnit;
};

// The decimal number the whole field is (blanks around it allowed): a sign,
// digits with at most one decimal point ('.' or ','; a ',' only after a
// digit), an exponent.  Only the first 15 characters of the number count
// towards its value.  No value for anything else: "0x10", "12.5.3",
// "1,000.5", ",5", "inf", "nan", a lone sign, a number beyond the range of a
// double.
std::optional<double> WholeDecimal(std::string_view field);

// The length unit a word names (letter case ignored): "mil", "mils", "mm",
// "in", "inch", "inches", '"'; none for any other word.
std::optional<PnpLengthUnit> LengthUnitWord(std::string_view word);

// A length: a whole decimal number followed, after optional blanks, by
// nothing or a length unit word.
std::optional<PnpLength> WholeLength(std::string_view field);

// The words of an angle's unit (letter case ignored): "deg", "degree",
// "degrees", the degree sign.
bool IsAngleUnitWord(std::string_view word);

// An angle in the list's unit: a whole decimal number, optionally followed
// by an angle's unit word.
std::optional<double> WholeAngle(std::string_view field);

// A board side as the lists write it (letter case, blanks, '.', '_' and '-'
// ignored): T, Top, TopLayer, TopSide, F, Front, FCu, Component for the top;
// B, Bot, Bottom, BottomLayer, BottomSide, Back, BCu, Solder for the bottom.
enum class PnpSide { Top, Bottom };
std::optional<PnpSide> SideWord(std::string_view field);
