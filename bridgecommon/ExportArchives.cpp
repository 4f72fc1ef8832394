/*
 * Makes archive names whose front part depends on the board's path alone and whose last eight
 * digits are random, and later finds a board's older archives by that front part.
 * ExportArchiveName draws digits until the name is free in the folder; RemoveEarlierExportArchives
 * cuts the front part out of a finished name and deletes old files that share it. Both rest on the
 * same name form, so digits and separators must change in naming and matching together.
 */
#include "bridgecommon/ExportArchives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "bridgecommon/HandoffAnswer.h"
#include "platform/AsciiText.h"
#include "platform/Sha256.h"

namespace bridge_files {

namespace {

constexpr size_t kKeyDigits = 8;
constexpr size_t kMaxNameBytes = 255;

// "/a/main.brd" gives "main"; a dot in first place starts no extension, so ".brd" stays whole; a
// path that ends in a separator gives "board".
std::string Stem(const std::string& boardPath) {
    const size_t slash = boardPath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? boardPath : boardPath.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? std::string("board") : name;
}

// "<stem>-<board digits>-": what every archive of the board's exports begins
// with.
std::string BoardPrefix(const std::string& boardPath) {
    // The digest is taken of the path as spelled, so the same board reached by another spelling
    // counts as another board.
    return Stem(boardPath) + "-" +
           mivra::platform::AsciiLower(mivra::platform::Sha256Hex(boardPath).substr(0, kKeyDigits)) + "-";
}

std::string RunDigits() {
    static std::random_device source;
    char digits[16];
    // Padded to eight digits, the exact count that IsRunOf asks for.
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(source()));
    return digits;
}

bool Exists(const std::string& path) {
    // lstat also sees a dangling link, so its name counts as taken.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Whether the name is "<prefix><8 hex digits>.<anything>".
bool IsRunOf(const std::string& name, const std::string& prefix) {
    // The 2 stands for the dot and at least one character after it.
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + kKeyDigits + 2) return false;
    for (size_t i = prefix.size(); i < prefix.size() + kKeyDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return name[prefix.size() + kKeyDigits] == '.';
}

}  // namespace

std::string ExportArchiveName(const std::string& folder, const std::string& boardPath, const std::string& extension) {
    std::string prefix = BoardPrefix(boardPath);
    // A name keeps within the 255 bytes a file name may have: the stem is
    // shortened, at a character's start.
    const size_t tail = kKeyDigits + 1 + extension.size();  // the run's digits, '.', the extension
    // The second condition keeps the subtraction below from wrapping when the extension itself is
    // huge.
    if (prefix.size() + tail > kMaxNameBytes && tail + kKeyDigits + 3 < kMaxNameBytes) {
        const std::string board = prefix.substr(prefix.size() - kKeyDigits - 2);
        // For "zip" the tail is 12 bytes and the board part 10 ("-", 8 digits, "-"), which leaves
        // 233 for the stem.
        size_t keep = kMaxNameBytes - tail - board.size();
        while (keep > 0 && (static_cast<unsigned char>(prefix[keep]) & 0xC0) == 0x80) --keep;
        prefix = prefix.substr(0, keep) + board;
    }
    std::string name;
    do {
        name = prefix + RunDigits() + "." + extension;
    } while (Exists(folder + "/" + name));
    return name;
}

void RemoveEarlierExportArchives(const std::string& folder, const std::string& archiveName) {
    const int keepSeconds = (bridge_handoff::kAnswerWaitMs + bridge_handoff::kImportAnswerWaitMs) / 1000;
    const size_t cut = archiveName.size() > kKeyDigits + 2 ? archiveName.rfind('-') : std::string::npos;
    if (cut == std::string::npos) return;
    const std::string prefix = archiveName.substr(0, cut + 1);
    // A name that is not of this form removes nothing.
    if (!IsRunOf(archiveName, prefix)) return;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == archiveName || !IsRunOf(name, prefix)) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // Links and folders are left alone, and so is a file dated in the future, whose age is
        // negative.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < keepSeconds) continue;
        unlink(path.c_str());
    }
    closedir(dir);
}

}  // namespace bridge_files
