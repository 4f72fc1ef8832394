#include "platform/DesktopAssociations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/Environment.h"
#include "platform/ShellFolders.h"

namespace mivra::platform {

namespace {

std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The absolute folders of a list variable, or the defaults when it names none.
std::vector<std::string> FolderList(EnvironmentName variable, const char* defaults) {
    std::vector<std::string> folders;
    const char* value = EnvironmentValue(variable);
    for (const std::string& folder : Split(value ? value : "", ':'))
        if (folder[0] == '/') folders.push_back(folder);
    if (folders.empty()) folders = Split(defaults, ':');
    return folders;
}

// The data folders, the user's first.
std::vector<std::string> XdgDataFolders() {
    std::vector<std::string> folders;
    std::string home = SpecialFolderPath(CSIDL_LOCAL_APPDATA, false);
    if (!home.empty()) folders.push_back(home);
    for (std::string& folder : FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        folders.push_back(std::move(folder));
    return folders;
}

// The value of key in [section] of a desktop-entry style file (no locale
// variants), or nothing.  The first occurrence counts.
bool KeyFileValue(const std::string& path, std::string_view section, std::string_view key, std::string& value) {
    std::ifstream file(path);
    std::string line;
    bool inSection = false;
    while (std::getline(file, line)) {
        std::string text(TrimAscii(line, " \t\r"));
        if (text.empty() || text[0] == '#') continue;
        if (text[0] == '[') {
            inSection = text == "[" + std::string(section) + "]";
            continue;
        }
        size_t equals = text.find('=');
        if (!inSection || equals == std::string::npos || TrimAscii(text.substr(0, equals), " \t\r") != key) continue;
        value = std::string(TrimAscii(text.substr(equals + 1), " \t\r"));
        return true;
    }
    return false;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file of an installed desktop entry id, or "".  The first file of that
// name hides those in later folders.
std::string InstalledEntry(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos) return {};
    for (const std::string& folder : XdgDataFolders()) {
        std::string path = folder + "/applications/" + id;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        std::string hidden, exec;
        if (KeyFileValue(path, "Desktop Entry", "Hidden", hidden) && hidden == "true") return {};
        if (!KeyFileValue(path, "Desktop Entry", "Exec", exec) || exec.empty()) return {};
        return path;
    }
    return {};
}

// The first installed entry of a ';'-separated list of ids that is not
// among the removed ones, or "".
std::string FirstInstalled(const std::string& ids, const std::set<std::string>& removed) {
    for (const std::string& id : Split(ids, ';'))
        if (!removed.count(id))
            if (std::string entry = InstalledEntry(id); !entry.empty()) return entry;
    return {};
}

// The lists that say which entries open which types, most important first.
std::vector<std::string> AssociationLists() {
    std::vector<std::string> desktops;
    if (const char* current = EnvironmentValue("XDG_CURRENT_DESKTOP"))
        for (const std::string& desktop : Split(current, ':')) desktops.push_back(AsciiLower(desktop));
    std::vector<std::string> folders;
    std::string configHome = SpecialFolderPath(CSIDL_APPDATA, false);
    if (!configHome.empty()) folders.push_back(configHome);
    for (std::string& folder : FolderList("XDG_CONFIG_DIRS", "/etc/xdg")) folders.push_back(std::move(folder));
    for (const std::string& folder : XdgDataFolders()) folders.push_back(folder + "/applications");
    std::vector<std::string> lists;
    for (const std::string& folder : folders) {
        for (const std::string& desktop : desktops) lists.push_back(folder + "/" + desktop + "-mimeapps.list");
        lists.push_back(folder + "/mimeapps.list");
    }
    return lists;
}

struct GlobMatch {
    int weight = -1;
    size_t length = 0;
    std::string mimeType;
};

// Looks at one globs2 file; `dropped` holds the types whose globs earlier
// folders switched off, and gains those this file switches off.
void ReadGlobs(const std::string& path, std::string_view extension, GlobMatch& best, std::set<std::string>& dropped) {
    std::ifstream file(path);
    std::string line;
    std::set<std::string> droppedHere;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        // weight:type:glob[:flags]
        size_t first = line.find(':');
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string type = line.substr(first + 1, second - first - 1);
        std::string glob = line.substr(second + 1);
        std::string flags;
        if (size_t colon = glob.find(':'); colon != std::string::npos) {
            flags = glob.substr(colon + 1);
            glob.resize(colon);
        }
        if (glob == "__NOGLOBS__") {
            droppedHere.insert(type);
            continue;
        }
        if (dropped.count(type) || glob.size() < 3 || glob.compare(0, 2, "*.") != 0 ||
            glob.find_first_of("*?[", 1) != std::string::npos)
            continue;
        bool caseSensitive = false;
        for (const std::string& flag : Split(flags, ','))
            if (flag == "cs") caseSensitive = true;
        std::string_view suffix = std::string_view(glob).substr(1);
        bool matches = caseSensitive ? suffix == extension : AsciiLower(suffix) == AsciiLower(extension);
        int weight = std::atoi(line.c_str());
        if (matches && (weight > best.weight || (weight == best.weight && glob.size() > best.length)))
            best = GlobMatch{weight, glob.size(), type};
    }
    dropped.insert(droppedHere.begin(), droppedHere.end());
}

// A value of an entry file with its escapes (\s \n \t \r \\) undone; a
// backslash before anything else stays for the Exec line's own quoting.
std::string UnescapedValue(std::string_view value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (char next = value[++i]) {
            case 's':
                text += ' ';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case '\\':
                text += '\\';
                break;
            default:
                text += '\\';
                text += next;
        }
    }
    return text;
}

// "%%" stands for a percent sign in an Exec line.
std::string PercentsRestored(std::string word) {
    for (size_t at = word.find("%%"); at != std::string::npos; at = word.find("%%", at + 1)) word.erase(at, 1);
    return word;
}

// The first word of an Exec line: up to a blank, or in double quotes within
// which a backslash takes the next character as it is; "" for an unclosed
// quote.
std::string FirstExecWord(std::string_view exec) {
    std::string line = UnescapedValue(exec);
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return {};
    if (line[at] != '"') return PercentsRestored(line.substr(at, line.find_first_of(" \t", at) - at));
    std::string word;
    for (++at; at < line.size(); ++at) {
        if (line[at] == '"') return PercentsRestored(std::move(word));
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        word += line[at];
    }
    return {};
}

}  // namespace

