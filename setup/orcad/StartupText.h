#pragma once
// The design tool's two start-up files (orcadx.ilinit and customMenus.tcl) as
// text records that remember how they were stored: the encoding, the line
// end used for new lines, and the exact bytes as read.  A record is read,
// changed in memory and written back whole through a temporary file; a file
// that would not come back byte for byte from its decoded text is refused
// before anything is changed, so the user's lines are never altered.

#include <string>
#include <string_view>

namespace orcad_setup {

enum class TextEncoding {
    Utf8 = 0,        // UTF-8 without a byte-order mark
    Utf8Bom = 1,     // EF BB BF, then UTF-8
    Utf16LeBom = 2,  // FF FE, then UTF-16 little-endian
    Ansi = 3,        // the ANSI code page (Windows-1252), no mark
};

struct TextFile {
    bool Exists = false;
    TextEncoding Encoding = TextEncoding::Utf8;
    std::u16string Text;                // without a byte-order mark
    std::u16string LineEnd = u"\r\n";   // CR LF or LF alone
    std::string BytesOnDisk;            // empty when the file did not exist
};

// Decodes the bytes of an existing file into the record (mark, strict
// UTF-8 or UTF-16LE, else, for a file without a mark, the ANSI code page;
// the line end).  False when no encoding gives the bytes back exactly, and
// for a file with a mark that its encoding does not decode.
bool DecodeTextBytes(const std::string& bytes, TextFile& file);
// A missing file gives the new-record values; an existing one is read and
// decoded ("Cannot read: " / "Unsupported text encoding: " + path).
bool ReadTextFile(const std::string& path, TextFile& file, std::string& error);
// The text in the record's encoding with its mark; false when a character
// has no form in that encoding (the ANSI code page lacks it).
bool EncodeText(const TextFile& file, std::string& bytes);

// The whole file as bytes ("Cannot read: " + path).
bool ReadAllBytes(const std::string& path, std::string& bytes, std::string& error);
// Makes the folders, then replaces the file whole through a temporary file
// beside it.  `lastWrite` (a FILETIME, 0 for now) becomes the file's time.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error,
                         uint64_t lastWrite = 0);
// Puts the file back as it was read: its bytes, or no file.  Silent.
void RestoreTextFile(const TextFile& file, const std::string& path);

}  // namespace orcad_setup
