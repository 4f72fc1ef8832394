#pragma once
// The folder listing of the Gerber browser without widgets: the entries of
// one folder (".." first unless at the root "/"), their sort by name, date,
// size or extension, the type-ahead search, the texts of a row and of the
// status bar, and the folder history "Mivra.GP.utf8".
//
// Folders always come before files in ascending order; descending turns the
// whole order round, so folders then come last.  Names compare with letter
// case ignored.  Times are shown in local time.

#include <cstdint>
#include <string>
#include <vector>

struct FolderEntry {
    std::string name;
    bool folder = false;
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since the epoch
    bool hasTime = false;
};

enum FolderSortColumn { kSortByName = 0, kSortByDate = 1, kSortBySize = 2, kSortByExtension = 3 };

class FolderListing {
public:
    // Lists the folder: the number of entries.  A folder that cannot be read
    // lists as ".." alone (nothing at the root).
    int ListFolder(const std::string& folder);

    const std::string& Folder() const { return folder_; }
    bool AtRoot() const { return folder_ == "/"; }
    int Count() const { return static_cast<int>(entries_.size()); }
    const FolderEntry& Entry(int index) const { return entries_[static_cast<size_t>(index)]; }
    // The full path of an entry, and "D^" or "F^" followed by it.
    std::string EntryPath(int index) const;
    std::string EntryText(int index) const;
    // Appends a file (after a conversion wrote it), unsorted; its index.
    int AppendFile(const std::string& path);

    int SortColumn() const { return column_; }
    bool Descending() const { return descending_; }
    // Sorts by a column (flipping the direction when it is already sorted
    // by it); the new index of the entry that was at `selected`.
    int SortBy(int column, int selected);
    int Sort(int selected);

    // The next entry after `selected` (wrapping) whose name begins with the
    // typed text, ASCII case ignored; -1 when none.
    int TypeAheadFind(const std::string& typed, int selected) const;

    // Texts of a row's cells: local date and time, "N KB", extension.
    std::string DateText(int index) const;
    std::string SizeText(int index) const;
    std::string ExtensionText(int index) const;

    // The folder's parent ("/" stays "/").
    static std::string ParentFolder(const std::string& folder);
    // Without a trailing separator and with doubled ones collapsed; "/" for the root.
    static std::string NormalFolder(const std::string& folder);

private:
    std::string folder_ = "/";
    std::vector<FolderEntry> entries_;
    int column_ = kSortByName;
    bool descending_ = false;
};

// The status bar of a file: its path, its local time and "N KB" (empty when it does not exist).
struct FileStatusTexts {
    std::string path, time, size;
};
FileStatusTexts FileStatus(const std::string& path);
std::string LocalTimeText(int64_t secondsSinceEpoch);

// The folder history: the lines of "Mivra.GP.utf8" in the data folder (or of
// the older "Mivra.GP" in Windows-1252 when that file is missing), at most 22.
constexpr int kFolderHistoryItems = 22;
std::vector<std::string> LoadFolderHistory(const std::string& dataFolder);
// Puts a folder first and writes the file; nothing for an empty folder, one
// inside the work folder, or one already first.  True when written.
bool SaveFolderHistory(const std::string& dataFolder, const std::string& workFolder, const std::string& folder,
                       std::vector<std::string>& items);
