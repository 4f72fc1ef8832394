/*
 * Wraps the UTF-8 file calls with argument checks, fixed log lines and case-insensitive lookup.
 * Existence and size tests are one-step searches: FindFirstEntry filters the pattern, and
 * GetFindData keeps the first record and closes the handle at once, so both tests accept
 * wildcards. The two path-repair routines read folders with readdir instead, and only after lstat
 * has failed on the path as written. The purge and the listing loop over the same search calls and
 * must close each handle they get.
 */
#include "app/core/FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/FileNameMatch.h"
#include "app/core/PathParts.h"
#include "app/core/ProgramClock.h"
#include "platform/LastError.h"

namespace {

bool IsRefusedPattern(const char* pattern) {
    return !pattern || (strnlen(pattern, 2) == 2 && std::strncmp(pattern, "//", 2) == 0) ||
           (strnlen(pattern, 7) == 7 && SameTextAsciiN(pattern, "http://", 7));
}

bool DeadlinePassed(uint32_t deadline) {
    // The signed difference keeps the test right when the tick counter wraps: with deadline
    // 0xFFFFFFF0 and clock 0x10 the difference is 32, so the deadline has passed, although 0x10 is
    // the smaller number. It holds while the two lie less than 2^31 ticks apart.
    return deadline != 0 && static_cast<int32_t>(GetTicks2ms() - deadline) > 0;
}

}  // namespace

bool IsDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

