#pragma once
// Text routines of the pick-and-place readers.  Lines and fields are UTF-8
// (DecodePnpText); every cut falls between characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A line is read up to 2046 bytes, a field up to 254.
constexpr size_t kPnpLineLimit = 2046;
constexpr size_t kPnpFieldLimit = 254;

// The length of text cut to at most limit bytes between characters.
size_t Utf8Cut(const std::string& text, size_t limit);
std::string CutLine(const std::string& line);

// Every run of spaces made one space.
std::string CollapseSpaces(const std::string& text);

// The field that starts at position (spaces before and after it skipped):
// up to the separator or a tab outside double quotes, or the end of the
// line; the text after the field's first double quote, without a closing
// quote when the field began with its quote.  False, position kept, when no terminator
// comes within 255 bytes of the field's start.
bool NextField(const std::string& line, size_t& position, char separator, bool& last, std::string& out);
// The token from position up to a space outside double quotes or the end
// of the line, quotes kept, at most 254 bytes.  Two spaces give an empty
// token.
bool NextToken(const std::string& line, size_t& position, bool& last, std::string& out);

// Numbered places for the notes: "line 6", "lines 6, 9" (the first five,
// then ", ..."): the word, made plural for more than one number.
std::string PlaceList(const std::string& word, const std::vector<size_t>& numbers);

// The decimal integer the text begins with, clamped to 32 bits; 0 when none.
long LeadingInteger(std::string_view text);
