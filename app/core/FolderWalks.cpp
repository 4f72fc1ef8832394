/*
 * Walks folder trees to copy them or find a folder, and tests by a real write whether a place is
 * usable. Both walks recurse with a record and search handle of their own per level, so a nested
 * search does not disturb the outer one. FolderWriteTestFails makes sure the folder exists and
 * then relies on FileWriteTestFails, which writes, reads back and removes a small file.
 */
#include "app/core/FolderWalks.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "app/core/AsciiText.h"
#include "app/core/EConvertError.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/PathParts.h"
#include "app/core/TrackedHeap.h"
#include "app/core/UnicodeNames.h"
#include "app/core/Utf8Text.h"
#include "platform/AtomicFileWrite.h"
#include "platform/LastError.h"
#include "platform/ShellFolders.h"
#include "platform/StaleTemporaries.h"

namespace {

constexpr int kWriteTestSize = 13;
constexpr int kProgramFolderBufferSize = 32768;
// -1 means not computed yet; 0 and 1 are the cached answer. Threads that meet -1 together each
// compute it and store their result.
std::atomic<int> programFilesAnswer{-1};

// The test file of one write test: a temporary name beside `path` of this
// process and call.  Programs started together from one folder, and
// threads of one program, test at once; a shared name let one remove or
// overwrite another's file, and a writable folder was then judged unusable.
// A killed test leaves its file under a name the next test removes.
std::string WriteTestFileName(const char* path) {
    return mivra::platform::TemporarySiblingName(path);
}

}  // namespace

int CopyFolderTree(const char* sourceFolder, const char* mask, const char* targetFolder, int* counter) {
    if (!sourceFolder || !mask || !targetFolder) return 0;
    // Created before the search, so the target exists even when nothing matches, and a parent
    // exists before its subfolders are made one level at a time.
    EnsureFolder(targetFolder);
    if (counter) ++*counter;
    int count = 0;
    FindDataUtf8 record;
    std::string pattern = JoinPath(sourceFolder, mask);
    Utf8FindHandle search = FindFirstEntry(pattern.c_str(), &record);
    if (!search) return 0;
    do {
        if (IsDotEntry(record.fileName)) continue;
        std::string source = JoinPath(sourceFolder, record.fileName);
        std::string target = JoinPath(targetFolder, record.fileName);
        // The mask applies to folders as well: with "*.tbl" a subfolder "old.tbl" is entered but
        // "sub" is not. A link to a folder fits neither branch and is skipped uncounted.
        if (IsEnterableFolder(record.fileAttributes)) {
            count += CopyFolderTree(source.c_str(), mask, target.c_str(), counter);
        } else if (!(record.fileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // Passing true makes the copy itself refuse a target that appears after the existence
            // test. The count covers matches, not copies: three matching files with one already
            // present give 3.
            if (!PathExists(target.c_str())) CopyFileLogged(source.c_str(), target.c_str(), true);
            ++count;
        }
    } while (FindNextEntry(search, &record));
    FindCloseEntry(search);
    return count;
}

namespace {

bool FindFolderBelow(const char* root, const char* mask, const char* name, int* counter, int size, char* out, int depth,
                     int maxDepth) {
    if (counter) ++*counter;
    FindDataUtf8 record;
    std::string pattern = JoinPath(root, mask);
    Utf8FindHandle search = FindFirstEntry(pattern.c_str(), &record);
    if (!search) return false;
    bool found = false;
    do {
        if (!IsEnterableFolder(record.fileAttributes) || IsDotEntry(record.fileName)) continue;
        std::string folder = JoinPath(root, record.fileName);
        if (Utf8IsMountPoint(folder.c_str())) continue;
        if (SameTextAscii(record.fileName, name)) {
            // A matching name ends the search of this folder, but the result is true only when
            // there is a buffer and the path was copied into it.
            found = out && size > 0 && CopyUtf8Checked(folder.c_str(), out, size);
            break;
        }
        // Names are compared before this test, so the last level is compared but not entered. With
        // maxDepth 1 only the direct subfolders of root are compared; with 2 those are entered and
        // their subfolders compared too.
        if (depth + 1 < maxDepth)
            found = FindFolderBelow(folder.c_str(), mask, name, counter, size, out, depth + 1, maxDepth);
    } while (!found && FindNextEntry(search, &record));
    FindCloseEntry(search);
    return found;
}

}  // namespace

bool FindFolderRecursive(const char* root, const char* mask, const char* name, int* counter, int size, char* out,
                         int maxDepth) {
    if (!root || !mask || !name) return false;
    return FindFolderBelow(root, mask, name, counter, size, out, 0, maxDepth);
}

bool IsUnderProgramFiles(const char* path) {
    std::string native;
    if (!path || !NativePathOf(path, native)) return false;
    return mivra::platform::IsInstalledLocation(native);
}

bool ProgramUnderProgramFiles() {
    int answer = programFilesAnswer.load();
    if (answer < 0) {
        std::vector<char> folder(kProgramFolderBufferSize);
        GetProgramPath(folder.data(), kProgramFolderBufferSize, nullptr);
        answer = IsUnderProgramFiles(folder.data()) ? 1 : 0;
        programFilesAnswer.store(answer);
    }
    return answer == 1;
}

void ResetProgramFilesAnswerForTesting() {
    programFilesAnswer.store(-1);
}

bool WriteSmallFile(const char* path, const void* bytes, int count) {
    if (!bytes || count < 0) return false;
    FILE* file = Utf8FOpen(path, "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes, 1, static_cast<size_t>(count), file) == static_cast<size_t>(count);
    if (written) written = std::fflush(file) == 0;
    // Closed even after a failed write, so the handle is not leaked. The result counts because a
    // buffered write may report its error only at closing.
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool FileWriteTestFails(const char* path) {
    if (!path || !*path) return true;
    mivra::platform::RemoveStaleTemporaries(path);
    std::string test = WriteTestFileName(path);
    if (PathExists(test.c_str()) && !RemoveFile(test.c_str())) return true;
    unsigned char bytes[kWriteTestSize];
    std::random_device random;
    // Gives odd values from 1 (for 0) to 255 (for 127), so no byte is zero.
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>((random() % 128) * 2 + 1);
    bool fails = !WriteSmallFile(test.c_str(), bytes, kWriteTestSize) || !PathExists(test.c_str()) ||
                 GetFileSize32(test.c_str()) != kWriteTestSize;
    if (!fails) {
        char* block = nullptr;
        int size = 0;
        // The size is checked before memcmp, which would otherwise read past the end of a shorter
        // block.
        fails = !ReadWholeFile(test.c_str(), &block, &size) || size != kWriteTestSize ||
                std::memcmp(block, bytes, kWriteTestSize) != 0;
        TrackedFree(&block);
    }
    // Also runs after a failed test, so a partly written file does not stay behind; its result
    // does not change the answer.
    RemoveFile(test.c_str());
    return fails;
}

bool FolderWriteTestFails(const char* folder) {
    if (!folder || !*folder) return true;
    if (!FolderExists(folder)) {
        Utf8MkDir(folder);
        // Usability is judged by looking again and not by the result of the creation, so a folder
        // that another program made in the meantime is accepted.
        if (!FolderExists(folder)) return true;
    }
    return FileWriteTestFails(JoinPath(folder, "testtest").c_str());
}
