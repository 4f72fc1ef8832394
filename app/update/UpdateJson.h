#pragma once
// The update check's JSON: the request is written by appending fragments
// and values to a text; the reply is read by looking each field up by its
// quoted key in the raw text, without a document tree.  The lookups are
// shallow on purpose: the first occurrence of the quoted key wins wherever
// it stands, so a key inside a nested object is found as well.  Bytes 0x80
// to 0xFF are ordinary characters: UTF-8 passes through unchanged.

#include <cstdint>
#include <string>
#include <string_view>

// Appends the value in decimal ("-5", "0", "42").
void AppendJsonInt(std::string& text, int32_t value);

// The text made safe between the quotes of a JSON string: '"' and '\' get a
// backslash, control bytes 0x00..0x1F are dropped, all else stays.
std::string JsonEscape(std::string_view text);

// The string value of the first field `key`: after the quoted key the first
// ':' and then the first '"' start the value; "\n", "\r", "\t" give their
// control characters and any other escaped byte gives itself.  False when
// the key, the colon or the opening quote is missing (out unchanged) or the
// value is not closed (out holds what was read).
bool JsonGetString(std::string_view json, std::string_view key, std::string& out);

// The non-negative decimal value of the first field `key`: blanks and one
// sign may stand before the digits; a value above 2,147,483,647 reads as
// that.  False (out unchanged) without digits or for a negative value.
bool JsonGetInt(std::string_view json, std::string_view key, int32_t& out);
