/*
 * Turns fiducial names into files and files into names. Listing keeps only files of acceptable
 * size and reduces each to its base name; the lookup goes the other way, building the path from
 * folder and name and returning it only when a file is there.
 */
#include "app/mainwindow/FiducialFiles.h"

#include "app/core/FileSystem.h"
#include "app/core/PathParts.h"
#include "app/core/SmallRoutines.h"

namespace {
constexpr int kPathBytes = 4096;
}  // namespace

std::string FiducialFolder() {
    char path[kPathBytes];
    return GetProgramPath(path, sizeof path, "Fiducial");
}

std::string FiducialFileOf(const std::string& folder, const std::string& name) {
    return folder + "/" + name + ".MVF";
}

std::string FiducialBaseName(const std::string& path) {
    char name[kPathBytes];
    if (path.empty() || ExtractFileBaseName(path.c_str(), name, sizeof name) <= 0) return {};
    return name;
}

std::vector<std::string> ListFiducialFiles(const std::string& folder, const char* pattern, int* examined) {
    std::vector<std::string> names;
    int count = 0;
    const std::string search = folder + "/" + pattern;
    FindDataUtf8 entry{};
    if (Utf8FindHandle handle = FindFirstEntry(search.c_str(), &entry)) {
        do {
            ++count;
            // A folder whose name matches the pattern counts as examined but is never offered.
            if (entry.fileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            const uint64_t size = FindDataFileSize(&entry);
            const std::string name = FiducialBaseName(entry.fileName);
            // Both limits are inclusive: 10 and 8,000 bytes pass, 9 and 8,001 do not.
            if (!name.empty() && size >= kSmallestFiducialFile && size <= kLargestFiducialFile) names.push_back(name);
        } while (FindNextEntry(handle, &entry));
        FindCloseEntry(handle);
    }
    if (examined) *examined = count;
    return names;
}

std::string FiducialFilePath(const std::string& nameOrPath) {
    if (nameOrPath.empty()) return {};
    // A slash or backslash marks a path, which is taken as given; "Target 3" has neither and
    // becomes "<folder>/Target 3.MVF".
    if (nameOrPath.find_first_of("/\\") != std::string::npos) {
        if (PathExists(nameOrPath.c_str()) && !FolderExists(nameOrPath.c_str())) return nameOrPath;
        return {};
    }
    const std::string path = FiducialFileOf(FiducialFolder(), nameOrPath);
    return PathExists(path.c_str()) && !FolderExists(path.c_str()) ? path : std::string();
}
