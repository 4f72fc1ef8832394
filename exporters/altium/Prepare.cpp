// "--prepare": the temporary project around a copy of the board, its
// dependencies and the output job with the used layers selected.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "exporters/altium/AltiumExport.h"
#include "platform/AnsiCodePage.h"

namespace fs = std::filesystem;

namespace altium_export {

namespace {

// The names of the files the preparation writes itself: a dependency of such
// a name would replace the board or the output job.
constexpr const char* kReservedNames[] = {"bridge.pcbdoc", "bridge.outjob", "bridge.prjpcb", "ready.txt"};

// Names that are too long or malformed count as not found too, since no file can exist under them.
bool IsNotFound(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
           ec == std::errc::filename_too_long || ec == std::errc::invalid_argument;
}

// Whether the path names a regular file; not-found errors say no, any other
// status error is raised.
bool IsRegularFileOrRaise(const std::string& path) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    // A folder that may not be read, for example, raises here, so the caller does not report as
    // missing a file that may well exist.
    if (ec && !IsNotFound(ec)) throw fs::filesystem_error("Cannot read the file status", path, ec);
    return !ec && fs::is_regular_file(status);
}

// The text as Latin-1 bytes (the project file is 8-bit text); false for a
// character above U+00FF.
bool ToLatin1(const std::string& utf8, std::string& bytes) {
    std::u16string units;
    // Decoding to UTF-16 makes the test below simple: é (U+00E9) becomes the single byte E9, €
    // (U+20AC) is refused, and characters above U+FFFF are refused by their surrogates.
    if (!mivra::platform::DecodeUtf8(utf8, units)) return false;
    bytes.clear();
    for (char16_t unit : units) {
        if (unit > 0xFF) return false;
        bytes += static_cast<char>(unit);
    }
    return true;
}

// Writes the project as 8-bit text with CRLF line ends. Errors while writing are only remembered;
// Finish raises them, so a file must not be used before Finish has returned.
class ProjectFile {
public:
    explicit ProjectFile(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {
        if (!out_) throw std::runtime_error("Cannot finish temporary project");
    }
    void Line(const std::string& text) {
        std::string bytes;
        // The stream itself stays good when a character has no Latin-1 form, so the failure needs
        // a flag of its own.
        if (!ToLatin1(text, bytes)) failed_ = true;
        out_ << bytes << "\r\n";
    }
    // Writes one numbered section. A blank line pards it from the next, so only the closing
    // section passes `last`.
    void Document(int number, const std::string& path, bool annotation, const std::string& id, bool last) {
        Line("[Document" + std::to_string(number) + "]");
        Line("DocumentPath=" + path);
        Line(std::string("AnnotationEnabled=") + (annotation ? "1" : "0"));
        Line("DocumentUniqueId=" + id);
        if (!last) Line("");
    }
    void Finish() {
        // Closing flushes the buffer, and a full disk may show only then; testing before the close
        // would miss it.
        out_.close();
        if (failed_ || out_.fail()) throw std::runtime_error("Cannot finish temporary project");
    }

private:
    std::ofstream out_;
    bool failed_ = false;
};

// Makes the temporary folder with its parents; the folders of this user's
// public documents are private to the user.
void MakeTempFolder(const std::string& tempFolder) {
    fs::create_directories(tempFolder);
    // Two levels up from .../PublicDocuments/AltiumOdbExport/Temp is PublicDocuments, as
    // BridgeTempFolder builds it. The path must have no closing separator, or the first step would
    // strip only that and the permissions would go to the wrong folder.
    fs::path publicDocuments = fs::path(tempFolder).parent_path().parent_path();
    fs::permissions(publicDocuments, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(tempFolder, fs::perms::owner_all, fs::perm_options::replace);
}

// The preparation from the emptying of the temporary folder on, while this
// export holds the lock.
int PrepareLockedProject(const std::string& sourcePcb, const std::vector<std::string>& dependencies,
                         const std::string& manifestPath, const std::string& tempFolder,
                         const std::string& runtimeFolder, const std::string& run);

}  // namespace

// Gives absolute, normalised paths in the order of the list, each once. No list path, or a path
// that is no regular file, means no dependencies. The text may be UTF-16 little-endian with its
// byte order mark, or UTF-8 with or without one.
std::vector<std::string> ReadDependencyList(const std::string& path) {
    std::vector<std::string> dependencies;
    if (path.empty()) return dependencies;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return dependencies;
    std::string bytes;
    // A list that cannot be read whole (or is larger than any real list)
    // must not pass for a board without dependencies.
    if (!ReadWholeFile(path, bytes)) throw std::runtime_error("Cannot read the dependency list: " + path);

    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string units;
        // Starts behind the mark and joins two bytes, low byte first: 41 00 gives U+0041. The
        // bound i + 1 keeps an odd byte count from being read past its end.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (!mivra::platform::EncodeUtf8(units, text)) return dependencies;
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = bytes.substr(3);
    } else {
        text = bytes;
    }

