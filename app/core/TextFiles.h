#pragma once
// Text files as the list importers and the writers read them: the bytes as
// they are, or first narrowed to 8-bit text when they carry a UTF-16 or
// UTF-8 byte-order mark.  Narrowed text keeps U+0000..U+00FF as their
// Latin-1 bytes; every other character becomes "?".  Blocks are tracked
// blocks (TrackedHeap.h) owned by the caller.

#include <cstdint>
#include <string>
#include <vector>

// The lines of a text by the string-list rules: a line ends at CR LF, CR or
// LF; a break at the very end adds no empty line.
std::vector<std::string> SplitTextLines(const char* text, size_t size);

// UTF-8 after a 3-byte mark into UTF-16LE behind the mark FF FE: a new block
// replaces *block (the old one is freed) and *size becomes its byte length.
// A byte 0x80..0xBF where a character should start is taken as that unit; a
// character above U+FFFF, and a sequence cut by the end of the block, give
// "?".  Nothing is read past the block.  False (block untouched) when no
// memory is left.
bool Utf8ToUtf16WithMark(char** block, int* size);

// True when the block is (now) UTF-16LE with its mark: FF FE as it is, FE FF
// swapped in place, EF BB BF converted.  Blocks of 3 bytes or fewer are
// never Unicode.
bool NormalizeToUtf16LE(char** block, int* size);

// The whole file as 8-bit text in a tracked block (NUL after it); marked
// text is narrowed, other text returned as it is.  False only when the file
// cannot be read (block null, size 0).
bool ReadTextFileAnsi(const char* path, char** text, int* size);

// Whether the file's text (as ReadTextFileAnsi reads it) ends in a line
// break, CR or LF: a settings file the program wrote whole does; one cut
// short inside its last line does not, and that line's value may have lost
// digits.  False for an empty or unreadable file.
bool TextFileEndsWithLineBreak(const char* path);

// The file's lines from its bytes as they are; false, lines empty, when it
// cannot be read.  size gets the byte count.
bool LoadTextFileToStringList(const char* path, std::vector<std::string>* lines, uint32_t* size);
// The same after ReadTextFileAnsi.
bool LoadTextFileAnyEncoding(const char* path, std::vector<std::string>* lines, uint32_t* size);
