/*
 * Provides file calls with Win32 names, flags and error codes on top of Linux system calls. Names
 * first pass NativeName, which checks them and turns backslashes round; a system call that then
 * fails has its errno translated into the last error. A search lists its folder at the start but
 * reads the attributes of an entry when it is handed out, and must be closed by the caller. A copy
 * is built in a temporary file beside the target and renamed into place, so a half-written file
 * does not appear under the final name.
 */
#include "app/core/Utf8Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/FileNameMatch.h"
#include "app/core/Utf8Text.h"
#include "platform/LastError.h"

using namespace mivra::platform;

// A search lists its folder once, at its start, and hands the matching names
// out in the original platform's order (FileNameOrderKey, then bytes), so
// that "the first file found" means the same on every file system.  An entry
// removed since the listing is skipped; a listing that broke off hands out
// what it got and then ends with the error instead of ERROR_NO_MORE_FILES.
struct Utf8FindSearch {
    // Stays open for the whole search, because NextMatch looks up the entries relative to its
    // descriptor; CloseSearch closes it.
    DIR* folder;
    std::vector<std::string> names;
    size_t next = 0;
    int listingErrno = 0;
};

namespace {

// The strict check of a UTF-8 name and its form for the system calls, in
// which '\' separates folders like '/'.
bool NativeName(const char* name, std::string& native) {
    if (!IsValidUtf8(name)) return false;
    try {
        native.assign(name);
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an error code here, so that it reaches the caller like a
        // failed name check and not as an exception.
        return SetUtf8LayerError(ERROR_NOT_ENOUGH_MEMORY, ENOMEM);
    }
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return true;
}

// A failed system call: errno becomes the last error too.
int FailedCall() {
    SetLastErrorFromErrno();
    return -1;
}
bool FailedCheck() {
    SetLastErrorFromErrno();
    return false;
}

// Turns Unix time into 100 ns units counted from 1601. One second and 500 ns after the start of
// 1970 gives 11644473601 * 10000000 + 5 = 116444736010000005; times before 1601 give 0.
uint64_t FileTimeOf(const struct statx_timestamp& time) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    int64_t seconds = time.tv_sec + kSecondsFrom1601To1970;
    if (seconds < 0) return 0;
    return static_cast<uint64_t>(seconds) * 10000000u + time.tv_nsec / 100u;
}