std::string MimeTypeOfExtension(std::string_view extension) {
    if (extension.size() < 2 || extension[0] != '.') return {};
    GlobMatch best;
    std::set<std::string> dropped;
    for (const std::string& folder : XdgDataFolders()) ReadGlobs(folder + "/mime/globs2", extension, best, dropped);
    return best.mimeType;
}

std::string DefaultDesktopEntry(std::string_view mimeType) {
    if (mimeType.empty()) return {};
    const std::string type(mimeType);
    const std::vector<std::string> lists = AssociationLists();
    std::set<std::string> removed;
    std::string ids;
    for (const std::string& list : lists) {
        if (!KeyFileValue(list, "Default Applications", type, ids)) continue;
        if (std::string entry = FirstInstalled(ids, removed); !entry.empty()) return entry;
    }
    // Then the added associations, and the caches of the installed entries.
    for (const std::string& list : lists) {
        if (KeyFileValue(list, "Added Associations", type, ids))
            if (std::string entry = FirstInstalled(ids, removed); !entry.empty()) return entry;
        if (KeyFileValue(list, "Removed Associations", type, ids))
            for (const std::string& id : Split(ids, ';')) removed.insert(id);
    }
    for (const std::string& folder : XdgDataFolders()) {
        if (!KeyFileValue(folder + "/applications/mimeinfo.cache", "MIME Cache", type, ids)) continue;
        if (std::string entry = FirstInstalled(ids, removed); !entry.empty()) return entry;
    }
    return {};
}

std::string DesktopEntryProgram(const std::string& entryPath) {
    std::string exec;
    if (!KeyFileValue(entryPath, "Desktop Entry", "Exec", exec)) return {};
    std::string program = FirstExecWord(exec);
    if (program.empty() || program.find('/') != std::string::npos) return program;
    const char* path = EnvironmentValue("PATH");
    for (const std::string& folder : Split(path ? path : "", ':')) {
        std::string candidate = folder + "/" + program;
        if (folder[0] == '/' && IsExecutableFile(candidate)) return candidate;
    }
    return program;
}

}  // namespace mivra::platform
