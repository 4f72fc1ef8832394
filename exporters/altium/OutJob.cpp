// The layer selection in the ODB++ configuration of the temporary output job:
// the used-layer manifest decides which plot fields are on.  The output job is
// handled as raw bytes; only the one configuration value changes.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "exporters/altium/AltiumExport.h"
#include "platform/AsciiText.h"

using mivra::platform::kBlankTabLineEnd;
using mivra::platform::TrimAscii;

namespace altium_export {

namespace {

// Switches the plot fields of an output job on or off to match the used layers. SelectOutJobLayers
// reads the manifest into two sets, plot keys and normalized layer names, loads the job, lets
// SelectLayersInText rewrite the value behind this key in memory, and then replaces the file by
// way of a temporary one. Nothing is written until both inputs were read and the key was found.
// Both sides of a comparison go through the same folding, AsciiLower for keys and
// NormalizeLayerName for names, and have to stay in step.
constexpr std::string_view kConfigurationKey = "Configuration1_Item1=";

// substr stops at the end of a shorter text, which then simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    // The length test must come first: for a shorter text the subtraction would wrap around and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Keeps empty items, so joining with '|' gives back the same text: "a||b" yields "a", "" and "b".
// An empty value yields one empty item.
std::vector<std::string> SplitItems(std::string_view value) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t bar = value.find('|', start);
        if (bar == std::string_view::npos) {
            items.emplace_back(value.substr(start));
            return items;
        }
        items.emplace_back(value.substr(start, bar - start));
        start = bar + 1;
    }
}

}  // namespace

// write may take fewer bytes than asked, so the view shrinks by what was taken until it is empty.
// A return of 0 counts as failure, as the loop might otherwise never end.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, size_t limit) {
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // Tested before the append, so the text never grows past the limit; a file of exactly that
        // size is still accepted. A longer one fails as a whole and is not cut short.
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            ok = false;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (!ok) bytes.clear();
    return ok;
}

// Reduces a name to lower-case ASCII letters and digits, so that spelling differences don't
// matter: "Top Layer" and "TOP-LAYER" both become "toplayer". Other bytes, including those of
// non-ASCII letters, are dropped.
std::string NormalizeLayerName(std::string_view text) {
    std::string name;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            name += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name += c;
    }
    return name;
}

void ParseUsedLayerManifest(std::string_view bytes, std::set<std::string>& plotKeys,
                            std::set<std::string>& layerNames) {
    plotKeys.clear();
    layerNames.clear();
    size_t start = 0;
    // The last line needs no line end: end is then set to the size, and start moves one past it,
    // which ends the loop.
    while (start <= bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = TrimAscii(bytes.substr(start, end - start), kBlankTabLineEnd);
        start = end + 1;
        size_t equals = line.find('=');
        // Lines without '=' are skipped, and so are unknown keys below. The key names must match
        // in case, and repeated entries fall together in the sets.
        if (line.empty() || equals == std::string_view::npos) continue;
        std::string_view key = TrimAscii(line.substr(0, equals), kBlankTabLineEnd);
        std::string_view value = TrimAscii(line.substr(equals + 1), kBlankTabLineEnd);
        if (key == "PlotKey")
            plotKeys.insert(AsciiLower(value));
        else if (key == "LayerName")
            layerNames.insert(NormalizeLayerName(value));
    }
}

bool ReadUsedLayerManifest(const std::string& manifestPath, std::set<std::string>& plotKeys,
                           std::set<std::string>& layerNames, std::string& error) {
    std::string bytes;
    if (!ReadWholeFile(manifestPath, bytes)) {
        plotKeys.clear();
        layerNames.clear();
        error = "Cannot read the used-layer manifest: " + manifestPath;
        return false;
    }
    ParseUsedLayerManifest(bytes, plotKeys, layerNames);
    return true;
}

