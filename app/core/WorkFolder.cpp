/*
 * Builds paths in subfolders of the work folder and empties such subfolders again. Temporary file
 * paths are put together in WorkSubfolderPath, with MakeUniqueTempPath as the base of
 * ReplaceWithTempPath and MakeTempFileNameWithExt. For clean-up, CleanUpTempFiles starts
 * PurgeMatchingFolders, which hands matching folders to the recursive PurgeFolderTree. One
 * deadline, fixed at the start as a clock value, is passed down through these calls, so the time
 * limit covers the whole run and not each folder. The shared state is two atomic counters used in
 * generated names.
 */
#include "app/core/WorkFolder.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/AsciiText.h"
#include "app/core/DataFolders.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/FileSystem.h"
#include "app/core/PathParts.h"
#include "app/core/ProgramClock.h"
#include "app/core/TextRewrites.h"
#include "app/core/Utf8Text.h"
#include "platform/SystemTicks.h"

namespace {

constexpr int kMaxFolderDepth = 128;
constexpr int kNameLimit = 256;
constexpr int kSafeBaseNameLimit = 128;

std::atomic<uint32_t> uniquePathCounter{0};
std::atomic<uint32_t> tempNameCounter{0};

// A format with a single conversion leaves b unused, as printf ignores surplus arguments.
std::string Hex(const char* format, uint32_t a, uint32_t b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

bool WorkSubfolderPath(char* out, int size, const char* subfolder, const char* name) {
    char folder[kTempFolderPartLimit];
    if (!MakeWorkSubfolder(folder, sizeof folder, subfolder)) return false;
    CopyUtf8Text(out, JoinPath(folder, name ? name : "").c_str(), size);
    return true;
}

bool DeadlinePassed(uint32_t deadline) {
    // The signed difference keeps working when the 32-bit clock wraps: with deadline 5 and clock
    // 0xFFFFFFFE it is -7, so time remains.
    return deadline != 0 && static_cast<int32_t>(GetTicks2ms() - deadline) > 0;
}

bool SameSeparatorFolded(char a, char b) {
    if (a == '\\') a = '/';
    if (b == '\\') b = '/';
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    return a == b;
}

}  // namespace

bool MakeTempFilePath(char* out, int size, const char* name) {
    return WorkSubfolderPath(out, size, kTempSubfolderName, name);
}

bool MakeUniqueTempPath(char* out, int size, const char* name) {
    // Kept to 16 bits to fill exactly four digits: tick 0x12AB34 and counter 5 give
    // "~0012AB340005".
    uint32_t counter = uniquePathCounter.fetch_add(1) & 0xFFFF;
    std::string folder = Hex("~%08X%04X", mivra::platform::SystemTickCount(), counter);
    return WorkSubfolderPath(out, size, folder.c_str(), name);
}

bool ReplaceWithTempPath(char* path, int size) {
    char name[kNameLimit];
    // The name is copied out first because path is both the source here and the output of the next
    // call.
    if (!ExtractFileNamePart(path, name, sizeof name)) return false;
    return MakeUniqueTempPath(path, size, name);
}

bool MakeTempFileNameWithExt(char* out, int size, const char* sourcePath, const char* newExtension) {
    if (!newExtension) newExtension = "";
    std::string name;
    char base[kNameLimit];
    bool safe = false;
    try {
        // The length is tested first, so IsSafeFileName sees only base names under 128; longer
        // ones take the generated name below.
        safe = ExtractFileBaseName(sourcePath, base, sizeof base) < kSafeBaseNameLimit && IsSafeFileName(base);
    } catch (const EConvertError&) {
        safe = false;  // a base name too long for the buffer
    }
    if (safe) {
        name = std::string(base) + newExtension;
    } else {
        uint32_t counter = tempNameCounter.fetch_add(1) & 0xFFFF;
        name = Hex("~%08X%04X", mivra::platform::SystemTickCount(), counter) + newExtension;
    }
    return MakeUniqueTempPath(out, size, name.c_str());
}

bool CreateSessionTempFolder(char* out, int size) {
    std::string folder = Hex("~%X", UniqueTickNumber());
    char path[kDataPathSize];
    if (!MakeWorkSubfolder(path, sizeof path, folder.c_str())) return false;
    return out && size > 0 && CopyUtf8Checked(path, out, size);
}

char* CreateUniqueTempFolder(char* out, int size, const char* name) {
    std::string folder = Hex("~%08X", mivra::platform::SystemTickCount());
    if (!WorkSubfolderPath(out, size, folder.c_str(), name)) return nullptr;
    // WorkSubfolderPath provides only the tick folder; the folder called name inside it is made
    // here.
    return EnsureFolder(out) ? out : nullptr;
}

bool MakeProjectHistoryPath(char* out, int size, const char* name) {
    char tag[kTimestampTagSize];
    std::string text = std::string(name && *name ? name : "Mivra") + " " + TimestampTag(tag);
    // Room left for the folder once the name is counted; the 32 covers the separator, ".MVJ" and
    // the terminator with some to spare. A size of 260 and a 27-character text leave 201.
    int folderSize = size - static_cast<int>(text.size()) - 32;
    if (folderSize <= 0) throw EConvertError(kUtf8CopyErrorText);
    std::string folderBuffer(static_cast<size_t>(folderSize), '\0');
    if (!MakeWorkSubfolder(folderBuffer.data(), folderSize, kHistorySubfolderName)) return false;
    CopyUtf8Text(out, (JoinPath(folderBuffer.c_str(), text) + ".MVJ").c_str(), size);
    return true;
}

char* CutAtTimestampTag(char* text) {
    if (!text) return nullptr;
    // "Demo {dd-mm-yyyy hh.mm.ss}.MVJ" becomes "Demo": everything from the first " {" goes, the
    // extension included.
    if (char* tag = std::strstr(text, " {")) *tag = '\0';
    TrimRightSpaces(text);
    return TrimLeftSpaces(text);
}

bool IsUnderWorkFolder(const char* path) {
    char work[kDataPathSize];
    if (!path || !GetWorkPath(work, sizeof work, nullptr)) return false;
    size_t length = std::strlen(work);
    while (length > 1 && (work[length - 1] == '/' || work[length - 1] == '\\')) --length;
    if (std::strlen(path) <= length) return false;
    for (size_t i = 0; i < length; ++i)
        if (!SameSeparatorFolded(path[i], work[i])) return false;
    // A matching prefix alone is not enough: with work folder "/w", the path "/w2/a" matches it
    // but has '2' here. The length test above keeps this index inside the path and rules out the
    // work folder itself.
    return path[length] == '/' || path[length] == '\\';
}

int PurgeFolderTree(const char* folder, int depth, uint32_t deadline) {
    if (!folder || DeadlinePassed(deadline)) return 0;
    int count = 0;
    FindDataUtf8 record;
    std::string pattern = JoinPath(folder, "*.*");
    if (Utf8FindHandle search = FindFirstEntry(pattern.c_str(), &record)) {
        do {
            if (DeadlinePassed(deadline)) break;
            if (IsDotEntry(record.fileName)) continue;
            std::string entry = JoinPath(folder, record.fileName);
            if (IsEnterableFolder(record.fileAttributes)) {
                // Folders nested deeper than the limit are not entered, which bounds the
                // recursion.
                if (depth < kMaxFolderDepth) count += PurgeFolderTree(entry.c_str(), depth + 1, deadline);
                continue;
            }
            if (!RemoveFile(entry.c_str())) DebugPrintf("FAIL: %s\r\n", entry.c_str());
            ++count;
        } while (FindNextEntry(search, &record));
        FindCloseEntry(search);
    }
    RemoveFolder(folder);
    return count;
}

int PurgeMatchingFolders(const char* folder, const char* mask, int depth, uint32_t deadline) {
    if (!folder || !mask) return 0;
    int count = 0;
    FindDataUtf8 record;
    std::string pattern = JoinPath(folder, mask);
    Utf8FindHandle search = FindFirstEntry(pattern.c_str(), &record);
    if (!search) return 0;
    do {
        // In a do-while, continue still runs FindNextEntry, so skipped entries do not stall the
        // search.
        if (!IsEnterableFolder(record.fileAttributes) || IsDotEntry(record.fileName)) continue;
        if (DeadlinePassed(deadline)) break;
        std::string subfolder = JoinPath(folder, record.fileName);
        count += PurgeFolderTree(subfolder.c_str(), depth + 1, deadline);
        RemoveFolder(subfolder.c_str());
    } while (FindNextEntry(search, &record));
    FindCloseEntry(search);
    return count;
}

bool PurgeWorkFiles() {
    char work[kDataPathSize];
    if (!GetWorkPath(work, sizeof work, nullptr)) return false;
    return PurgeFiles(work, "~*", "*.*", 0, false, GetTicks2ms() + kPurgeWorkBudgetUnits) > 0;
}

bool CleanUpTempFiles() {
    char work[kDataPathSize];
    if (!GetWorkPath(work, sizeof work, nullptr)) return false;
    // The current directory is not put back afterwards.
    Utf8SetCurrentDirectory(work);
    return PurgeMatchingFolders(work, "~*", 0, GetTicks2ms() + kCleanUpBudgetUnits) > 0;
}
