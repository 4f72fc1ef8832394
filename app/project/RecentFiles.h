#pragma once
// The list of recent projects: at most 8 UTF-8 paths, most recent first.
// Paths compare case-sensitively, as Linux names do.  The list persists in
// section "Recent" of the main settings file, keys "File0" (most recent) to
// "File7".

#include <string>
#include <vector>

class RecentFiles {
public:
    static constexpr int kMaxEntries = 8;

    // False when the path already was first (nothing changed).
    bool Add(const std::string& path);
    // Whether the path was listed.
    bool Remove(const std::string& path);
    const std::vector<std::string>& Entries() const { return entries_; }
    // The entry of a menu tag (1 to 8); null when there is none.
    const std::string* Entry(int tag) const;

    // Keys "File7" to "File0" read with `read`; values of one character or
    // less are skipped.
    template <typename Read>
    void Load(Read read) {
        entries_.clear();
        for (int i = kMaxEntries - 1; i >= 0; --i) {
            const std::string value = read("File" + std::to_string(i));
            if (value.size() > 1) Add(value);
        }
    }
    // Keys "File0" to "File7", empty beyond the count.
    template <typename Write>
    void Save(Write write) const {
        for (int i = 0; i < kMaxEntries; ++i)
            write("File" + std::to_string(i), i < static_cast<int>(entries_.size()) ? entries_[i] : std::string());
    }

    // "&N: PATH", or "&N: Recent Project" for the automatic copy.
    static std::string Caption(int tag, const std::string& path, const std::string& autoSavePath);

private:
    std::vector<std::string> entries_;
};
