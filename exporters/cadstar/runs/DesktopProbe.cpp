/*
 * Reads the windows, shown handles and exit codes that other processes publish as text files, and
 * appends clicks to a file for them to pick up. OpenDesktopProbe chooses between the file-backed
 * probe and one that reports nothing. Windows, DrainShown and ExporterExits read their files
 * afresh at each call; the only state kept between calls is how far each process's shown file has
 * been consumed. FormatDesktopWindows and ParseDesktopWindows are the two sides of one line format
 * and have to change together.
 */
#include "exporters/cadstar/runs/DesktopProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "bridgecommon/AutomationWire.h"
#include "platform/RuntimeFolder.h"

namespace cadstar {

namespace {

namespace fs = std::filesystem;
namespace wire = bridge_automation::wire;

template <typename Number>
Number ParseNumber(const std::string& text) {
    // Text that is no number, or one out of range, leaves the zero in place, and trailing
    // characters are ignored: "12ab" gives 12 and "ab" gives 0. Callers depend on this, since
    // process id 0 and window handle 0 are both dropped later.
    Number value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A published file is read whole up to this size; a larger one is not read
// (its windows are not there).
constexpr std::uintmax_t kMaxPublishedBytes = 16u * 1024 * 1024;

// A missing or oversized file comes back as empty text, which callers treat the same as a file
// without entries.
std::string ReadText(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kMaxPublishedBytes) return {};
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Alive(std::uint32_t processId) { return fs::exists("/proc/" + std::to_string(processId)); }

class PublishedDesktop : public DesktopProbe {
public:
    explicit PublishedDesktop(std::string folder) : folder_(std::move(folder)) {}

    std::vector<DesktopWindow> Windows() override {
        std::vector<DesktopWindow> windows;
        std::error_code error;
        // With the error argument, a folder that cannot be opened gives an empty range instead of
        // an exception, so the result is simply no windows.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
            if (entry.path().extension() != ".windows") continue;
            auto processId = ParseNumber<std::uint32_t>(entry.path().stem().string());
            // A file can outlast the process that wrote it; without this check the dialogs of an
            // ended process would still appear to be open.
            if (processId == 0 || !Alive(processId)) continue;
            std::vector<DesktopWindow> own = ParseDesktopWindows(ReadText(entry.path()), processId);
            windows.insert(windows.end(), own.begin(), own.end());
        }
        return windows;
    }

    std::vector<std::uint64_t> DrainShown(std::uint32_t processId) override {
        std::string text = ReadText(fs::path(folder_) / (std::to_string(processId) + ".shown"));
        // The offset counts bytes already consumed and is held by reference, so moving it below is
        // remembered for the next call. With "12\n34\n5" the call returns 12 and 34 and leaves the
        // offset at 6; once the last line has grown to "56\n", the next call returns 56. This
        // relies on the file only being appended to.
        std::size_t& offset = shownOffsets_[processId];
        std::vector<std::uint64_t> handles;
        while (offset < text.size()) {
            std::size_t end = text.find('\n', offset);
            if (end == std::string::npos) break;  // a line still being written
            handles.push_back(ParseNumber<std::uint64_t>(text.substr(offset, end - offset)));
            offset = end + 1;
        }
        return handles;
    }

    bool PostClick(const DesktopWindow& button) override {
        const std::string path = (fs::path(folder_) / (std::to_string(button.ProcessId) + ".clicks")).string();
        // Appending puts each click after those already in the file, whoever wrote them. A
        // symbolic link in place of the file makes the open fail, and a newly created file is
        // accessible to its owner only.
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        const std::string line = std::to_string(button.Handle) + "\n";
        // A short write counts as a failure, because a line without its newline is not a complete
        // click.
        bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        close(fd);
        return written;
    }

    std::map<std::uint32_t, std::uint32_t> ExporterExits(std::uint32_t parentId) override {
        std::map<std::uint32_t, std::uint32_t> exits;
        const std::string text = ReadText(fs::path(folder_) / (std::to_string(parentId) + ".exits"));
        std::size_t start = 0;
        // Only lines ended by a newline are taken, so an exit code still being written is left for
        // a later call and never read with digits missing.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::vector<std::string> fields = wire::Split(std::string_view(text).substr(start, end - start));
            // If a process id occurs twice, emplace keeps the first code.
            if (fields.size() == 2) exits.emplace(ParseNumber<std::uint32_t>(fields[0]), ParseNumber<std::uint32_t>(fields[1]));
        }
        return exits;
    }

private:
    std::string folder_;
    std::map<std::uint32_t, std::size_t> shownOffsets_;
};

// A machine without a desktop folder: no windows, nothing shown.
class EmptyDesktop : public DesktopProbe {
public:
    std::vector<DesktopWindow> Windows() override { return {}; }
    std::vector<std::uint64_t> DrainShown(std::uint32_t) override { return {}; }
    bool PostClick(const DesktopWindow&) override { return false; }
    std::map<std::uint32_t, std::uint32_t> ExporterExits(std::uint32_t) override { return {}; }
};

}  // namespace

