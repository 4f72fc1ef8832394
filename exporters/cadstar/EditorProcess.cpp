#include "exporters/cadstar/EditorProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"

namespace cadstar {

namespace {

// The module list of a process is read at most this far.
constexpr std::size_t kMaxModuleListBytes = 64u * 1024 * 1024;

// The path without its last element and the separators before it.
std::string FolderOf(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return {};
    std::string_view folder = path.substr(0, slash);
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return std::string(folder);
}

std::string_view BaseName(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The mapped files of a process (one line per mapping; the path is the sixth
// field and may hold blanks).
bool ReadModuleList(std::uint32_t pid, std::string& maps) {
    std::string path = "/proc/" + std::to_string(pid) + "/maps";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    bool ok = true;
    while (maps.size() < kMaxModuleListBytes) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        maps.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return ok;
}

}  // namespace

ProcessEntry FindEditorProcess() {
    std::vector<ProcessEntry> editors;
    for (const ProcessEntry& process : ListProcesses()) {
        if (AsciiLower(process.ExeFile) == "desedit.exe") editors.push_back(process);
    }
    if (editors.size() != 1) Fail("Exactly one CADSTAR editor is required");
    return editors.front();
}

std::string CadstarResourcePath(std::uint32_t editorProcessId, const std::string& editorImagePath) {
    std::string maps;
    if (!ReadModuleList(editorProcessId, maps)) Fail("Cannot inspect CADSTAR modules");
    if (maps.empty()) Fail("Cannot enumerate CADSTAR modules");
    if (maps.size() >= kMaxModuleListBytes) Fail("Incomplete module inventory");
    std::string found;
    std::size_t start = 0;
    while (start < maps.size()) {
        std::size_t end = maps.find('\n', start);
        if (end == std::string::npos) end = maps.size();
        std::string_view line(maps.data() + start, end - start);
        start = end + 1;
        // address perms offset device inode path
        std::size_t at = 0;
        for (int field = 0; field < 5 && at != std::string_view::npos; ++field) {
            at = line.find_first_not_of(' ', at);
            if (at != std::string_view::npos) at = line.find(' ', at);
        }
        if (at == std::string_view::npos) continue;
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos || line[at] != '/') continue;
        std::string_view module = line.substr(at);
        if (AsciiLower(BaseName(module)) != "resource.dll") continue;
        // A library is mapped in several pieces; one file counts once.
        if (!found.empty() && found != module) Fail("Ambiguous CADSTAR resource");
        found = std::string(module);
    }
    if (found.empty() || AsciiLower(FolderOf(found)) != AsciiLower(FolderOf(editorImagePath))) {
        Fail("Unverified CADSTAR resource location");
    }
    return found;
}

}  // namespace cadstar
