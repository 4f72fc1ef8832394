#pragma once
// Settings files in the INI format, read and written with the behaviour of
// the Windows private-profile functions.  Texts (sections, keys, values) are
// bytes in the ANSI code page, as the files hold them; file names are UTF-8.
//
// What always holds:
// - sections and keys are compared ignoring case (ASCII and the letters of
//   the ANSI code page), after blanks around them are dropped;
// - the first section of a name and the first key of a name in it win;
// - a line whose first non-blank character is ';' is a comment: never a key,
//   never listed, and kept when the file is rewritten;
// - values lose blanks at both ends, and one pair of matching quotes (" or ')
//   around them;
// - a write changes only the line it concerns (or appends one); every other
//   line, comments and foreign keys included, stays as it was, and the file
//   is replaced as a whole (temporary file, flush, rename);
// - parsed files are cached and re-read when their size, time or identity
//   changes on disk.
// The files are case-insensitive too: when the named file does not exist but
// its folder holds exactly one name that differs from it only in case, that
// file is used.

#include <cstdint>
#include <string>

namespace mivra::platform {

// Reads a value into out[size] and returns the bytes copied without the
// terminator.  A value that does not fit is cut to size - 1 bytes (and size
// - 1 is returned).  A null key lists the keys of the section, a null section
// every section name: each name ends with a NUL and the list with a second
// NUL; a list that does not fit is cut, ends with two NULs, and size - 2 is
// returned.  A missing key, section or file gives the default (null: empty)
// without its trailing blanks.  An empty key gives 0 and an empty text.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                                 uint32_t size, const char* fileName);

// Writes a value, creating the section and the file when needed.  A null
// value deletes the key, a null key deletes the section with its lines.  A
// null section is refused, except that all three null drop the cache of the
// file.  False when the file cannot be read or replaced (errno tells why; a
// file without write permission is refused with EACCES).
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// The whole value (or list, NUL-separated with the final extra NUL) with no
// size limit; the read rules above hold otherwise.
std::string GetPrivateProfileText(const char* section, const char* key, const char* defaultValue, const char* fileName);

// The value of a key as the read rules deliver it (trimmed, quotes
// stripped); false when the section, the key or its '=' is missing.
bool FindPrivateProfileValue(const char* section, const char* key, const char* fileName, std::string& value);

// The path that a file name resolves to (see the case rule above).
std::string ResolveProfilePath(const std::string& fileName);

}  // namespace mivra::platform