DesktopWindow ShownWindow(std::uint64_t handle, std::uint32_t processId, std::uint64_t parent, std::int32_t controlId,
                          std::string className, std::string title, std::uint32_t style) {
    DesktopWindow window;
    window.Handle = handle;
    window.ProcessId = processId;
    window.Parent = parent;
    window.ControlId = controlId;
    window.ClassName = std::move(className);
    window.Title = std::move(title);
    window.Visible = true;
    window.Enabled = true;
    window.Style = style;
    return window;
}

std::string DesktopFolder() { return mivra::platform::RuntimeSubfolder("desktop"); }

std::unique_ptr<DesktopProbe> OpenDesktopProbe() {
    std::string folder = DesktopFolder();
    if (folder.empty()) return std::make_unique<EmptyDesktop>();
    return std::make_unique<PublishedDesktop>(folder);
}

std::string FormatDesktopWindows(const std::vector<DesktopWindow>& windows) {
    std::string text;
    for (const DesktopWindow& window : windows) {
        // The order of these nine fields is the one ParseDesktopWindows reads by index. List lines
        // come last because their number varies.
        std::vector<std::string> fields{"W",
                                        std::to_string(window.Handle),
                                        std::to_string(window.Parent),
                                        std::to_string(window.ControlId),
                                        window.ClassName,
                                        window.Title,
                                        window.Visible ? "1" : "0",
                                        window.Enabled ? "1" : "0",
                                        std::to_string(window.Style)};
        fields.insert(fields.end(), window.Items.begin(), window.Items.end());
        text += wire::Join(fields) + "\n";
    }
    return text;
}

std::vector<DesktopWindow> ParseDesktopWindows(std::string_view text, std::uint32_t processId) {
    std::vector<DesktopWindow> windows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) break;  // a partial last line is not a window
        std::vector<std::string> fields = wire::Split(text.substr(start, end - start));
        // The position moves on before the line is checked; otherwise a rejected line would be
        // read again forever.
        start = end + 1;
        // Nine fields is a window without list lines; a line of eleven fields therefore yields two
        // Items.
        if (fields.size() < 9 || fields[0] != "W") continue;
        DesktopWindow window;
        window.Handle = ParseNumber<std::uint64_t>(fields[1]);
        window.ProcessId = processId;
        window.Parent = ParseNumber<std::uint64_t>(fields[2]);
        window.ControlId = ParseNumber<std::int32_t>(fields[3]);
        window.ClassName = fields[4];
        window.Title = fields[5];
        window.Visible = fields[6] == "1";
        window.Enabled = fields[7] == "1";
        window.Style = ParseNumber<std::uint32_t>(fields[8]);
        window.Items.assign(fields.begin() + 9, fields.end());
        // Handle 0 stands for "no parent" in the Parent field, so a window carrying it could not
        // be told apart from that and is dropped.
        if (window.Handle != 0) windows.push_back(std::move(window));
    }
    return windows;
}

}  // namespace cadstar
