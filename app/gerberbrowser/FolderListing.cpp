/*
 * Reads one folder from disk into a list of entries, sorts and searches that list, and formats the
 * cells of its rows. ListFolder fills entries_ and ends in Sort, so a new folder comes up in the
 * column and direction chosen last. Row numbers are positions in entries_: a sort or a new listing
 * makes older ones stale, which is why the sort calls take the selected row and return its new
 * place. The functions at the end work without a listing; they format a file's status and keep the
 * folder history, a most-recent-first list that the caller owns.
 */
#include "app/gerberbrowser/FolderListing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/AsciiText.h"
#include "app/core/FileHandles.h"
#include "app/core/FileNameMatch.h"
#include "app/core/Utf8Text.h"
#include "platform/AnsiCodePage.h"

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder, and a link whose target
// is gone fails here and is left out by ListFolder. Folders get size 0, so sorting by size leaves
// them in name order among themselves.
bool ReadEntry(const std::string& path, FolderEntry& entry) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    entry.folder = S_ISDIR(info.st_mode);
    entry.size = entry.folder ? 0 : static_cast<uint64_t>(info.st_size);
    entry.modified = static_cast<int64_t>(info.st_mtime);
    entry.hasTime = true;
    return true;
}

// The text after the last dot: "a.tar.gz" gives "GZ", and a name without a dot gives an empty
// string.
std::string UpperExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : AsciiUpper(std::string_view(name).substr(dot + 1));
}

