/*
 * Answers registry-style queries from the desktop's associations. GetShellOpenCommand makes two
 * lookups through ReadClassesRootDefault: the extension gives a class, and the class with the
 * open-command suffix gives the program.
 */
#include "app/core/ShellAssociation.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/DesktopAssociations.h"

namespace {

constexpr std::string_view kOpenCommandKey = "\\shell\\open\\command";
constexpr int kClassNameSize = 260;

std::string DefaultValue(std::string_view key) {
    if (!key.empty() && key[0] == '.') return mivra::platform::MimeTypeOfExtension(key);
    // The key must be longer than the suffix, so an empty class is refused;
    // "text/plain\shell\open\command" leaves "text/plain".
    if (key.size() <= kOpenCommandKey.size() || key.substr(key.size() - kOpenCommandKey.size()) != kOpenCommandKey)
        return {};
    std::string entry = mivra::platform::DefaultDesktopEntry(key.substr(0, key.size() - kOpenCommandKey.size()));
    return entry.empty() ? std::string() : mivra::platform::DesktopEntryProgram(entry);
}

}  // namespace

bool ReadClassesRootDefault(const char* key, char* out, int* size) {
    if (!key || !out || !size || *size <= 0) return false;
    std::string value = DefaultValue(key);
    if (value.empty()) return false;
    // The terminator counts: a value of 9 bytes needs a buffer of 10.
    int needed = static_cast<int>(value.size()) + 1;
    if (needed > *size) {
        *size = needed;
        return false;
    }
    std::memcpy(out, value.c_str(), static_cast<size_t>(needed));
    *size = needed;
    return true;
}

bool GetShellOpenCommand(const char* extension, char* out, int size) {
    char className[kClassNameSize];
    int classSize = kClassNameSize;
    if (!ReadClassesRootDefault(extension, className, &classSize)) return false;
    std::string commandKey = className + std::string(kOpenCommandKey);
    // Works on the local copy of size, so the caller gets no needed size back.
    return ReadClassesRootDefault(commandKey.c_str(), out, &size);
}