Utf8FindHandle FindFirstEntry(const char* pattern, FindDataUtf8* record) {
    if (IsRefusedPattern(pattern)) {
        // Sets an error code because the null handle alone does not tell a refused pattern from
        // one that matched nothing.
        mivra::platform::SetLastError(mivra::platform::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Utf8FindFirst(StripFileUrl(pattern), record);
}

bool FindNextEntry(Utf8FindHandle search, FindDataUtf8* record) {
    return search && Utf8FindNext(search, record);
}

void FindCloseEntry(Utf8FindHandle search) {
    if (search) Utf8FindClose(search);
}

bool GetFindData(const char* path, FindDataUtf8* record) {
    if (!record) return false;
    // Zeroed before the search, so a refused path leaves zeros in the record and not stale data.
    std::memset(record, 0, sizeof *record);
    Utf8FindHandle search = FindFirstEntry(path, record);
    if (!search) return false;
    FindCloseEntry(search);
    return true;
}

bool PathExists(const char* path) {
    if (!path || !*path) return false;
    FindDataUtf8 record;
    return GetFindData(path, &record);
}

int32_t GetFileSize32(const char* path) {
    FindDataUtf8 record;
    if (!GetFindData(path, &record)) return -1;
    // The cast keeps the low 32 bits as a signed number: a 3 GiB file gives -1073741824. Only -1
    // is the result for no match, so a caller should not test for "below zero".
    return static_cast<int32_t>(record.fileSizeLow);
}

bool FolderExists(const char* path) {
    if (!path) return false;
    std::string folder(path);
    // The length limit keeps roots whole: "C:\" has 3 characters and stays, while "/tmp/" becomes
    // "/tmp".
    if (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    uint32_t attributes = Utf8GetFileAttributes(folder.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so the folder bit alone would report a missing
    // path as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FindPathIgnoringCase(const char* path) {
    std::string native;
    if (!NativePathOf(path, native)) return path ? path : "";
    struct stat info;
    // lstat looks at a link itself, so a link whose target is missing still counts as existing and
    // is returned unchanged.
    if (native.empty() || lstat(native.c_str(), &info) == 0) return native;
    size_t start = NamePartStart(native);
    std::string name = native.substr(start);
    // The name is used as a pattern below, where a '*' or '?' in it would match unrelated entries.
    if (name.empty() || name.find_first_of("*?") != std::string::npos) return native;
    std::string folder = start == 0 ? "." : native.substr(0, start);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return native;
    std::string match;
    int matches = 0;
    while (const dirent* entry = readdir(dir)) {
        if (!IsDotEntry(entry->d_name) && MatchFileNamePattern(entry->d_name, name)) {
            match = entry->d_name;
            ++matches;
        }
    }
    closedir(dir);
    // Two entries that differ only in case leave no clear choice: with "data.ini" and "DATA.INI"
    // present, a request for "Data.ini" comes back as asked.
    if (matches != 1) return native;
    return native.substr(0, start) + match;
}

namespace {

// The entry of the folder whose name equals `name` ignoring ASCII case, the
// first in listing order; empty when there is none.
std::string FindEntryIgnoringAsciiCase(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string best;
    std::u16string bestKey;
    while (const dirent* entry = readdir(dir)) {
        if (IsDotEntry(entry->d_name) || !SameTextAscii(entry->d_name, name.c_str())) continue;
        std::u16string key = FileNameOrderKey(entry->d_name);
        // readdir gives no fixed order, so the smallest key is kept, and equal keys are decided by
        // bytes: "MATRIX" wins over "Matrix" because 'A' is below 'a'. An empty best means nothing
        // was found yet, since entry names are never empty.
        if (best.empty() || key < bestKey || (key == bestKey && entry->d_name < best)) {
            best = entry->d_name;
            bestKey = std::move(key);
        }
    }
    closedir(dir);
    return best;
}

}  // namespace

std::string FindPathIgnoringAsciiCase(const std::string& path) {
    std::string native;
    if (!NativePathOf(path.c_str(), native)) return path;
    struct stat info;
    if (native.empty() || lstat(native.c_str(), &info) == 0) return native;
    std::string resolved = native[0] == '/' ? "/" : "";
    bool resolving = true;
    size_t start = 0;
    while (start < native.size()) {
        size_t end = native.find('/', start);
        if (end == std::string::npos) end = native.size();
        std::string part = native.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        std::string candidate = resolved.empty() ? part : JoinPath(resolved, part);
        // Each part is looked up below the prefix already resolved. For "/jobs/matrix/Features" on
        // a disk holding "/jobs/MATRIX/features", "matrix" becomes "MATRIX" first, and "Features"
        // is then sought inside that folder. After the first part without a match the rest is only
        // joined on, as nothing below it can exist.
        if (resolving && part != "." && part != ".." && lstat(candidate.c_str(), &info) != 0) {
            std::string match = FindEntryIgnoringAsciiCase(resolved, part);
            if (match.empty())
                resolving = false;
            else
                candidate = resolved.empty() ? match : JoinPath(resolved, match);
        }
        resolved = std::move(candidate);
    }
    // Splitting at '/' drops a trailing separator, so it is put back. resolved is not empty here:
    // it starts as "/" or has received at least one part.
    if (native.back() == '/' && resolved.back() != '/') resolved += '/';
    return resolved;
}

bool EnsureFolder(const char* path) {
    if (FolderExists(path) || (path && Utf8MkDir(path) == 0)) return true;
    DebugPrintf("Error creating folder '%s'\r\n", path ? path : "");
    return false;
}

bool RenamePath(const char* oldPath, const char* newPath) {
    if (oldPath && newPath && Utf8Rename(oldPath, newPath) == 0) return true;
    DebugPrintf("Error Rename %s to %s\r\n", oldPath ? oldPath : "", newPath ? newPath : "");
    return false;
}

bool RemoveFile(const char* path) {
    if (!path || !*path) return false;
    const char* file = StripFileUrl(path);
    uint32_t attributes = Utf8GetFileAttributes(file);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (Utf8DeleteFile(file)) return true;
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    // Replaces the whole attribute set, which drops the read-only bit. The old attributes are not
    // put back when the second delete fails.
    Utf8SetFileAttributes(file, FILE_ATTRIBUTE_ARCHIVE);
    if (Utf8DeleteFile(file)) return true;
    DebugPrintf("Can't delete '%s'\r\n", path);
    return false;
}

bool RemoveFolder(const char* path) {
    std::string native;
    return NativePathOf(path, native) && rmdir(native.c_str()) == 0;
}

bool CopyFileLogged(const char* source, const char* target, bool failIfExists) {
    // Answered before the log line, so copying a file onto itself leaves no entry in the log.
    if (source == target || SameTextAscii(source, target)) return true;
    bool copied = source && target && Utf8CopyFile(source, target, failIfExists);
    DebugPrintf("Copying '%s' to '%s' ... %s\r\n", source ? source : "", target ? target : "", copied ? "OK" : "FAIL");
    return copied;
}

// Works in two passes, subfolders first, so that a folder is already emptied when its own removal
// is tried. At depth 0 patternA selects both the subfolders and the files; deeper down patternB
// selects the files. With "job*" and "*.tmp", a folder holding "job1/x.tmp", "job1/note.txt" and
// "job2.log" loses "x.tmp" and "job2.log", and the result is 2. Outside callers pass depth 0 to
// get this.
int PurgeFiles(const char* folder, const char* patternA, const char* patternB, int depth, bool removeFolders,
               uint32_t deadline) {
    if (!folder || !patternA || !patternB || DeadlinePassed(deadline)) return 0;
    int count = 0;
    FindDataUtf8 record;
    std::string subfolderPattern = JoinPath(folder, patternA);
    if (Utf8FindHandle search = FindFirstEntry(subfolderPattern.c_str(), &record)) {
        do {
            // Leaves by break and not by return, so the search handle is still closed.
            if (DeadlinePassed(deadline)) break;
            if (IsEnterableFolder(record.fileAttributes) && !IsDotEntry(record.fileName)) {
                std::string subfolder = JoinPath(folder, record.fileName);
                count += PurgeFiles(subfolder.c_str(), patternA, patternB, depth + 1, removeFolders, deadline);
            }
        } while (FindNextEntry(search, &record));
        FindCloseEntry(search);
    }
    std::string filePattern = JoinPath(folder, depth > 0 ? patternB : patternA);
    if (Utf8FindHandle search = FindFirstEntry(filePattern.c_str(), &record)) {
        do {
            if (DeadlinePassed(deadline)) break;
            if (!IsEnterableFolder(record.fileAttributes) && !IsDotEntry(record.fileName)) {
                // A link, also one to a folder, is deleted as the link itself.
                std::string file = JoinPath(folder, record.fileName);
                RemoveFile(file.c_str());
                ++count;
            }
        } while (FindNextEntry(search, &record));
        FindCloseEntry(search);
    }
    // rmdir refuses a folder that is not empty, so one that still holds unmatched or undeleted
    // files stays. The starting folder is removed too when it ends up empty.
    if (removeFolders) RemoveFolder(folder);
    return count;
}

int ListFolderFiles(const char* pattern, TextBuffer* fullPaths, TextBuffer* names) {
    if (!pattern) return 0;
    std::string text(pattern);
    size_t start = NamePartStart(text);
    if (start == 0) return 0;
    std::string folder = text.substr(0, start - 1);
    if (folder.empty()) folder = text.substr(0, 1);
    FindDataUtf8 record;
    Utf8FindHandle search = FindFirstEntry(pattern, &record);
    if (!search) return 0;
    int count = 0;
    do {
        // In a do-while loop continue jumps to the condition, so the search still advances.
        if (record.fileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (fullPaths) TextBufferPrintf(fullPaths, "%s\r\n", JoinPath(folder, record.fileName).c_str());
        if (names) TextBufferPrintf(names, "%s\r\n", record.fileName);
        ++count;
    } while (FindNextEntry(search, &record));
    // The loop ends both at the last entry and on a failure, and only the error code tells them
    // apart. It is read before the close, which could change it, and set again for whoever catches
    // the exception. Lines appended until then stay in the buffers.
    uint32_t error = mivra::platform::GetLastError();
    FindCloseEntry(search);
    if (error != mivra::platform::ERROR_NO_MORE_FILES) {
        mivra::platform::SetLastError(error);
        throw EConvertError(kEnumerationFailedText);
    }
    return count;
}