// The bytes break the tie when two order keys are equal, so names that differ only in letter case
// still have a fixed order; 0 means identical names.
int CompareNames(const std::string& a, const std::string& b) {
    const std::u16string ka = FileNameOrderKey(a), kb = FileNameOrderKey(b);
    if (ka != kb) return ka < kb ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

template <class T>
int Compare(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// Ascending order of two entries by a column.
int CompareEntries(const FolderEntry& a, const FolderEntry& b, int column) {
    // The folder test comes before the column, so no date or size can mix files in among the
    // folders.
    if (a.folder != b.folder) return a.folder ? -1 : 1;
    int order = 0;
    if (column == kSortByDate) order = Compare(a.modified, b.modified);
    if (column == kSortBySize) order = Compare(a.size, b.size);
    if (column == kSortByExtension) order = UpperExtension(a.name).compare(UpperExtension(b.name));
    // Sorting by name leaves order at 0 and lands here, as does a tie in one of the other columns.
    return order != 0 ? order : CompareNames(a.name, b.name);
}

// Entries carry no identity of their own, so Sort recognises the selected one by these values
// after it has moved.
bool SameEntry(const FolderEntry& a, const FolderEntry& b) {
    return a.name == b.name && a.folder == b.folder && a.size == b.size && a.modified == b.modified;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool ReadText(const fs::path& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream stream;
    stream << file.rdbuf();
    text = stream.str();
    return true;
}

}  // namespace

// For example "//a///b/" becomes "/a/b/" in the loop and "/a/b" after the trailing slash is cut.
// The size check there keeps the root "/" from being emptied.
std::string FolderListing::NormalFolder(const std::string& folder) {
    std::string normal;
    for (char c : folder) {
        if (c == '/' && !normal.empty() && normal.back() == '/') continue;
        normal += c;
    }
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal.empty() ? "/" : normal;
}

std::string FolderListing::ParentFolder(const std::string& folder) {
    const std::string normal = NormalFolder(folder);
    const size_t slash = normal.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return normal.substr(0, slash);
}

int FolderListing::ListFolder(const std::string& folder) {
    entries_.clear();
    folder_ = NormalFolder(folder);
    std::error_code error;
    std::vector<FolderEntry> found;
    // The error_code forms keep an unreadable folder from throwing: the loop then ends, and what
    // was read so far stays in the list.
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        FolderEntry entry;
        entry.name = it->path().filename().string();
        if (!ReadEntry(it->path().string(), entry)) continue;
        found.push_back(entry);
    }
    if (!AtRoot()) {
        FolderEntry up;
        up.name = "..";
        up.folder = true;
        entries_.push_back(up);
    }
    entries_.insert(entries_.end(), found.begin(), found.end());
    Sort(-1);
    return Count();
}

std::string FolderListing::EntryPath(int index) const {
    // At the root the folder part is left out, since "/" + "/" + name would double the slash. The
    // ".." entry is not resolved: in "/a/b" it gives "/a/b/..".
    return (AtRoot() ? std::string() : folder_) + "/" + Entry(index).name;
}

std::string FolderListing::EntryText(int index) const {
    return (Entry(index).folder ? "D^" : "F^") + EntryPath(index);
}

int FolderListing::AppendFile(const std::string& path) {
    FolderEntry entry;
    entry.name = fs::path(path).filename().string();
    if (!ReadEntry(path, entry)) return -1;
    entries_.push_back(entry);
    return Count() - 1;
}

// Choosing another column keeps the current direction; choosing the same one again flips it.
int FolderListing::SortBy(int column, int selected) {
    if (column == column_)
        descending_ = !descending_;
    else
        column_ = column;
    return Sort(selected);
}

int FolderListing::Sort(int selected) {
    const bool keep = selected >= 0 && selected < Count();
    // A copy, because the sort moves the entries and a reference would then show a different one.
    const FolderEntry previous = keep ? Entry(selected) : FolderEntry();
    std::stable_sort(entries_.begin(), entries_.end(), [this](const FolderEntry& a, const FolderEntry& b) {
        const int order = CompareEntries(a, b, column_);
        return descending_ ? order > 0 : order < 0;
    });
    if (!keep) return selected;
    for (int i = 0; i < Count(); ++i)
        if (SameEntry(Entry(i), previous)) return i;
    return selected;
}

int FolderListing::TypeAheadFind(const std::string& typed, int selected) const {
    if (typed.empty()) return -1;
    // Step Count() comes back to the selected entry, so it is tried last: with 5 entries and 3
    // selected the order is 4, 0, 1, 2, 3. With nothing selected the search starts at 0, and an
    // empty list skips the loop and its modulo by zero.
    for (int step = 1; step <= Count(); ++step) {
        const int i = ((selected < 0 ? -1 : selected) + step) % Count();
        if (StartsWithNoCase(Entry(i).name, typed)) return i;
    }
    return -1;
}

std::string LocalTimeText(int64_t secondsSinceEpoch) {
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    localtime_r(&time, &local);
    char text[40];
    // Day, month, year; tm_mon counts from 0 and tm_year from 1900, hence the two additions.
    std::snprintf(text, sizeof text, "%02i-%02i-%04i %02i:%02i:%02i", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string FolderListing::DateText(int index) const {
    const FolderEntry& entry = Entry(index);
    if (entry.name == ".." || !entry.hasTime) return {};
    return LocalTimeText(entry.modified);
}

std::string FolderListing::SizeText(int index) const {
    const FolderEntry& entry = Entry(index);
    if (entry.folder || !entry.hasTime) return {};
    char text[32];
    // Rounds down, unlike FileStatus: a file of 1500 bytes shows "1 KB" in its row and "2 KB" in
    // the status bar.
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(entry.size / 1024));
    return text;
}

std::string FolderListing::ExtensionText(int index) const {
    return Entry(index).folder ? std::string() : UpperExtension(Entry(index).name);
}

FileStatusTexts FileStatus(const std::string& path) {
    FileStatusTexts texts;
    texts.path = path;
    FolderEntry entry;
    if (!path.empty() && ReadEntry(path, entry) && !entry.folder) {
        texts.time = LocalTimeText(entry.modified);
        char size[32];
        std::snprintf(size, sizeof size, "%llu KB", static_cast<unsigned long long>((entry.size + 1023) / 1024));
        texts.size = size;
    }
    return texts;
}

// The UTF-8 file wins as soon as it can be read, even when it is empty. The older file is
// converted byte by byte, and one byte without a code point discards the whole history.
std::vector<std::string> LoadFolderHistory(const std::string& dataFolder) {
    std::string text;
    std::vector<std::string> items;
    if (ReadText(fs::path(dataFolder) / "Mivra.GP.utf8", text)) {
        items = Lines(text);
    } else if (ReadText(fs::path(dataFolder) / "Mivra.GP", text)) {
        std::string utf8;
        for (unsigned char byte : text) {
            const int c = mivra::platform::Windows1252ToCodePoint(byte);
            if (c < 0) return {};
            AppendUtf8(utf8, static_cast<char32_t>(c));
        }
        items = Lines(utf8);
    }
    if (items.size() > kFolderHistoryItems) items.resize(kFolderHistoryItems);
    return items;
}

bool SaveFolderHistory(const std::string& dataFolder, const std::string& workFolder, const std::string& folder,
                       std::vector<std::string>& items) {
    if (folder.empty() || (!items.empty() && items.front() == folder)) return false;
    const std::string work = FolderListing::NormalFolder(workFolder);
    // The added slash limits the prefix test to real subfolders: with the work folder "/work",
    // "/work/x" is skipped but "/work2" is kept.
    if (!workFolder.empty() && (folder == work || folder.rfind(work + "/", 0) == 0)) return false;
    // Removing the old occurrence first keeps the folder from appearing twice. The list is changed
    // before the file is written, so it keeps the new order even when writing fails.
    items.erase(std::remove(items.begin(), items.end(), folder), items.end());
    items.insert(items.begin(), folder);
    if (items.size() > kFolderHistoryItems) items.resize(kFolderHistoryItems);
    std::string text;
    for (const std::string& item : items) text += item + "\r\n";
    const std::string path = (fs::path(dataFolder) / "Mivra.GP.utf8").string();
    return WriteWholeFile(path.c_str(), text.data(), static_cast<int>(text.size()));
}
