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
//   changes on disk; a file this process wrote itself is served from the
//   document it wrote, other files are read again while their last change is
//   too recent for the file time to tell a later change apart;
// - while an IniWriteBatch of a file is open, its writes change only the
//   document in memory and its reads are served from that document.
// The files are case-insensitive too: when the named file does not exist but
// its folder holds exactly one name that differs from it only in case, that
// file is used.
//
// A file that begins with the UTF-16LE byte-order mark is read as UTF-16LE
// and written back in UTF-16LE (mark kept), every other line as it was; all
// other files are bytes in the ANSI code page, and new files are made so.
// The ANSI functions see such a file's texts in the ANSI code page ('?' for
// a character it lacks); the UTF-8 functions below read and write either
// kind without loss.  A UTF-16LE file that is not whole UTF-16 (odd length,
// unpaired surrogate) reads as empty and refuses writes (EILSEQ).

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
// file (not while a batch of it is open).  False when the file cannot be
// read or replaced (errno tells why; a file without write permission is
// refused with EACCES).  Inside a batch, true once the change is held in
// memory; the batch's commit tells whether it reached the file.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// The UTF-8 counterparts of the Windows wide-text profile functions:
// sections, keys, values and defaults are UTF-8.  A write of a text that an
// ANSI file cannot hold turns that file into a UTF-16LE one (a new file is
// then made in UTF-16LE), so nothing is lost; invalid UTF-8 is refused
// (EILSEQ).  Otherwise as WritePrivateProfileString and
// GetPrivateProfileText.
bool WritePrivateProfileStringUtf8(const char* section, const char* key, const char* value, const char* fileName);
std::string GetPrivateProfileTextUtf8(const char* section, const char* key, const char* defaultValue,
                                      const char* fileName);

// The whole value (or list, NUL-separated with the final extra NUL) with no
// size limit; the read rules above hold otherwise.
std::string GetPrivateProfileText(const char* section, const char* key, const char* defaultValue, const char* fileName);

// The value of a key as the read rules deliver it (trimmed, quotes
// stripped); false when the section, the key or its '=' is missing.
bool FindPrivateProfileValue(const char* section, const char* key, const char* fileName, std::string& value);

// The path that a file name resolves to (see the case rule above).
std::string ResolveProfilePath(const std::string& fileName);

// Groups the writes to one settings file into one replacement of the file.
// While a batch is open, every write to the file (from any thread) changes
// only the document in memory, and every read of it is served from that
// document without looking at the disk; the file is replaced once, when the
// outermost batch of the file commits or ends.  The file therefore holds
// exactly the bytes that the same writes one by one would have left.
// Batches of one file nest; an inner batch's commit only closes it.
class IniWriteBatch {
public:
    explicit IniWriteBatch(const char* fileName);
    ~IniWriteBatch();  // commits when not yet committed
    IniWriteBatch(const IniWriteBatch&) = delete;
    IniWriteBatch& operator=(const IniWriteBatch&) = delete;

    // Closes the batch and, for the outermost one with changes, replaces the
    // file.  False when that failed: the file stays as it was, the changes
    // are dropped (reads see the file again), errno tells why.  A second
    // call repeats the first answer.
    bool Commit();

private:
    std::string asked_;  // the file name as given
    std::string path_;   // what it resolved to
    bool open_ = true;
    bool committed_ = true;
};

}  // namespace mivra::platform