bool SelectLayersInText(std::string& outJob, const std::set<std::string>& plotKeys,
                        const std::set<std::string>& layerNames, std::vector<PlotFieldChange>& changes,
                        std::string& error) {
    changes.clear();
    size_t found = outJob.find(kConfigurationKey);
    if (found == std::string::npos) {
        error = "The ODB configuration was not found in the temporary OutJob.";
        return false;
    }
    const size_t valueStart = found + kConfigurationKey.size();
    // The value ends before the CR or LF, so the line end is not part of what is replaced and the
    // job keeps its own style.
    size_t valueEnd = outJob.find_first_of("\r\n", valueStart);
    if (valueEnd == std::string::npos) valueEnd = outJob.size();
    std::vector<std::string> items = SplitItems(std::string_view(outJob).substr(valueStart, valueEnd - valueStart));

    // Companions ("Plot_V7_..._name") name the layer of the field before
    // "_name"; the last one for a field wins, wherever it stands.
    std::map<std::string, std::string> companions;
    for (const std::string& item : items) {
        size_t equals = item.find('=');
        if (equals == std::string::npos) continue;
        std::string_view key = std::string_view(item).substr(0, equals);
        if (StartsWith(key, "Plot_V7_") && EndsWith(key, "_name"))
            companions[std::string(key.substr(0, key.size() - 5))] =
                NormalizeLayerName(std::string_view(item).substr(equals + 1));
    }

    // The order of the tests decides. "AddToAllPlots_" fields go off whatever the manifest says;
    // keys such as "PlotTopPlot" are looked up among the plot keys; the rest need a companion, so
    // "Plot_V7_A" goes on when "toplayer" is among the layer names. Items that fit none of these
    // stay as they are.
    for (std::string& item : items) {
        size_t equals = item.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = item.substr(0, equals);
        bool on = false;
        if (StartsWith(key, "AddToAllPlots_")) {
            on = false;
        } else if (StartsWith(key, "Plot") && EndsWith(key, "Plot")) {
            on = plotKeys.count(AsciiLower(key)) > 0;
        } else if (auto companion = companions.find(key); companion != companions.end()) {
            on = layerNames.count(companion->second) > 0;
        } else {
            continue;
        }
        const char* value = on ? "True" : "False";
        if (item.compare(equals + 1, std::string::npos, value) != 0) item = key + "=" + value;
        // Recorded for each field decided here, even if its value was right already, so the list
        // tells the whole selection and not just the differences.
        changes.push_back({key, on});
    }

    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += '|';
        joined += items[i];
    }
    outJob.replace(valueStart, valueEnd - valueStart, joined);
    return true;
}

// Works on the file in place. A false result from reading or selecting leaves the job as it was,
// because the temporary file is opened only after these steps.
bool SelectOutJobLayers(const std::string& outJobPath, const std::string& manifestPath,
                        std::vector<PlotFieldChange>& changes, std::string& error) {
    changes.clear();
    std::set<std::string> plotKeys, layerNames;
    if (!ReadUsedLayerManifest(manifestPath, plotKeys, layerNames, error)) return false;
    std::string text;
    if (!ReadWholeFile(outJobPath, text)) {
        error = "Cannot read the temporary OutJob: " + outJobPath;
        return false;
    }
    if (!SelectLayersInText(text, plotKeys, layerNames, changes, error)) return false;

    // The temporary file must be whole before it may replace the output job.
    const std::string temporary = outJobPath + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "Cannot write the temporary OutJob update.";
        return false;
    }
    // fsync brings the bytes to the disk before the rename gives them the job's name; otherwise a
    // crash could leave that name on an incomplete file.
    bool written = WriteAll(fd, text) && fsync(fd) == 0;
    // close stands first so that it runs even when the write failed, and its own error counts too,
    // as some file systems report a failed write only then.
    written = close(fd) == 0 && written;
    if (!written) {
        std::remove(temporary.c_str());
        error = "Cannot write the temporary OutJob update.";
        return false;
    }
    if (std::rename(temporary.c_str(), outJobPath.c_str()) != 0) {
        std::remove(outJobPath.c_str());
        if (std::rename(temporary.c_str(), outJobPath.c_str()) != 0) {
            std::remove(temporary.c_str());
            error = "Cannot replace the temporary OutJob after layer selection.";
            return false;
        }
    }
    return true;
}

}  // namespace altium_export
