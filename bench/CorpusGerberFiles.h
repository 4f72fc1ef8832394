/*
 * Walks a folder tree, keeps the regular files whose extension is on a fixed list, and returns
 * their paths ordered by byte size. Each size travels with its path only until the sort is done. A
 * missing folder gives an empty list, so callers test for that instead of catching an exception.
 */
#pragma once
// The Gerber files of the corpus (../shared/corpus/gerbv), largest first,
// for the benchmarks that pick the heaviest layers.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline bool LooksLikeGerber(const std::filesystem::path& path) {
    static const std::set<std::string> kExtensions = {".gbx", ".grb", ".gbr", ".ger", ".gtl", ".gbl", ".gto",
                                                      ".gbo", ".gts", ".gbs", ".top", ".bot", ".art"};
    // Lower-casing lets "TOP.GTL" match ".gtl"; the lambda takes unsigned char because tolower is
    // undefined for negative values.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return kExtensions.count(extension) != 0;
}

// Empty when the corpus is absent.
inline std::vector<std::filesystem::path> CorpusGerberFilesLargestFirst(const std::filesystem::path& corpus) {
    std::error_code error;
    std::vector<std::pair<uintmax_t, std::filesystem::path>> files;
    if (!std::filesystem::is_directory(corpus, error)) return {};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus, error))
        if (entry.is_regular_file() && LooksLikeGerber(entry.path()))
            files.emplace_back(entry.file_size(), entry.path());
    // Reverse iterators sort in descending order; files of equal size fall back to their paths.
    std::sort(files.rbegin(), files.rend());
    std::vector<std::filesystem::path> paths;
    for (auto& [size, path] : files) paths.push_back(std::move(path));
    return paths;
}

}  // namespace bench
