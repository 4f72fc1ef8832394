#pragma once
// Files and folders for the ODB++ tests: writing and reading whole files,
// a digest of a folder tree, and running reference programs on files.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/CommandRun.h"

namespace mivra::test {

namespace fs = std::filesystem;

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file's bytes, none when it cannot be read.  The stream hands over its
// whole buffer at a time: the unoptimised test build would copy byte by
// byte through stream iterators.
inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
    const std::string text = ReadText(path);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    return std::vector<uint8_t>(bytes, bytes + text.size());
}

// FNV-1a over every entry below the root in name order: its relative path,
// its kind, and a file's bytes (a link's target).  Equal trees, equal digests.
// The folder `skipped`, when given, is left out with what it holds.
inline uint64_t TreeDigest(const fs::path& root, const fs::path& skipped = {}) {
    std::vector<fs::path> paths;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        if (!skipped.empty() && entry->path() == skipped) {
            entry.disable_recursion_pending();
            continue;
        }
        paths.push_back(entry->path());
    }
    std::sort(paths.begin(), paths.end());
    uint64_t hash = 1469598103934665603ull;
    auto add = [&](const std::string& bytes) {
        for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
        hash = (hash ^ 0xFF) * 1099511628211ull;
    };
    for (const fs::path& path : paths) {
        add(fs::relative(path, root).string());
        const fs::file_status status = fs::symlink_status(path);
        add(std::to_string(static_cast<int>(status.type())));
        if (fs::is_symlink(status))
            add(fs::read_symlink(path).string());
        else if (fs::is_regular_file(status))
            add(ReadText(path));
    }
    return hash;
}

// Text that compresses like a layer file: records with varying numbers.
inline std::string LayerLikeText(size_t bytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < bytes) {
        const int kind = static_cast<int>(random() % 3);
        const char* record = kind == 0 ? "L" : kind == 1 ? "P" : "OS";
        text += record;
        for (int i = 0; i < (kind == 1 ? 2 : 4); ++i)
            text += " " + std::to_string(random() % 100) + "." + std::to_string(random() % 1000000);
        text += " r" + std::to_string(4 + random() % 40) + " P 0;0=" + std::to_string(random() % 200) + "\n";
    }
    text.resize(bytes);
    return text;
}

inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// The shell's quoting of a path.
inline std::string Quoted(const fs::path& path) {
    return Quoted(path.string());
}

inline bool HaveProgram(const char* name) {
    return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1 && echo yes").output == "yes\n";
}

// ncompress's compress at a maximum width, to stdout; empty when it failed.
// (It exits 2 when the output is not smaller; the output is still made.)
inline std::vector<uint8_t> ReferenceCompress(const fs::path& input, int width, const fs::path& output) {
    const CommandResult run = RunCommand("compress -c -b " + std::to_string(width) + " < " + Quoted(input) + " > " +
                                         Quoted(output) + "; echo $?");
    if (run.output != "0\n" && run.output != "2\n") return {};
    return ReadBytes(output);
}

}  // namespace mivra::test
