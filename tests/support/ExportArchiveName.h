#pragma once
// The form of an exporter's archive name, as the tests read it on their own:
// "<folder>/<board stem>-<8 hex digits>-<8 hex digits>.<extension>".

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace mivra::test {

// Whether `path` is the archive of one export of a board of `stem` in
// `folder`.
inline bool IsExportArchiveOf(const std::filesystem::path& path, const std::filesystem::path& folder,
                              const std::string& stem, const std::string& extension = "zip") {
    if (path.parent_path() != folder) return false;
    const std::string name = path.filename().string();
    if (name.compare(0, stem.size() + 1, stem + "-") != 0) return false;
    static const std::regex rest("[0-9a-f]{8}-[0-9a-f]{8}\\.(.*)");
    std::smatch match;
    const std::string tail = name.substr(stem.size() + 1);
    return std::regex_match(tail, match, rest) && match[1] == extension;
}

// The archives of exports of a board of `stem` in `folder`.
inline std::vector<std::filesystem::path> ExportArchivesOf(const std::filesystem::path& folder, const std::string& stem,
                                                           const std::string& extension = "zip") {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (IsExportArchiveOf(entry.path(), folder, stem, extension)) found.push_back(entry.path());
    return found;
}

// The 8 digits that name the board in an archive name (empty when it has
// none).
inline std::string ExportArchiveBoardDigits(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    static const std::regex form(".*-([0-9a-f]{8})-[0-9a-f]{8}\\.[^.]+");
    std::smatch match;
    return std::regex_match(name, match, form) ? std::string(match[1]) : std::string();
}

}  // namespace mivra::test