    std::set<std::string> seen;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Lines may end in LF or CRLF; without this the carriage return would become part of the
        // file name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Works on the text alone: "/b/x/../lib.PcbDoc" becomes "/b/lib.PcbDoc" without following
        // links, and a relative line is taken from the current directory.
        std::string normal = fs::absolute(line, ec).lexically_normal().string();
        if (ec) continue;
        // Duplicates are found without regard to ASCII case, but the path is kept as spelled,
        // since the file system may tell the cases apart.
        if (seen.insert(AsciiLower(normal)).second) dependencies.push_back(normal);
    }
    return dependencies;
}

// Compares whole path components, so /t/Temp2 is not inside /t/Temp. Links in the existing part of
// both paths are resolved first, and ASCII case is ignored. File system errors are raised;
// ValidateSourcePaths turns them into a rejection.
bool IsSameOrInside(const std::string& path, const std::string& folder) {
    fs::path p = fs::weakly_canonical(fs::absolute(path));
    fs::path f = fs::weakly_canonical(fs::absolute(folder));
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // a closing separator
        if (pi == p.end()) return false;
        if (AsciiLower(fi->string()) != AsciiLower(pi->string())) return false;
    }
    return true;
}

// Has to pass before the temporary folder is emptied: a source inside that folder would be deleted
// before it could be copied. On false, `error` holds the text for the log; nothing is changed on
// disk.
bool ValidateSourcePaths(const std::string& sourcePcb, const std::vector<std::string>& dependencies,
                         const std::string& tempFolder, std::string& error) {
    std::vector<std::string> paths{sourcePcb};
    paths.insert(paths.end(), dependencies.begin(), dependencies.end());
    try {
        for (const std::string& path : paths) {
            if (path.empty() || IsSameOrInside(path, tempFolder)) {
                error =
                    "Cannot export the Bridge temporary PCB or an embedded board from its temporary folder. Open the "
                    "original PCB project, not Bridge.PcbDoc from Recent.";
                return false;
            }
            if (!IsRegularFileOrRaise(path)) {
                error = "A source PCB or embedded board is missing. Temporary files were not removed.";
                return false;
            }
        }
    } catch (const std::exception&) {
        error = "Cannot validate source PCB paths. Temporary files were not removed.";
        return false;
    }
    return true;
}