// `path` is relative to `folder` (or AT_FDCWD); `mode` is its own, unfollowed.
uint32_t AttributesOf(int folder, const char* path, mode_t mode) {
    // A link is reported as a link; it is followed only to learn whether it leads to a folder. A
    // dangling link gets the reparse flag alone.
    if (S_ISLNK(mode)) {
        struct stat target;
        bool toFolder = fstatat(folder, path, &target, 0) == 0 && S_ISDIR(target.st_mode);
        return FILE_ATTRIBUTE_REPARSE_POINT | (toFolder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    }
    uint32_t attributes = 0;
    if (S_ISDIR(mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Read-only is judged by the owner's write bit alone. A plain file with mode 0644 collects no
    // flag, so it gets FILE_ATTRIBUTE_NORMAL instead of 0.
    if (!(mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// The next entry that matches the search's pattern, into *record; false at
// the end (ERROR_NO_MORE_FILES) or on a failure, with the record untouched.
bool NextMatch(Utf8FindSearch& search, FindDataUtf8* record) {
    for (;;) {
        if (search.next >= search.names.size()) {
            if (search.listingErrno != 0) {
                errno = search.listingErrno;
                return FailedCheck();
            }
            SetLastError(ERROR_NO_MORE_FILES);
            return false;
        }
        // The index moves on before the lookup, so after a failed entry the next call continues
        // with the one behind it.
        const std::string& name = search.names[search.next++];
        struct statx info;
        if (statx(dirfd(search.folder), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) !=
            0) {
            if (errno == ENOENT) continue;  // removed since it was listed
            return FailedCheck();
        }
        FindDataUtf8 filled{};
        if (!CopyUtf8Checked(name.c_str(), filled.fileName, kFindNameSize)) return false;
        filled.fileAttributes = AttributesOf(dirfd(search.folder), name.c_str(), info.stx_mode);
        filled.lastWriteTime = FileTimeOf(info.stx_mtime);
        filled.lastAccessTime = FileTimeOf(info.stx_atime);
        // Not every file system records a creation time; the returned mask tells, and the last
        // write time stands in when it is absent.
        filled.creationTime = (info.stx_mask & STATX_BTIME) ? FileTimeOf(info.stx_btime) : filled.lastWriteTime;
        // Folders keep size 0. Otherwise the 64-bit size is split in two: 5 GiB, 0x140000000,
        // gives high 1 and low 0x40000000.
        if (!S_ISDIR(info.stx_mode)) {
            filled.fileSizeHigh = static_cast<uint32_t>(info.stx_size >> 32);
            filled.fileSizeLow = static_cast<uint32_t>(info.stx_size);
        }
        *record = filled;
        return true;
    }
}

// Reads the names of the folder that match the pattern, in the order the
// search hands them out: "." and ".." first, as a folder's own entries are.
void ListMatchingNames(Utf8FindSearch& search, const std::string& namePattern) {
    std::vector<std::tuple<int, std::u16string, std::string>> keyed;
    for (;;) {
        // readdir returns null both at the end and on an error, so errno is cleared first to tell
        // the two apart.
        errno = 0;
        const dirent* entry = readdir(search.folder);
        if (!entry) {
            search.listingErrno = errno;
            break;
        }
        if (!MatchFileNamePattern(entry->d_name, namePattern)) continue;
        std::string_view name(entry->d_name);
        int rank = name == "." ? 0 : name == ".." ? 1 : 2;
        // The name still points into the dirent, which the next readdir may overwrite, so the
        // tuple takes its own copy. Tuples compare from left to right: rank, order key, then
        // bytes.
        keyed.emplace_back(rank, FileNameOrderKey(name), name);
    }
    std::sort(keyed.begin(), keyed.end());
    search.names.reserve(keyed.size());
    for (auto& entry : keyed) search.names.push_back(std::move(std::get<2>(entry)));
}

void CloseSearch(Utf8FindSearch* search) {
    closedir(search->folder);
    delete search;
}

// Advisory lock kind for a share mode; 0 for none.
int ShareLockOf(uint32_t access, uint32_t shareMode) {
    // Sharing both reading and writing needs no lock. A reader that shares reading takes a shared
    // lock, so several such readers can hold the file together; the remaining combinations lock it
    // exclusively.
    constexpr uint32_t kShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if ((shareMode & kShareBoth) == kShareBoth) return 0;
    if (!(access & GENERIC_WRITE) && (shareMode & FILE_SHARE_READ)) return LOCK_SH;
    return LOCK_EX;
}

// Closes a file that could not be handed out, keeping the error of the
// step that failed.
FileHandle AbandonFile(int file, int errnoValue) {
    // close may change errno, which is why the caller passes the value in and it is set again
    // afterwards.
    close(file);
    errno = errnoValue;
    SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
}

// rename that never replaces an existing target.
int RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean that the flag or the call is not supported here; other errors, EEXIST
    // among them, are final.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the no-replace form.
    struct stat existing;
    // lstat does not follow links, so a dangling link also counts as an existing target.
    if (lstat(to, &existing) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

bool WriteAll(int file, const char* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked for, so the loop goes on behind those already
        // written, and a call interrupted by a signal is repeated.
        ssize_t written = write(file, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Creates a new file with a unique name in the folder of `target`.
int CreateTemporaryBeside(const std::string& target, mode_t mode, std::string& temporary) {
    // Shared by all threads; together with the process id it keeps copies running at the same time
    // from choosing the same name.
    static std::atomic<unsigned> serial{0};
    size_t slash = target.rfind('/');
    // The folder is the target's own, so that the later rename stays within one file system.
    // "a/b.txt" gives "a/", and a bare name gives an empty prefix.
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + ".~cp" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp";
        int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a name already in use is worth another try with the next serial; other errors go
        // straight back as -1 with errno set.
        if (file >= 0 || errno != EEXIST) return file;
    }
    return -1;
}

// Copies the open source into a new temporary file beside the target and
// moves it into place; the temporary file is gone on failure.
bool CopyThroughTemporary(int source, const struct stat& sourceInfo, const std::string& target, bool failIfExists) {
    std::string temporary;
    // The mask keeps the permission bits and drops set-user-ID, set-group-ID and sticky. A
    // read-only mode does not hinder the writes below, since it applies to later opens and not to
    // the descriptor that creates the file.
    int copy = CreateTemporaryBeside(target, sourceInfo.st_mode & 0777, temporary);
    if (copy < 0) return false;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        ssize_t got = read(source, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!WriteAll(copy, chunk, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
    // The times are set after the last write, which would otherwise change them, and fsync brings
    // the data to disk before the rename gives the file its final name.
    ok = ok && futimens(copy, times) == 0 && fsync(copy) == 0;
    // close stands left of the && so that the descriptor is released even when an earlier step
    // failed.
    ok = close(copy) == 0 && ok;
    if (ok) {
        // A plain rename replaces an old target in one step, so others opening that name get
        // either the old file or the complete new one.
        ok = (failIfExists ? RenameNoReplace(temporary.c_str(), target.c_str())
                           : rename(temporary.c_str(), target.c_str())) == 0;
    }
    if (!ok) {
        // unlink may change errno, from which the caller reports the failure.
        int failure = errno;
        unlink(temporary.c_str());
        errno = failure;
    }
    return ok;
}

}  // namespace

FILE* Utf8FOpen(const char* name, const char* mode) {
    std::string path;
    if (!NativeName(name, path) || !IsValidUtf8(mode)) return nullptr;
    std::string flags;
    // Keeps the mode letters passed on to fopen and stops at a comma: "rt, ccs=UTF-8" becomes "r".
    // The 'e' added below makes it "re", so that the descriptor is not inherited by programs
    // started with exec.
    for (const char* c = mode; *c && *c != ','; ++c) {
        if (std::strchr("rwa+bx", *c)) flags += *c;
    }
    flags += 'e';
    FILE* stream = std::fopen(path.c_str(), flags.c_str());
    if (!stream) {
        FailedCall();
        return nullptr;
    }
    struct stat info;
    // fopen can open a folder for reading, so folders are turned away here. errno is set after
    // fclose, which may change it.
    if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        FailedCall();
        return nullptr;
    }
    return stream;
}

int Utf8Rename(const char* oldName, const char* newName) {
    std::string from;
    std::string to;
    if (!NativeName(oldName, from) || !NativeName(newName, to)) return -1;
    // An existing target is not replaced; the call then fails with EEXIST.
    return RenameNoReplace(from.c_str(), to.c_str()) == 0 ? 0 : FailedCall();
}

int Utf8MkDir(const char* path) {
    std::string native;
    if (!NativeName(path, native)) return -1;
    // The umask of the process narrows 0777. A folder that already exists is a failure with
    // EEXIST.
    return mkdir(native.c_str(), 0777) == 0 ? 0 : FailedCall();
}

int Utf8ChDir(const char* path) {
    std::string native;
    if (!NativeName(path, native)) return -1;
    // The working folder belongs to the whole process, so relative names in other threads change
    // their meaning too.
    return chdir(native.c_str()) == 0 ? 0 : FailedCall();
}

// Maps the disposition and access to open flags, then checks, locks and if needed empties the file
// before handing it out. A failure after the open closes the descriptor again through AbandonFile.
FileHandle Utf8CreateFile(const char* name, uint32_t access, uint32_t shareMode, const void* /*security*/,
                          uint32_t disposition, uint32_t flagsAndAttributes, FileHandle /*templateFile*/) {
    std::string path;
    if (!NativeName(name, path)) return INVALID_HANDLE_VALUE;
    bool reading = access & GENERIC_READ;
    bool writing = access & GENERIC_WRITE;
    bool truncate = false;
    int flags = O_CLOEXEC;
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT;
            // O_TRUNC is not used: it would empty the file inside open, before the lock shows
            // whether another holder has it. The ftruncate below runs once the lock is held.
            truncate = true;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            // Emptying an existing file requires write access in the request, whereas
            // CREATE_ALWAYS accepts a read-only one.
            if (!writing) {
                SetUtf8LayerError(ERROR_INVALID_PARAMETER, EINVAL);
                return INVALID_HANDLE_VALUE;
            }
            truncate = true;
            break;
        default:
            SetUtf8LayerError(ERROR_INVALID_PARAMETER, EINVAL);
            return INVALID_HANDLE_VALUE;
    }
    // Truncating needs a writable descriptor even for a read-only request.
    if (writing || truncate) flags |= reading || truncate ? O_RDWR : O_WRONLY;
    // Matters only when open creates the file; an existing file keeps its permissions.
    mode_t createMode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int file = open(path.c_str(), flags, createMode);
    if (file < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (file < 0) return FailedCall();
    struct stat info;
    if (fstat(file, &info) != 0) return AbandonFile(file, errno);
    // open accepts a folder for reading, so a folder is refused here unless the caller asked for
    // one with FILE_FLAG_BACKUP_SEMANTICS.
    if (S_ISDIR(info.st_mode) && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) return AbandonFile(file, EISDIR);
    int lock = ShareLockOf(access, shareMode);
    // LOCK_NB makes a conflict fail at once instead of waiting. The lock belongs to the open file,
    // so it ends when the handle and any duplicates of it are closed.
    if (lock != 0 && flock(file, lock | LOCK_NB) != 0) return AbandonFile(file, errno);
    if (truncate && ftruncate(file, 0) != 0) return AbandonFile(file, errno);
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

Utf8FindHandle Utf8FindFirst(const char* pattern, FindDataUtf8* record) {
    if (!record) {
        SetUtf8LayerError(ERROR_INVALID_PARAMETER, EINVAL);
        return nullptr;
    }
    std::string native;
    if (!NativeName(pattern, native)) return nullptr;
    size_t slash = native.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash + 1);
    std::string namePattern = slash == std::string::npos ? native : native.substr(slash + 1);
    if (namePattern.empty()) {
        SetUtf8LayerError(ERROR_FILE_NOT_FOUND, ENOENT);
        return nullptr;
    }
    DIR* folderStream = opendir(folder.c_str());
    if (!folderStream) {
        int failure = errno;
        // A missing folder gives ERROR_PATH_NOT_FOUND, so callers can tell it from a folder
        // without a match, which gives ERROR_FILE_NOT_FOUND below.
        SetLastError(failure == ENOENT || failure == ENOTDIR ? ERROR_PATH_NOT_FOUND : LastErrorFromErrno(failure));
        return nullptr;
    }
    auto* search = new (std::nothrow) Utf8FindSearch{folderStream, {}, 0, 0};
    if (!search) {
        closedir(folderStream);
        SetUtf8LayerError(ERROR_NOT_ENOUGH_MEMORY, ENOMEM);
        return nullptr;
    }
    try {
        ListMatchingNames(*search, namePattern);
    } catch (const std::bad_alloc&) {
        // The search owns the folder stream by now, so CloseSearch releases both.
        CloseSearch(search);
        SetUtf8LayerError(ERROR_NOT_ENOUGH_MEMORY, ENOMEM);
        return nullptr;
    }
    if (!NextMatch(*search, record)) {
        // Finding nothing at all is a missing file; ERROR_NO_MORE_FILES is kept for the end of a
        // search that had a match.
        if (GetLastError() == ERROR_NO_MORE_FILES) SetUtf8LayerError(ERROR_FILE_NOT_FOUND, ENOENT);
        // Closing the search may change the errors, so both are saved before it and set again
        // after it.
        uint32_t code = GetLastError();
        int failure = errno;
        CloseSearch(search);
        SetUtf8LayerError(code, failure);
        return nullptr;
    }
    return search;
}

bool Utf8FindNext(Utf8FindHandle search, FindDataUtf8* record) {
    if (!search) return SetUtf8LayerError(ERROR_INVALID_HANDLE, EBADF);
    if (!record) return SetUtf8LayerError(ERROR_INVALID_PARAMETER, EINVAL);
    // The end of the list or a failure does not close the search; the handle must still go to
    // Utf8FindClose.
    return NextMatch(*search, record);
}

bool Utf8FindClose(Utf8FindHandle search) {
    if (!search) return SetUtf8LayerError(ERROR_INVALID_HANDLE, EBADF);
    CloseSearch(search);
    return true;
}

uint32_t Utf8GetFileAttributes(const char* path) {
    std::string native;
    if (!NativeName(path, native)) return INVALID_FILE_ATTRIBUTES;
    struct stat info;
    // lstat looks at the link itself, so a dangling link still has attributes.
    if (lstat(native.c_str(), &info) != 0) {
        FailedCall();
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(AT_FDCWD, native.c_str(), info.st_mode);
}

bool Utf8IsMountPoint(const char* path) {
    std::string native;
    if (!NativeName(path, native)) return false;
    struct statx info;
    if (statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return FailedCheck();
    // The mask tells whether the kernel reports this attribute for the path; if it does not, the
    // answer is false.
    return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

bool Utf8SetFileAttributes(const char* path, uint32_t attributes) {
    std::string native;
    if (!NativeName(path, native)) return false;
    struct stat info;
    if (stat(native.c_str(), &info) != 0) return FailedCheck();
    mode_t mode = info.st_mode & 07777;
    // Setting read-only clears all three write bits, while removing it gives back just the
    // owner's: 0664 becomes 0444 and then 0644. Other attributes have no effect.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)
                                                  : mode | S_IWUSR;
    return chmod(native.c_str(), mode) == 0 || FailedCheck();
}

bool Utf8CreateDirectory(const char* path, const void* /*security*/) {
    return Utf8MkDir(path) == 0;
}

bool Utf8DeleteFile(const char* path) {
    std::string native;
    if (!NativeName(path, native)) return false;
    // unlink removes a link and not its target, and fails on a folder.
    return unlink(native.c_str()) == 0 || FailedCheck();
}

bool Utf8CopyFile(const char* existingName, const char* newName, bool failIfExists) {
    std::string from;
    std::string to;
    if (!NativeName(existingName, from) || !NativeName(newName, to)) return false;
    int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return FailedCheck();
    struct stat info;
    bool known = fstat(source, &info) == 0;
    if (!known || S_ISDIR(info.st_mode)) {
        AbandonFile(source, known ? EISDIR : errno);
        return false;
    }
    struct stat existing;
    // Answers before any data is copied. CopyThroughTemporary checks once more at its rename, for
    // a target that appears in the meantime.
    if (failIfExists && lstat(to.c_str(), &existing) == 0) {
        close(source);
        SetUtf8LayerError(ERROR_FILE_EXISTS, EEXIST);
        return false;
    }
    bool copied = CopyThroughTemporary(source, info, to, failIfExists);
    int failure = errno;
    close(source);
    if (!copied) {
        errno = failure;
        // The target appeared during the copy; the caller gets the same error as from the early
        // check.
        if (failIfExists && failure == EEXIST) return SetUtf8LayerError(ERROR_FILE_EXISTS, EEXIST);
        return FailedCheck();
    }
    return true;
}

bool Utf8SetCurrentDirectory(const char* path) {
    return Utf8ChDir(path) == 0;
}
