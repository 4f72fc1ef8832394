#pragma once
// Conversions of names between the UTF-8 inside of the program, UTF-16 at
// the user-interface edge, and the ANSI code page of settings files.

#include <string>

constexpr const char* kInvalidUtf8NameText = "Invalid UTF-8 file name";
constexpr const char* kInvalidUnicodeNameText = "Invalid Unicode file name";

// Strict; raises EConvertError "Invalid UTF-8 file name" (null included).
std::u16string WideStringFromUtf8(const char* text);

// Strict; an empty text gives an empty result; unpaired surrogates raise
// EConvertError "Invalid Unicode file name".
std::string Utf8FromWideString(const std::u16string& text);

// The checked conversion into out[size]; false for a size of 0 or less.
bool WideTextToUtf8(char* out, const char16_t* text, int size);

// Into at most sizeBytes / 2 characters with the terminator; the characters
// converted (terminator included), 0 on failure with the buffer emptied.
int Utf8ToWideBuffer(const char* text, char16_t* out, int sizeBytes);

// The number at the start of the text (locale-free); 0 for an empty text.
double WideTextToDouble(const std::u16string& text);

// A length-prefixed byte string as text.
std::string ShortStringToAnsi(const unsigned char* text);

// ANSI bytes as UTF-8: every byte maps to its character; the five bytes
// the code page leaves unassigned map to the control characters of their
// own number, so nothing is refused.
std::string Utf8FromAnsi(const std::string& ansi);

// UTF-8 as ANSI bytes; a character the code page lacks becomes '?'.  False
// (empty result) when the text is not valid UTF-8.
bool AnsiFromUtf8(const char* text, std::string& ansi);
