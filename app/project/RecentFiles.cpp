/*
 * Keeps the recent paths unique and newest first: adding a listed path moves it to the front, and
 * a ninth path pushes out the last one.
 */
#include "app/project/RecentFiles.h"

#include <algorithm>

bool RecentFiles::Add(const std::string& path) {
    if (!entries_.empty() && entries_.front() == path) return false;
    const auto found = std::find(entries_.begin(), entries_.end(), path);
    if (found != entries_.end()) entries_.erase(found);
    entries_.insert(entries_.begin(), path);
    if (entries_.size() > static_cast<size_t>(kMaxEntries)) entries_.resize(kMaxEntries);
    return true;
}

bool RecentFiles::Remove(const std::string& path) {
    const auto found = std::find(entries_.begin(), entries_.end(), path);
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
}

const std::string* RecentFiles::Entry(int tag) const {
    // Tags count from 1, so tag 1 gives entries_[0].
    if (tag < 1 || tag > static_cast<int>(entries_.size())) return nullptr;
    return &entries_[static_cast<size_t>(tag - 1)];
}

std::string RecentFiles::Caption(int tag, const std::string& path, const std::string& autoSavePath) {
    // An empty autoSavePath matches nothing: tag 2 with "/a" then gives "&2: /a".
    return "&" + std::to_string(tag) + ": " + (!autoSavePath.empty() && path == autoSavePath ? "Recent Project" : path);
}
