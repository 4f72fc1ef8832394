/*
 * Turns a bridge target record into the bytes of a settings file and puts that file in place under
 * the folder word. The writer checks the record first, makes the directory, builds the complete
 * bytes in memory and only then opens a temporary file beside the target. The bytes are flushed
 * before the rename, so a reader opening the settings path finds either the old content or the
 * whole new one. Each refusal leaves its message in the caller's error string and returns false.
 */
#include "app/bridges/TargetSettingsFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "app/bridges/InstallerServices.h"
#include "bridgecommon/DirectoryTree.h"
#include "platform/AnsiCodePage.h"
#include "platform/KnownFolders.h"

namespace torvane::bridge {

namespace {

// Counted in UTF-16 units, with the byte-order mark left out.
constexpr size_t kMaxSettingsUnits = 2147483646;

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// One write may take fewer bytes than it was offered, so the loop goes on from the count reached.
// An interrupted call is repeated; a result of zero counts as failure, since repeating it could
// loop without end.
bool WriteAllBytes(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

std::string TargetSettingsFilePath(const std::string& folderWord) {
    std::string local = mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::LocalAppData);
    if (local.empty()) return {};
    return local + "/" + folderWord + "/settings.ini";
}

std::string TargetSettingsFileBytes(const TBridgeTargetSettings& settings) {
    std::string text = "[AfterExport]\r\nEnabled=" + std::string(settings.Enabled ? "1" : "0") +
                       "\r\nProgramName=" + settings.ProgramName + "\r\nExecutablePath=" + settings.ExecutablePath +
                       "\r\nExecutable=" + settings.ExecutablePath + "\r\nArguments=" + settings.Arguments +
                       "\r\nMailslotName=" + settings.MailslotName +
                       "\r\n\r\n[Export]\r\nDirectory=" + settings.ExportDirectory + "\r\n";
    std::u16string units;
    // An empty result means failure and nothing else, because a successful one holds at least the
    // two mark bytes.
    if (!mivra::platform::DecodeUtf8(text, units)) return {};
    std::string bytes = "\xFF\xFE";
    // The low byte goes first: "E" (0x0045) becomes 45 00.
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

bool WriteTargetSettingsFileUtf16(const std::string& folderWord, const std::string& toolWord,
                                  const TBridgeTargetSettings& settings, std::string& error,
                                  const std::function<void()>& afterWrite) {
    error.clear();
    // Only an enabled record needs its program; a disabled one may keep a path that no longer
    // exists.
    if (settings.Enabled && !IsExistingFile(settings.ExecutablePath)) {
        error = "The configured after-export executable does not exist.";
        return false;
    }
    // Values are written without escaping, so a line break inside one would end its line and let
    // the remainder read as another key or section.
    for (const std::string* text : {&settings.ExecutablePath, &settings.Arguments, &settings.ProgramName,
                                    &settings.MailslotName, &settings.ExportDirectory}) {
        if (HasLineBreak(*text)) {
            error = toolWord + " Bridge settings cannot contain line breaks.";
            return false;
        }
    }
    std::string path = TargetSettingsFilePath(folderWord);
    if (path.empty()) {
        error = "The Windows LocalAppData directory is unavailable.";
        return false;
    }
    if (!EnsureDirectoryTree(path.substr(0, path.find_last_of('/')))) {
        error = "Cannot create the " + toolWord + " Bridge settings directory.";
        return false;
    }
    // The emptiness test has to come before the subtraction, which would wrap around for a size of
    // zero. Ten bytes count as (10 - 2) / 2 = 4 units.
    std::string bytes = TargetSettingsFileBytes(settings);
    // Invalid UTF-8 has no UTF-16 form: refused as the oversized text is.
    if (bytes.empty() || (bytes.size() - 2) / 2 > kMaxSettingsUnits) {
        error = toolWord + " Bridge settings are too large.";
        return false;
    }
    std::string temporary = path + ".tmp";
    // A leftover temporary file is truncated and reused, but a symbolic link under that name makes
    // the open fail. The mode applies only when the file is created.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Cannot create the " + toolWord + " Bridge settings file.";
        return false;
    }
    // Flushing before the rename keeps a crash from leaving the final name on content that had not
    // reached the disk.
    bool ok = WriteAllBytes(fd, bytes) && fsync(fd) == 0;
    // The close stands first in the expression so that the descriptor is released even after a
    // failed write.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (ok) {
        // Flushing the folder makes the rename itself durable. Its result is ignored because the
        // new file is already in place.
        int folder = open(path.substr(0, path.find_last_of('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
    } else {
        unlink(temporary.c_str());
        error = "Cannot update the " + toolWord + " Bridge settings file.";
        return false;
    }
    if (afterWrite) afterWrite();
    return true;
}

}  // namespace torvane::bridge
