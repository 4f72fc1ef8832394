#pragma once
// Reading the files of an ODB++ job: paths whose parts are found ignoring
// ASCII case, whole text files, lines, and the ASCII-case text tests that
// the job's keywords and names are matched with.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AsciiText.h"

// The lines of a text as views into it: a line ends at CR LF, CR or LF, and
// a break at the very end adds no empty line.
using OdbLines = std::vector<std::string_view>;

// The parts joined with '/', then every part found ignoring ASCII case
// (FindPathIgnoringAsciiCase), so "MATRIX/matrix" or "FEATURES" written on
// a platform that ignores case are found.
std::string OdbPath(std::initializer_list<std::string_view> parts);

// The whole file; false when it cannot be opened or read.
bool ReadOdbTextFile(const std::string& path, std::string& text);

// A file (not a folder) is there.
bool OdbFileExists(const std::string& path);

OdbLines SplitOdbLines(std::string_view text);

// Blanks, tabs, CR and LF removed at both ends: the white space of the
// lines of ODB++ files.
inline std::string_view TrimOdbLine(std::string_view text) {
    return mivra::platform::TrimAscii(text, mivra::platform::kBlankTabLineEnd);
}
// Blanks and tabs removed at the start.
std::string_view SkipBlanks(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);

// The decimal integer at the start of the text, as the C library's atoi
// reads it (blanks and a sign first, digits as far as they go, 0 without),
// held to the int range.
int ReadDecimalInt(std::string_view text);

// The text cut to size - 1 bytes into a fixed field with its terminator.
void CopyToField(char* field, size_t size, std::string_view text);
template <size_t N>
void CopyToField(char (&field)[N], std::string_view text) {
    CopyToField(field, N, text);
}

// The last part of a path (after the last '/' or '\'), separators at the
// end ignored; and the path without it.
std::string LastPathPart(std::string_view path);
std::string ParentPath(std::string_view path);
