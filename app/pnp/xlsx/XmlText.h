#pragma once
// The text layer of the spreadsheet reader: the bytes of one package part
// into validated UTF-16 text (UTF-8 or UTF-16 with its byte-order mark,
// decoded strictly: nothing is repaired or skipped), references in
// character data and attribute values, and the failure routine of the
// whole reader.  Every length counts 16-bit units; every message is one
// fixed English sentence.

#include <cstdint>
#include <string>
#include <string_view>

namespace pnp_xlsx {

// Throws std::runtime_error carrying message unless condition holds.
void Require(bool condition, const char* message);

// The decoded text of a whole part: every code point an XML character,
// a character above U+FFFF as a surrogate pair, every CR LF and lone CR
// made one LF.  Throws on the first malformed sequence or character.
std::u16string DecodeXmlBytes(std::string_view bytes);

// Appends codePoint, refused unless it is an XML character (TAB, LF, CR,
// U+0020..U+10FFFF without surrogates, U+FFFE and U+FFFF).
void AppendXmlChar(std::u16string& text, uint32_t codePoint);

// raw with the five predefined entities and character references decoded.
// normalizeSpace (attribute values): each TAB, LF, CR and space of raw
// becomes one space; characters produced by references never change.
std::u16string DecodeXmlText(std::u16string_view raw, bool normalizeSpace);

// TAB, LF, CR and space; nothing else is whitespace to the reader.
bool IsXmlSpace(char16_t unit);

// text without its leading and trailing XML whitespace (a view into text).
std::u16string_view TrimXmlSpace(std::u16string_view text);

// Each byte one 16-bit unit of the same value (for ASCII literals).
std::u16string AsciiToWide(std::string_view text);

}  // namespace pnp_xlsx
