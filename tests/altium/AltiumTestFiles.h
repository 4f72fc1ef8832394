#pragma once
// Small file helpers shared by the Altium export tests.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ProcessInventory.h"

namespace altium_test_files {

inline std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void Write(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The ready record a preparation of the board leaves for its run: the stem,
// then the board's whole path and the run, CR LF after each.
inline std::string ReadyRecord(const std::filesystem::path& board, const std::string& run) {
    return board.stem().string() + "\r\nBoard=" + board.string() + "\r\nRun=" + run + "\r\n";
}

// The value of a "Key=" line of the project's ready record ("" without one).
inline std::string ReadyValue(const std::filesystem::path& project, const std::string& key) {
    std::istringstream lines(Read(project / "ready.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

// The project folder as a preparation started by this process (which plays
// the Altium process of the helpers it starts) leaves it for the board: the
// ready record and the export lock beside the folder (with the guard file
// that its taking makes), for one run.
inline void WritePreparedProject(const std::filesystem::path& project, const std::filesystem::path& board,
                                 const std::string& run = "5eed0000000000000000000000000001") {
    const auto me = mivra::platform::ReadProcess(static_cast<uint32_t>(getpid()));
    Write(project / "ready.txt", ReadyRecord(board, run));
    Write(project.parent_path() / "export.lock", std::to_string(me ? me->pid : 0) + " " +
                                                     std::to_string(me ? me->startTime : 0) + "\n" + board.string() +
                                                     "\n" + run + "\n");
    Write(project.parent_path() / "export.lock.guard", "");
}

// The run log's lines without their time stamps.
inline std::vector<std::string> LogLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::string text = Read(file);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t stamp = line.find("] ");
        lines.push_back(!line.empty() && line[0] == '[' && stamp != std::string::npos ? line.substr(stamp + 2) : line);
        at = end + 2;
    }
    return lines;
}

// Each entry of a folder tree as "path" (folders) or "path=bytes" (files).
inline std::vector<std::string> TreeEntries(const std::filesystem::path& folder) {
    std::vector<std::string> entries;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string entry = it->path().lexically_relative(folder).string();
        if (it->is_regular_file()) entry += "=" + Read(it->path());
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A listing of a folder tree with each file's bytes, to show it unchanged.
inline std::string TreeSnapshot(const std::filesystem::path& folder) {
    std::string snapshot;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return "<none>";
    std::vector<std::filesystem::path> entries;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (auto& entry : entries) {
        snapshot += entry.lexically_relative(folder).string();
        if (std::filesystem::is_regular_file(entry)) snapshot += "=" + Read(entry);
        snapshot += "\n";
    }
    return snapshot;
}

}  // namespace altium_test_files
