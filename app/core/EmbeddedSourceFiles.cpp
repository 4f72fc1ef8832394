/*
 * Packs source files into a project when it is saved and unpacks them into a folder when it is
 * loaded. Saving wraps the path and the compressed bytes in a nested sequence and appends that to
 * the project as one record. Loading reads such a sequence, takes a bare file name from the stored
 * path, finds a free place and writes the copy. Both directions fill the list that
 * FindEmbeddedFile searches, so a file can be looked up only after it has been embedded or
 * extracted.
 */
#include "app/core/EmbeddedSourceFiles.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/DateTimeTexts.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Files.h"
#include "app/core/Utf8Text.h"

namespace {

// Paths are compared byte for byte, so two spellings of one file count as two files.
bool IsListed(Tarray& list, const char* path) {
    EmbeddedFileEntry entry;
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetAt(i, &entry) && std::strcmp(entry.sourcePath, path) == 0) return true;
    return false;
}

// A path too long for its field makes the call fail and is not cut, since a shortened path would
// never match a lookup. The key is the count plus one, so the first entry gets key 1.
bool AddToList(Tarray& list, const char* sourcePath, const char* localPath) {
    EmbeddedFileEntry entry{};
    if (!CopyUtf8Checked(sourcePath, entry.sourcePath, kEmbeddedPathSize) ||
        !CopyUtf8Checked(localPath, entry.localPath, kEmbeddedPathSize))
        return false;
    return list.Put(&entry, uint64_t(list.Count()) + 1) != 0;
}

// The last part of a stored path, which may come from either system: split
// at '/', '\' and a drive colon.  Empty, "." and ".." name no file.
bool StoredFileName(std::string_view storedPath, std::string& name) {
    // "C:\snd\a.wav" gives "a.wav" and a bare "a.wav" is taken whole, while "snd/" leaves an empty
    // name and is refused.
    const size_t cut = storedPath.find_last_of("/\\:");
    name = cut == std::string_view::npos ? storedPath : storedPath.substr(cut + 1);
    return !name.empty() && name != "." && name != "..";
}

// Attributes exist for folders too, so a folder of that name also counts as taken.
bool SomethingExistsAt(const std::string& path) {
    return Utf8GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The copy must land directly inside the folder, whatever links the folder's
// own path holds.
bool LiesDirectlyInside(const std::string& target, const std::string& folder) {
    std::error_code ec;
    // weakly_canonical resolves links in the part of a path that exists and accepts a missing
    // tail, so it works before the copy is written. Both paths are resolved, so a folder reached
    // through a link still compares equal.
    const std::filesystem::path folderPath = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    const std::filesystem::path targetPath = std::filesystem::weakly_canonical(target, ec);
    return !ec && targetPath.parent_path() == folderPath;
}

std::string NewSubfolderName(const char* folder) {
    char name[16];
    std::snprintf(name, sizeof name, "~%X", UniqueTickNumber());
    return std::string(folder) + "/" + name;
}

}  // namespace

bool EmbedSourceFile(CNCProjectClass& project, const char* path, Tarray& list) {
    if (!path || !*path || IsListed(list, path)) return false;
    char* contents = nullptr;
    int size = 0;
    if (!ReadWholeFile(path, &contents, &size)) return false;
    CNCProjectClass nested;
    nested.AddString(kEmbeddedSourcePathId, path);
    // The project is changed last: when compressing or listing fails, no record is appended.
    bool added = nested.AddCompressed(kEmbeddedContentsId, contents, size) && AddToList(list, path, path) &&
                 project.AddBlob(kEmbeddedFileRecord, nested.buffer, nested.used);
    TrackedFree(&contents);
    return added;
}

bool ExtractEmbeddedFile(CNCProjectClass& nested, char* folder, Tarray& list, int outSize, int folderSize,
                         char* outPath) {
    if (!folder || !*folder) return false;
    char storedPath[kEmbeddedPathSize];
    if (!nested.GetString(kEmbeddedSourcePathId, storedPath, sizeof storedPath)) return false;
    std::string name;
    if (!StoredFileName(storedPath, name)) return false;
    char* contents = nullptr;
    int size = 0;
    if (!nested.GetCompressed(kEmbeddedContentsId, &contents, &size)) return false;

    std::string destination = folder;
    std::string target = destination + "/" + name;
    bool ok = true;
    // With "a.wav" already in the folder, the copy goes to "a.wav" inside a new "~..." subfolder.
    if (SomethingExistsAt(target)) {
        destination = NewSubfolderName(folder);
        target = destination + "/" + name;
        // The strict comparison leaves room for the terminator. The caller's folder is overwritten
        // only after the subfolder has been created.
        ok = int(destination.size()) < folderSize && Utf8CreateDirectory(destination.c_str(), nullptr) &&
             !SomethingExistsAt(target);
        if (ok) std::memcpy(folder, destination.c_str(), destination.size() + 1);
    }
    // The location is checked before the write, so a refused target leaves no file behind.
    ok = ok && int(target.size()) < kEmbeddedPathSize && LiesDirectlyInside(target, destination) &&
         WriteWholeFile(target.c_str(), contents, size);
    TrackedFree(&contents);
    if (!ok) return false;
    if (outPath && !CopyUtf8Checked(target.c_str(), outPath, outSize)) return false;
    return AddToList(list, storedPath, target.c_str());
}

bool FindEmbeddedFile(const Tarray* list, const char* stored, std::string& present) {
    if (!list || !stored) return false;
    EmbeddedFileEntry entry;
    for (int i = 0; i < list->Count(); ++i) {
        if (!list->GetAt(i, &entry)) continue;
        // The terminators are forced in the local copy, so the comparison and the assignment end
        // within the record whatever the list holds.
        entry.sourcePath[kEmbeddedPathSize - 1] = entry.localPath[kEmbeddedPathSize - 1] = 0;
        if (std::strcmp(stored, entry.sourcePath) == 0) {
            present = entry.localPath;
            return true;
        }
    }
    return false;
}
