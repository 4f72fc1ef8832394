#pragma once
// Conversions of names between the UTF-8 inside of the program, UTF-16 at
// the user-interface edge, and the ANSI code page of settings files.

#include <string>

constexpr const char* kInvalidUtf8NameText = "Invalid UTF-8 file name";
constexpr const char* kInvalidUnicodeNameText = "Invalid Unicode file name";

// Strict; raises EConvertError "Invalid UTF-8 file name" (null included).
std::u16string WideStringFromUtf8(const char* text);

// ANSI bytes as UTF-8: every byte maps to its character; the five bytes
// the code page leaves unassigned map to the control characters of their
// own number, so nothing is refused.
std::string Utf8FromAnsi(const std::string& ansi);

// UTF-8 as ANSI bytes; a character the code page lacks becomes '?'.  False
// (empty result) when the text is not valid UTF-8.
bool AnsiFromUtf8(const char* text, std::string& ansi);