// The order matters: sources are checked and the run identity is made before the lock is taken,
// and the temporary folder is touched only under the lock. Returns 0 on success, 4 for a failure,
// 9 for rejected sources and 11 when another export holds the lock; 6, 7 and 8 come from
// PrepareLockedProject.
int PrepareBridgeProject(const std::string& sourcePcb, const std::string& dependencyList,
                         const std::string& manifestPath, const std::string& tempFolder,
                         const std::string& runtimeFolder) {
    std::vector<std::string> dependencies;
    try {
        dependencies = ReadDependencyList(dependencyList);
    } catch (const std::exception& e) {
        LogStage("Prepare failed", "Error=" + std::string(e.what()) + " GetLastError=" + std::to_string(errno));
        return 4;
    }
    LogStage("Prepare begin", "SourcePCB=" + sourcePcb + " Temp=" + tempFolder + " Runtime=" + runtimeFolder +
                                  " Dependencies=" + std::to_string(dependencies.size()));
    std::string rejection;
    if (!ValidateSourcePaths(sourcePcb, dependencies, tempFolder, rejection)) {
        LogStage("Prepare rejected", rejection);
        return 9;
    }
    std::string holder, run;
    try {
        // The same identity goes to the lock and to the ready record, so both can be matched to
        // this run.
        run = NewRunIdentity();
    } catch (const std::exception& e) {
        LogStage("Prepare failed", "Error=" + std::string(e.what()) + " GetLastError=" + std::to_string(errno));
        return 4;
    }
    switch (TakeExportLock(tempFolder, sourcePcb, run, holder)) {
        case ExportLockResult::Taken:
            break;
        case ExportLockResult::Busy:
            LogStage("Prepare refused", "Another export is running: " + holder);
            return 11;
        case ExportLockResult::Failed:
            LogStage("Prepare failed", "Error=Cannot take the export lock GetLastError=" + std::to_string(errno));
            return 4;
    }
    // The road ends here unless the preparation succeeds.
    const int status = PrepareLockedProject(sourcePcb, dependencies, manifestPath, tempFolder, runtimeFolder, run);
    // With status 0 the lock is still held on return, so the prepared folder stays reserved for
    // this run. Any other status gives the lock back.
    if (status != 0) ReleaseExportLock(tempFolder, sourcePcb);
    return status;
}

namespace {

// Returns 0 when the project is ready, 6 for a dependency that has gone, 7 for two files of one
// name, 8 when the layers cannot be selected and 4 for any exception. A return before the end may
// leave a half-filled folder, but writes no ready record for this run.
int PrepareLockedProject(const std::string& sourcePcb, const std::vector<std::string>& dependencies,
                         const std::string& manifestPath, const std::string& tempFolder,
                         const std::string& runtimeFolder, const std::string& run) {
    try {
        std::error_code ignored;
        // Clears the copies, outputs and ready record of the run before. Everything copied below
        // must therefore come from outside this folder.
        fs::remove_all(tempFolder, ignored);
        MakeTempFolder(tempFolder);
        const fs::path temp(tempFolder);
        fs::copy_file(sourcePcb, temp / "Bridge.PcbDoc", fs::copy_options::overwrite_existing);
        const std::string outJob = (temp / "Bridge.OutJob").string();
        fs::copy_file(fs::path(runtimeFolder) / "Bridge.OutJob", outJob, fs::copy_options::overwrite_existing);

        std::vector<PlotFieldChange> changes;
        std::string error;
        // The selection is made in the copy, so the output job in the runtime folder stays as it
        // was for the next run.
        if (!SelectOutJobLayers(outJob, manifestPath, changes, error)) {
            LogStage("Prepare layer selection failed", "Manifest=" + manifestPath + " Error=" + error);
            return 8;
        }
        LogStage("ODB used layers", "Manifest=" + manifestPath);
        for (const PlotFieldChange& change : changes)
            LogStage("ODB plot field changed", change.key + "=" + (change.on ? "ON" : "OFF"));

        const std::string project = (temp / "Bridge.PrjPcb").string();
        ProjectFile file(project);
        file.Line("[Design]");
        file.Line("Version=1.0");
        file.Line("HierarchyMode=0");
        file.Line("");
        file.Document(1, "Bridge.PcbDoc", true, "BRDGPCB1", false);

        // The set starts with the reserved names, which are spelled in lower case because each
        // dependency name is lowered before the lookup.
        std::set<std::string> names(std::begin(kReservedNames), std::end(kReservedNames));
        // The board is document 1. With two dependencies these become documents 2 and 3, and the
        // output job becomes document 4.
        int n = 2;
        for (const std::string& dependency : dependencies) {
            // Checked again because the file may have gone since ValidateSourcePaths looked at it.
            if (!IsRegularFileOrRaise(dependency)) {
                LogStage("Prepare missing dependency", dependency);
                return 6;
            }
            const std::string name = fs::path(dependency).filename().string();
            // All dependencies are copied into one flat folder, so /a/Panel.PcbDoc and
            // /b/PANEL.pcbdoc would clash even though their paths differ; the run stops instead of
            // letting one replace the other.
            if (!names.insert(AsciiLower(name)).second) {
                LogStage("Prepare dependency name collision", dependency);
                return 7;
            }
            const fs::path copy = temp / name;
            fs::copy_file(dependency, copy, fs::copy_options::overwrite_existing);
            // Both sides are made canonical first. If only one had its links resolved, the
            // relative path could climb out through ".." instead of being just the file name.
            file.Document(n, fs::weakly_canonical(copy).lexically_relative(fs::weakly_canonical(temp)).string(), true,
                          "BRDGDEP" + std::to_string(n), false);
            LogStage("Prepare dependency", "Source=" + dependency + " Copy=" + copy.string());
            ++n;
        }
        file.Document(n, "Bridge.OutJob", false, "BRDGOUT1", true);
        // Raises if any line before it failed, so no ready record is written for a damaged
        // project.
        file.Finish();

        // Comes last because the record says that the folder is prepared: board, output job,
        // dependencies and project file are all in place by now.
        WriteReadyRecord(tempFolder, sourcePcb, run);

        LogStage("Prepare complete",
                 "Project=" + project + " OutJob=" + outJob + " Dependencies=" + std::to_string(dependencies.size()));
        return 0;
    } catch (const std::exception& e) {
        // Saved at once, since building the message and writing the log may change errno.
        const int code = errno;
        LogStage("Prepare failed", "Error=" + std::string(e.what()) + " GetLastError=" + std::to_string(code));
        return 4;
    }
}

}  // namespace

