#pragma once
// The ODB++ job a stand-in design tool writes for the board it was asked
// for, and the identity of a board as the end-to-end tests check it.
//
// A stand-in writes the job it was given with every features file ending in
// a comment record that names the board asked ("# board <path>"), so that the
// job of another board, or the given job handed over as it stands, has
// other layers.  The identity of a job is a digest (64-bit FNV-1a, as hex)
// of its layer files (features, components) with their names, in name
// order: what the design tool drew, not how the job was packed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mivra::test {

// The job root in `folder`: the folder itself when it holds "matrix/matrix",
// else its one subfolder that does (an archive's "odb"); empty when none.
inline std::filesystem::path JobRootIn(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_regular_file(folder / "matrix" / "matrix", error)) return folder;
    fs::path found;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_directory(error) || !fs::is_regular_file(entry.path() / "matrix" / "matrix", error)) continue;
        if (!found.empty()) return {};
        found = entry.path();
    }
    return found;
}

// The layer files of a job root ("steps/<step>/layers/<layer>/features" and
// ".../components"), as paths relative to the root, in name order.
inline std::vector<std::filesystem::path> JobLayerFiles(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& step : fs::directory_iterator(root / "steps", error)) {
        for (const auto& layer : fs::directory_iterator(step.path() / "layers", error)) {
            for (const char* name : {"components", "features"}) {
                const fs::path file = layer.path() / name;
                if (fs::is_regular_file(file, error)) files.push_back(fs::relative(file, root));
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The comment record that names the board a stand-in wrote the job for.
inline std::string BoardMarkRecord(const std::string& board) {
    return "# board " + board + "\n";
}

// Turns the job at `root` (a copy the stand-in made of its given job) into
// the job of `board`; false when a features file cannot be written (a job
// without one stays as it is).
inline bool MarkJobForBoard(const std::filesystem::path& root, const std::string& board) {
    for (const std::filesystem::path& file : JobLayerFiles(root)) {
        if (file.filename() != "features") continue;
        std::ofstream out(root / file, std::ios::binary | std::ios::app);
        out << BoardMarkRecord(board);
        if (!out) return false;
    }
    return true;
}

// The identity of the job at `root`; empty when it has no layer file.
inline std::string JobLayerDigest(const std::filesystem::path& root) {
    uint64_t hash = 1469598103934665603ull;
    auto add = [&hash](const std::string& bytes) {
        for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    };
    const std::vector<std::filesystem::path> files = JobLayerFiles(root);
    for (const std::filesystem::path& file : files) {
        std::ifstream in(root / file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        add(file.generic_string() + '\0' + std::to_string(bytes.size()) + '\0');
        add(bytes);
    }
    if (files.empty()) return {};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Writes the job of `board` at `target` (a new folder, or one whose files
// are replaced) from the given job root; false when it cannot.
inline bool WriteJobForBoard(const std::filesystem::path& given, const std::filesystem::path& target,
                             const std::string& board) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy(given, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    return !error && MarkJobForBoard(target, board);
}

// The identity of the job a stand-in writes for `board` from the job root
// `given`, made in `scratch`, a folder of the test.
inline std::string DigestOfJobForBoard(const std::filesystem::path& given, const std::string& board,
                                       const std::filesystem::path& scratch) {
    std::error_code error;
    std::filesystem::remove_all(scratch, error);
    std::filesystem::create_directories(scratch.parent_path(), error);
    return WriteJobForBoard(given, scratch, board) ? JobLayerDigest(scratch) : std::string();
}

}  // namespace mivra::test
