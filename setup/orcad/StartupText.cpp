#include "setup/orcad/StartupText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bridgecommon/DirectoryTree.h"
#include "platform/AnsiCodePage.h"
#include "platform/AtomicFileWrite.h"
#include "platform/FileTime.h"
#include "platform/LastError.h"

namespace orcad_setup {

namespace {

// A start-up file larger than this is no start-up file.
constexpr off_t kMaxStartupFileBytes = 16 * 1024 * 1024;

// CR LF when the text holds a CR LF pair or no LF at all; LF alone
// otherwise, unless the text ends with a CR, which a following LF would
// turn into a CR LF pair (the next run would then see another line end).
std::u16string DetectLineEnd(const std::u16string& text) {
    if (text.find(u"\r\n") != std::u16string::npos || text.find(u'\n') == std::u16string::npos) return u"\r\n";
    if (text.back() == u'\r') return u"\r\n";
    return u"\n";
}

bool DecodeUtf16Le(std::string_view bytes, std::u16string& text) {
    if (bytes.size() % 2 != 0) return false;
    text.resize(bytes.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool DecodeTextBytes(const std::string& bytes, TextFile& file) {
    using mivra::platform::DecodeUtf8;
    const std::string_view all(bytes);
    bool decoded = false;
    if (all.size() >= 3 && all.substr(0, 3) == "\xEF\xBB\xBF") {
        file.Encoding = TextEncoding::Utf8Bom;
        decoded = DecodeUtf8(all.substr(3), file.Text);
    } else if (all.size() >= 2 && all.substr(0, 2) == "\xFF\xFE") {
        file.Encoding = TextEncoding::Utf16LeBom;
        decoded = DecodeUtf16Le(all.substr(2), file.Text);
    } else {
        file.Encoding = TextEncoding::Utf8;
        decoded = DecodeUtf8(all, file.Text);
    }
    if (!decoded) {
        // A file that starts with a byte-order mark but is not in its
        // encoding is damaged; read in the ANSI code page, an edit could
        // turn it into a valid-looking file of that encoding.
        if (file.Encoding != TextEncoding::Utf8) return false;
        // The whole file in the ANSI code page.
        file.Encoding = TextEncoding::Ansi;
        if (!mivra::platform::DecodeWindows1252(all, file.Text)) return false;
    }
    file.LineEnd = DetectLineEnd(file.Text);
    // Only a file that its text gives back byte for byte may be edited.
    std::string again;
    return EncodeText(file, again) && again == bytes;
}

bool ReadTextFile(const std::string& path, TextFile& file, std::string& error) {
    file = TextFile{};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
    file.Exists = true;
    if (!ReadAllBytes(path, file.BytesOnDisk, error)) return false;
    if (!DecodeTextBytes(file.BytesOnDisk, file)) {
        error = "Unsupported text encoding: " + path;
        return false;
    }
    return true;
}

bool EncodeText(const TextFile& file, std::string& bytes) {
    bytes.clear();
    switch (file.Encoding) {
        case TextEncoding::Utf16LeBom:
            bytes = "\xFF\xFE";
            for (char16_t unit : file.Text) {
                bytes.push_back(static_cast<char>(unit & 0xFF));
                bytes.push_back(static_cast<char>(unit >> 8));
            }
            return true;
        case TextEncoding::Ansi:
            return mivra::platform::EncodeWindows1252(file.Text, bytes);
        case TextEncoding::Utf8Bom:
        case TextEncoding::Utf8: {
            std::string body;
            if (!mivra::platform::EncodeUtf8(file.Text, body)) return false;
            bytes = (file.Encoding == TextEncoding::Utf8Bom ? "\xEF\xBB\xBF" : "") + body;
            return true;
        }
    }
    return false;
}

bool ReadAllBytes(const std::string& path, std::string& bytes, std::string& error) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxStartupFileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            ok = got > 0;
            if (ok) done += static_cast<size_t>(got);
        }
        // A file that grew meanwhile is not read whole.
        char extra = 0;
        ok = ok && ::read(fd, &extra, 1) == 0;
    }
    if (fd >= 0) ::close(fd);
    if (!ok) {
        bytes.clear();
        error = "Cannot read: " + path;
    }
    return ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error,
                         uint64_t lastWrite) {
    const std::string folder = FolderOf(path);
    if (folder.empty() || !EnsureDirectoryTree(folder)) {
        error = "Cannot create directory: " + folder;
        return false;
    }
    timespec time = mivra::platform::TimespecFromFileTime(lastWrite);
    using mivra::platform::ReplaceResult;
    const ReplaceResult result = mivra::platform::ReplaceFileContents(
        path, bytes.data(), bytes.size(), mivra::platform::TargetLink::Follow, lastWrite != 0 ? &time : nullptr);
    if (result == ReplaceResult::NotCreated) {
        error = "Cannot write temporary file beside: " + path;
        return false;
    }
    if (result == ReplaceResult::NotWritten) {
        error = "Cannot replace " + path + ". Windows error " +
                std::to_string(mivra::platform::LastErrorFromErrno(errno));
        return false;
    }
    return true;
}

void RestoreTextFile(const TextFile& file, const std::string& path) {
    if (file.Exists) {
        std::string ignored;
        WriteFileAtomically(path, file.BytesOnDisk, ignored);
    } else {
        ::unlink(path.c_str());
    }
}

}  // namespace orcad_setup
