#pragma once
// In-place rewrites of NUL-terminated 8-bit texts: characters that must not
// appear in file names or G-code comments.  Each returns the text unless
// stated; null texts are accepted.

// Every byte `from` becomes `to`; a pointer to the terminator (null for null).
char* ReplaceChar(char* text, char from, char to);

// "(" and ")" become blanks (texts placed inside G-code comments).
char* ParenthesesToSpaces(char* text);

// Bytes from 0x80 up stay; '"' becomes an apostrophe; * < > ? become '_';
// / : \ | become '-'; values 0 to 13 become '_'; everything else stays.
char FileNameSafeChar(char byte);

char* MakeFileNameSafe(char* text);

// The same on every byte except blanks; then blanks removed at both ends.
char* MakeFileNameSafeTrimmed(char* text);

// Not null, not empty, and no byte changed by FileNameSafeChar.
bool IsSafeFileName(const char* text);

// Bytes below 32 and \ / * ? become the replacement.
char* SanitizeFileNameChars(char* text, char replacement);
