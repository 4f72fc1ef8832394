/*
 * Finds a folder's manifest, converts its values to and from text, and writes it anew.
 * WriteManifest first asks FindManifest whether to reuse a manifest or name a new one, then lists
 * the plain files, sorts them and builds the whole text in memory, with FormatManifestValue making
 * each value. The disk is written once, at the very end, so a refusal before that leaves the
 * folder as it was. ParseManifestValue takes the same layout apart again.
 */
#include "bridgecommon/BfmManifest.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/AsciiText.h"
#include "platform/AtomicFileWrite.h"
#include "platform/FileTime.h"
#include "platform/Sha256.h"

namespace bridge_files {

namespace {

// Lower-case digits are refused. Callers pass 8 characters, which just fill 32 bits: "0000001A"
// gives 26. On failure the value is left half built, so it counts only when the result is true.
bool ParseHex8(std::string_view text, uint32_t& value) {
    value = 0;
    for (char c : text) {
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// A name that the INI reading gives back as the same key.
bool IsRecordableName(const std::string& name) {
    // A leading ';' would read back as a comment and a leading '[' as a section header.
    if (name.empty() || name.front() == ';' || name.front() == '[') return false;
    if (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t') return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '=' || static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

std::optional<ManifestEntry> ParseManifestValue(std::string_view value) {
    // The size test must come first, as it makes the fixed indexes valid: 8 digits, ':', 8 digits,
    // '|' and 64 digest characters make 82.
    if (value.size() != kManifestValueLength || value[8] != ':' || value[17] != '|') return std::nullopt;
    uint32_t high = 0, low = 0;
    if (!ParseHex8(value.substr(0, 8), high) || !ParseHex8(value.substr(9, 8), low)) return std::nullopt;
    return ManifestEntry{mivra::platform::MakeFileTime(high, low), std::string(value.substr(18))};
}

std::string FormatManifestValue(uint64_t fileTime, const std::string& digest) {
    // Exactly 8 + 1 + 8 characters and the terminator.
    char time[18];
    std::snprintf(time, sizeof time, "%08X:%08X", mivra::platform::FileTimeHigh(fileTime),
                  mivra::platform::FileTimeLow(fileTime));
    return std::string(time) + "|" + digest;
}

ManifestSearch FindManifest(const std::string& folder, std::string& path) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return ManifestSearch::Failed;
    ManifestSearch result = ManifestSearch::None;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero beforehand.
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        if (fnmatch(kManifestPattern, entry->d_name, FNM_CASEFOLD) != 0) continue;
        std::string candidate = folder + "/" + entry->d_name;
        struct stat info {};
        if (lstat(candidate.c_str(), &info) != 0) {
            result = ManifestSearch::Failed;
            break;
        }
        if (S_ISDIR(info.st_mode)) continue;
        // A second match settles the answer. The path then still holds the first match, so callers
        // must look at the result before using it.
        if (result == ManifestSearch::One) {
            result = ManifestSearch::Ambiguous;
            break;
        }
        result = ManifestSearch::One;
        path = candidate;
        errno = 0;
    }
    // Reached with None or One, a non-zero errno means the listing broke off, and a manifest
    // further on could have been missed.
    if (result != ManifestSearch::Ambiguous && result != ManifestSearch::Failed && errno != 0)
        result = ManifestSearch::Failed;
    closedir(dir);
    return result;
}

bool WriteManifest(const std::string& folder, std::string& message, std::string* manifestPath) {
    message.clear();
    std::string manifest;
    switch (FindManifest(folder, manifest)) {
        case ManifestSearch::Failed:
            message = "Cannot list the folder: " + folder;
            return false;
        case ManifestSearch::Ambiguous:
            message = "The folder holds more than one BFM_*.ini manifest: " + folder;
            return false;
        case ManifestSearch::None: {
            // "/a/pkg/" becomes "pkg" and so "BFM_pkg.ini". For "/" the loop stops at one
            // character, the part after the slash is empty, and "Package" stands in, as it does
            // for "." and "..".
            std::string name = folder;
            while (name.size() > 1 && name.back() == '/') name.pop_back();
            name = name.substr(name.find_last_of('/') + 1);
            if (name.empty() || name == "." || name == ".." || name == "/") name = "Package";
            manifest = folder + "/BFM_" + name + ".ini";
            break;
        }
        case ManifestSearch::One:
            break;
    }

    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        message = "Cannot list the folder: " + folder;
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // A manifest cannot list itself: its digest would change with the text that records it.
        if (name == "." || name == ".." || fnmatch(kManifestPattern, name.c_str(), FNM_CASEFOLD) == 0) continue;
        struct stat info {};
        if (lstat((folder + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        names.push_back(name);
    }
    closedir(dir);
    // Makes the text independent of the order in which the folder is listed. Names equal but for
    // case end up adjacent, and the byte comparison fixes which comes first: "A.TXT" before
    // "a.txt".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return mivra::platform::AsciiUpper(a) < mivra::platform::AsciiUpper(b) ||
               (mivra::platform::AsciiUpper(a) == mivra::platform::AsciiUpper(b) && a < b);
    });

    std::string text = "[Files]\r\n";
    std::map<std::string, std::string> seen;
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        if (!IsRecordableName(name)) {
            message = "The file name cannot be a manifest key: " + path;
            return false;
        }
        // Keyed by the upper-case name, holding the spelling met first so that the message can
        // show both. Readers ignore case in keys, so two such entries could not be told apart.
        auto [it, fresh] = seen.emplace(mivra::platform::AsciiUpper(name), name);
        if (!fresh) {
            message = "Two file names differ only in letter case: " + folder + "/" + it->second + ", " + path;
            return false;
        }
        uint64_t fileTime = 0;
        if (!mivra::platform::ReadLastWriteTime(path, fileTime)) {
            message = "Cannot read the last-write time: " + path;
            return false;
        }
        std::string digest = mivra::platform::FileSha256Hex(path);
        if (digest.empty()) {
            message = "Cannot read the file: " + path;
            return false;
        }
        text += name + "=" + FormatManifestValue(fileTime, digest) + "\r\n";
    }
    if (mivra::platform::ReplaceFileContents(manifest, text.data(), text.size(), mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced) {
        message = "Cannot write the manifest: " + manifest;
        return false;
    }
    // Set on success only; the caller may pass null when it does not need the path.
    if (manifestPath) *manifestPath = manifest;
    return true;
}

}  // namespace bridge_files
