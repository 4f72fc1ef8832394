#pragma once
// The zip extraction routine: a small unzip command over minizip, with its
// instructions as an argument vector, the way the command line of an unzip
// tool gives them.  Arguments after the program name: option groups
// beginning with '-' (letters in any case: "l" or "v" list, "x" extract,
// "e" extract without paths, "o" overwrite, which is what extraction always
// does, "d" the next argument is the extraction folder, "p" the next
// argument is the password), then the archive and one member to extract.
// The archive extraction calls it as {"", "-x", ARCHIVE, "-d", FOLDER}.
//
// The process's current folder is never changed: members are made below the
// extraction folder (the current folder when none is given) as
// ArchiveMembers.h describes.  A member name must pass
// IsSafeArchiveMemberName; names without the UTF-8 flag are read as
// ArchiveNameToUtf8 says.  A member that fails (its name, a read, a CRC
// check, a write, a limit) ends the extraction, and its file is removed.
// Links are not made; a file below a link member's name is refused.

#include "app/odbpp/ArchiveMembers.h"

// Result codes besides minizip's own (0 success, -1 a file error, -102 a
// parameter error, -103 a bad archive or member, -104 out of memory, -105 a
// CRC error).
constexpr int kUnzipCannotOpen = 1;      // the archive or the extraction folder
constexpr int kUnzipMemberNotFound = 2;  // the member asked for

// 0 on success (also when only the program name is given); kUnzipCannotOpen
// when the archive cannot be opened (also with ".zip" added to its name), its
// name is not UTF-8, or the extraction folder cannot be opened; otherwise
// the code of the failing member (1 for the one member asked for, or
// kUnzipMemberNotFound).  The extraction's counts and its failure text go to
// `extraction`, when given.
int UnzipCommand(int argumentCount, const char* const* arguments, ArchiveExtraction* extraction = nullptr);
