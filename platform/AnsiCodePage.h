#pragma once
// The "ANSI code page" of stored names and settings: Windows-1252.  Bytes
// 0x00..0x7F and 0xA0..0xFF are the code points of the same value; 0x80..0x9F
// carry typographic characters, except the five unassigned bytes 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D, which both directions refuse.

#include <string>
#include <string_view>

namespace mivra::platform {

constexpr unsigned CP_ACP = 0;  // the ANSI code page, i.e. kAnsiCodePage
constexpr unsigned CP_UTF8 = 65001;
constexpr unsigned kAnsiCodePage = 1252;

// The code point of one byte, or -1 for an unassigned byte.
int Windows1252ToCodePoint(unsigned char byte);

// The byte of a code point, or -1 when the code page has none.
int CodePointToWindows1252(char32_t codePoint);

// Whole texts; false (output cleared) at the first byte or character that has
// no counterpart.
bool DecodeWindows1252(std::string_view bytes, std::u16string& text);
bool EncodeWindows1252(std::u16string_view text, std::string& bytes);

// UTF-8 (CP_UTF8) and UTF-16, strictly: no overlong forms, no surrogates
// encoded in UTF-8, nothing above U+10FFFF, no unpaired surrogate in UTF-16.
// False (output cleared) on the first fault.
bool DecodeUtf8(std::string_view bytes, std::u16string& text);
bool EncodeUtf8(std::u16string_view text, std::string& bytes);
// The length of the strict UTF-8 sequence that begins at `at`, with its code
// point; 0 when none begins there.
size_t Utf8SequenceAt(std::string_view bytes, size_t at, char32_t& codePoint);

// Text that another program hands over as bytes (a request datagram, a
// command line): UTF-8 as it is, else read as Windows-1252.  False (output
// cleared) when it is neither, i.e. holds an unassigned byte.
bool RequestBytesToUtf8(std::string_view bytes, std::string& utf8);

}  // namespace mivra::platform
