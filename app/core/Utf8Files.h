#pragma once
// The file half of the UTF-8 path layer: the file operations the program
// uses, each taking UTF-8 names.  A name is checked strictly first; one that
// is not valid UTF-8 fails with ERROR_NO_UNICODE_TRANSLATION and nothing is
// called.  Both '/' and '\' separate folders in a name.  A failed system call
// leaves errno as the call set it and the matching last-error code
// (mivra::platform::GetLastError).
//
// Attributes: FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_READONLY
// when the owner may not write, FILE_ATTRIBUTE_REPARSE_POINT for a symbolic
// link (with FILE_ATTRIBUTE_DIRECTORY when it points to a folder), and
// FILE_ATTRIBUTE_NORMAL when none of these applies.  Hidden, system and
// archive do not exist here.  Times are 100-ns units since 1601-01-01 UTC.

#include <cstdint>
#include <cstdio>

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Access, sharing, disposition and flags of Utf8CreateFile.
constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t FILE_SHARE_DELETE = 0x4;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

// An open file: a file descriptor, closed with close().
using FileHandle = int;
constexpr FileHandle INVALID_HANDLE_VALUE = -1;

constexpr int kFindNameSize = 1040;
constexpr int kFindShortNameSize = 56;

// One entry of a folder listing.  There are no 8.3 short names, so
// alternateFileName is always empty.
struct FindDataUtf8 {
    uint32_t fileAttributes;
    uint64_t creationTime;
    uint64_t lastAccessTime;
    uint64_t lastWriteTime;
    uint32_t fileSizeHigh;
    uint32_t fileSizeLow;
    uint32_t reserved0;
    uint32_t reserved1;
    char fileName[kFindNameSize];
    char alternateFileName[kFindShortNameSize];

    uint64_t FileSize() const { return (static_cast<uint64_t>(fileSizeHigh) << 32) | fileSizeLow; }
};

// A running folder search; null stands for the invalid handle.
struct Utf8FindSearch;
using Utf8FindHandle = Utf8FindSearch*;

// fopen; the mode's 't' (text) is accepted and means nothing here.
FILE* Utf8FOpen(const char* name, const char* mode);

// rename, except that an existing target is never replaced (EEXIST,
// ERROR_ALREADY_EXISTS).  0 or -1.
int Utf8Rename(const char* oldName, const char* newName);

int Utf8MkDir(const char* path);  // 0 or -1
int Utf8ChDir(const char* path);  // 0 or -1

// Opens or creates a file.  Sharing is kept with advisory locks among the
// program's own opens: an open that shares both reading and writing takes
// no lock, a read-only open that shares reading a shared lock, any other an
// exclusive one; a conflict fails at once with ERROR_SHARING_VIOLATION.
// Truncation happens only after the lock is held.  A folder opens only with
// FILE_FLAG_BACKUP_SEMANTICS.  Security and template are not looked at.
FileHandle Utf8CreateFile(const char* name, uint32_t access, uint32_t shareMode, const void* security,
                          uint32_t disposition, uint32_t flagsAndAttributes, FileHandle templateFile);

// Folder listing with '*' and '?' in the last part of the pattern, matched
// ignoring case; "." and ".." are listed like any entry.  Entries come in
// the original platform's order, by name ignoring case (FileNameOrderKey),
// whatever order the file system keeps them in.  No match:
// ERROR_FILE_NOT_FOUND; missing folder: ERROR_PATH_NOT_FOUND; end of the
// listing: ERROR_NO_MORE_FILES.  A matching entry whose name is not valid
// UTF-8 or does not fit ends the search with a failure and leaves the record
// as it was.
Utf8FindHandle Utf8FindFirst(const char* pattern, FindDataUtf8* record);
bool Utf8FindNext(Utf8FindHandle search, FindDataUtf8* record);
bool Utf8FindClose(Utf8FindHandle search);

uint32_t Utf8GetFileAttributes(const char* path);

// The path (not followed when it is a link) is the root of a mounted file
// system, as a mount point folder of the original platform is a reparse
// point.  False when it cannot be looked at.
bool Utf8IsMountPoint(const char* path);

// Only FILE_ATTRIBUTE_READONLY has an effect: set, it removes every write
// permission; clear, it gives the owner write permission.
bool Utf8SetFileAttributes(const char* path, uint32_t attributes);

bool Utf8CreateDirectory(const char* path, const void* security);
bool Utf8DeleteFile(const char* path);

// Copies contents, permissions and times.  The copy is written under a
// temporary name in the target's folder and then renamed over the target, so
// a failed copy leaves the target as it was.  failIfExists: an existing
// target fails with ERROR_FILE_EXISTS.
bool Utf8CopyFile(const char* existingName, const char* newName, bool failIfExists);

bool Utf8SetCurrentDirectory(const char* path);