// Adds two codes of its own, 2 when the local application data folder is unknown and 3 when the
// temporary folder is; the rest come from PrepareBridgeProject. The runtime folder must hold the
// Bridge.OutJob that is copied for each run.
int RunPrepare(const std::string& sourcePcb, const std::string& dependencyList, const std::string& manifestPath) {
    std::string local, message;
    if (!LocalAppDataFolder(local, message)) return 2;
    std::string temp, error;
    if (!BridgeTempFolder(temp, error)) return 3;
    return PrepareBridgeProject(sourcePcb, dependencyList, manifestPath, temp, local + "/AltiumOdbExport/Runtime");
}

// Whoever waits for the status file sees either no file or the whole text, since the text is
// written and synced under another name first. Returns false when it cannot be written or when a
// status file already exists.
bool PublishPrepareStatus(const std::string& statusFile, int status) {
    const std::string temporary = statusFile + ".tmp";
    const std::string_view content = status == 0 ? std::string_view("OK\r\n") : std::string_view("ERROR\r\n");
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = WriteAll(fd, content);
    // The call stands before `written` so that it runs even after a failed write; in the same way
    // the next line closes the descriptor in every case.
    written = fsync(fd) == 0 && written;
    written = close(fd) == 0 && written;
    if (!written) return false;
    // The status file is never replaced: a link fails when the name exists.
    if (link(temporary.c_str(), statusFile.c_str()) != 0) return false;
    // Both names now lead to the same file, so removing the temporary one leaves the status file
    // whole.
    unlink(temporary.c_str());
    // Syncing the folder makes the new name itself last through a crash. A failure here is not
    // reported, because the status can already be seen. A bare file name has no parent, hence ".".
    int folder = open(fs::path(statusFile).parent_path().empty() ? "." : fs::path(statusFile).parent_path().c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

}  // namespace altium_export
