/*
 * Splits, joins and rewrites path text, and finds the program's folder. The splitting routines
 * rest on two backward scans, NameStart for the last separator or drive colon and ExtensionStart
 * for the last dot after it. Results are put together in a std::string before they reach the
 * caller's buffer. The folder override is the only shared state and is guarded by its mutex.
 */
#include "app/core/PathParts.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "app/core/AsciiText.h"
#include "app/core/EConvertError.h"
#include "app/core/Utf8Text.h"

namespace {

constexpr int kModuleNameBufferSize = 131072;

std::mutex programFolderMutex;
std::string programFolderOverride;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsDriveColonAt(const char* path, size_t index) {
    char drive = path[0];
    return index == 1 && path[1] == ':' && ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'));
}

// Gives 7 for "C:\dir\a.txt", 2 for "C:a.txt" and 0 for a bare name.
size_t NameStart(const char* path, size_t length) {
    for (size_t i = length; i > 0; --i)
        if (IsSeparator(path[i - 1]) || IsDriveColonAt(path, i - 1)) return i;
    return 0;
}

// Index of the dot that starts the extension, or the length when none.
size_t ExtensionStart(const char* path, size_t length) {
    // The scan stops at the name, so "my.dir/file" has no extension; in ".profile" the dot opens
    // the name and all of it counts as extension.
    size_t nameStart = NameStart(path, length);
    for (size_t i = length; i > nameStart; --i)
        if (path[i - 1] == '.') return i - 1;
    return length;
}

}  // namespace

const char* StripFileUrl(const char* path) {
    // strnlen keeps the comparison inside texts shorter than seven bytes. The result points into
    // the caller's string, so it lives only as long as that does.
    if (path && strnlen(path, 7) == 7 && SameTextAsciiN(path, "file://", 7)) return path + 7;
    return path;
}

bool NativePathOf(const char* path, std::string& native) {
    // Checked before the assignment, so a refused path leaves native unchanged.
    if (!path || !IsValidUtf8(path)) return false;
    native.assign(path);
    for (char& c : native)
        if (c == '\\') c = '/';
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder adds no separator, which would turn a relative name into one at the root.
    if (folder.empty()) return name;
    if (IsSeparator(folder.back())) return folder + name;
    return folder + kPathSeparator + name;
}

size_t NamePartStart(const std::string& path) {
    return NameStart(path.c_str(), path.size());
}

bool ExtractFileNamePart(const char* path, char* out, int size) {
    if (!path || !out || size <= 0) return false;
    return CopyUtf8Checked(path + NameStart(path, std::strlen(path)), out, size);
}

// "dir/a.tar.gz" gives "a.tar". The returned length counts bytes, not characters, and a null out
// raises the error as well.
int ExtractFileBaseName(const char* path, char* out, int size) {
    if (!path) path = "";
    size_t length = std::strlen(path);
    size_t start = NameStart(path, length);
    size_t end = ExtensionStart(path, length);
    std::string base(path + start, end - start);
    if (!out || !CopyUtf8Checked(base.c_str(), out, size)) throw EConvertError(kFileNameBufferErrorText);
    return static_cast<int>(base.size());
}

int ChangeFileExtInPlace(char* path, int size, const char* extension) {
    if (!path) throw EConvertError(kUtf8CopyErrorText);
    if (!extension) extension = "";
    size_t length = std::strlen(path);
    std::string changed(path, ExtensionStart(path, length));
    if (*extension && *extension != '.') changed += '.';
    changed += extension;
    // The terminator needs room too: "a.txt" changed to "nc" gives "a.nc" and needs a size of 5.
    // Throwing before the copy leaves the path untouched.
    if (size <= 0 || changed.size() >= static_cast<size_t>(size)) throw EConvertError(kUtf8CopyErrorText);
    std::memcpy(path, changed.c_str(), changed.size() + 1);
    return 1;
}

char* GetProgramPath(char* out, int size, const char* name) {
    std::string folder;
    {
        // Held only for the copy, so the module lookup below runs without the lock.
        std::lock_guard<std::mutex> lock(programFolderMutex);
        folder = programFolderOverride;
    }
    if (folder.empty()) {
        std::vector<char> module(kModuleNameBufferSize);
        if (GetModuleFileNameUtf8(nullptr, module.data(), kModuleNameBufferSize) <= 0)
            throw EConvertError(kProgramPathErrorText);
        std::string file(module.data());
        size_t slash = file.rfind('/');
        // "/opt/x/app" gives "/opt/x"; "/app" keeps its slash and gives "/"; a name with no slash
        // gives an empty folder.
        folder = slash == std::string::npos || slash == 0 ? file.substr(0, slash == 0 ? 1 : 0) : file.substr(0, slash);
    }
    std::string result = name ? JoinPath(folder, name) : folder;
    CopyUtf8Text(out, result.c_str(), size);
    return out;
}

void SetProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(programFolderMutex);
    programFolderOverride = folder;
}
