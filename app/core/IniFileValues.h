#pragma once
// Typed values of an explicit INI file (file name UTF-8, texts in the ANSI
// code page): integers written as "%i", doubles as "%f", both independent of
// the locale.  A number is read as a string with the default formatted the
// same way and parsed like atol / strtod: a text that is not a number reads
// as its leading numeric part, or 0.

// True when the result is not empty.
bool IniFileReadString(const char* file, const char* section, const char* key, char* out, int size,
                       const char* defaultValue);
int IniFileWriteString(const char* file, const char* section, const char* key, const char* value);
int IniFileReadInt(const char* file, const char* section, const char* key, int defaultValue);
int IniFileWriteInt(const char* file, const char* section, const char* key, int value);
double IniFileReadDouble(const char* file, const char* section, const char* key, double defaultValue);
int IniFileWriteDouble(const char* file, const char* section, const char* key, double value);
