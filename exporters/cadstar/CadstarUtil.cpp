/*
 * Converts text, makes run identifiers and guards the exporter's file access. A read first refuses
 * links along the path, then opens the file, confirms on the open descriptor that it is a regular
 * file, and takes a shared lock that fails rather than waits. PublishFile writes a flushed
 * temporary file beside its target and then gives it the final name, so the target is complete
 * from the moment it appears. WriteNewFile and the readers meet through the same advisory locks,
 * which bind just the programs that take them.
 */
#include "exporters/cadstar/CadstarUtil.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "bridgecommon/PeResources.h"
#include "platform/AsciiText.h"
#include "platform/KillStep.h"
#include "platform/KnownFolders.h"
#include "platform/Sha256.h"
#include "platform/VersionBlock.h"

namespace cadstar {

void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

namespace fs = std::filesystem;

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    // Takes ownership of the descriptor. A negative value from a failed open is accepted, so
    // callers test ok() before use.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same number twice, and by then it could belong to another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opens a path that was checked by AbsolutePathNoReparse without following a
// link that appeared after the check.
int OpenNoLinks(const std::string& path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a non-zero mode when nothing is to be created, so the mode is passed on with
    // O_CREAT alone.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    // This refuses a link in every component of the path, where O_NOFOLLOW looks at the last one
    // alone.
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    // Kernels without openat2 answer ENOSYS. The plain open then covers the last component, and
    // the folders above it rest on the check the caller made before.
    if (fd < 0 && errno == ENOSYS) return open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    return static_cast<int>(fd);
}

// write may take fewer bytes than offered, so the loop goes on from what was accepted. A result of
// zero counts as failure, which keeps the loop from spinning; empty input succeeds without a call.
bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Flushing a file does not make its name durable; the folder entry needs its own fsync. A bare
// file name has no parent path and stands for the current folder.
bool SyncFolderOf(const std::string& path) {
    std::string folder = fs::path(path).parent_path().string();
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t c) {
    // The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82
    // AC. The caller must already have ruled out surrogates and values above U+10FFFF.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate must be followed at once by a low one. D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = U+1F600, and the extra step of i passes over the second unit.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) Fail("Invalid Unicode");
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            Fail("Invalid Unicode");
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string FromUtf8(std::string_view bytes) {
    std::u16string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        // Continuation bytes cannot lead; C0 and C1 could begin only overlong forms, and F5
        // upwards lies beyond U+10FFFF.
        int extra = lead < 0x80                    ? 0
                    : lead >= 0xC2 && lead <= 0xDF ? 1
                    : lead >= 0xE0 && lead <= 0xEF ? 2
                    : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                   : -1;
        // The last continuation byte has index i + extra, which must still lie inside the text.
        if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= bytes.size())) Fail("Invalid UTF-8");
        // The shift leaves the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three
        // further bytes.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) Fail("Invalid UTF-8");
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF are invalid.
        static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // The table is indexed by the number of further bytes. E0 80 80 decodes to 0, below the
        // 0x800 that a three-byte form must reach, and is refused.
        if (c < kSmallest[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) Fail("Invalid UTF-8");
        // Values beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
        // D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string DataFolder() {
    std::string local = mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::LocalAppData);
    // Joined to an empty base, the result would be a relative path that depends on the working
    // folder.
    if (local.empty()) Fail("Cannot locate LocalAppData");
    return (fs::path(local) / "Torvane" / "CadstarOdbExport").string();
}

std::string ExecutablePath() {
    // readlink neither terminates the text nor reports truncation. The buffer is one byte longer
    // than the longest accepted path, so a completely filled buffer is refused as possibly cut
    // short.
    std::array<char, 32768> buffer{};
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) > 32767) Fail("Cannot locate executable");
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string NewRunId() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom can be interrupted or return fewer bytes than asked for, so the loop continues
        // until all 16 are there.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("Cannot allocate run ID");
        got += static_cast<std::size_t>(n);
    }
    // A random (version 4, RFC 4122 variant) GUID, as the system makes them.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become binary 10 and the rest stay random: FF becomes BF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string id;
    // Two digits and the terminating null. Sixteen bytes thus give the 32 upper-case characters
    // that IsRunIdentifier accepts.
    char digits[3];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        id += digits;
    }
    return id;
}

bool IsRunIdentifier(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Walks from the path up to the root: for /a/b/c it looks at /a/b/c, /a/b, /a and /. An empty path
// returns quietly and is left for the following file operation to refuse.
void AbsolutePathNoReparse(const std::string& path) {
    if (path.empty()) return;
    fs::path current = fs::absolute(fs::path(path)).lexically_normal();
    for (;;) {
        struct stat info {};
        if (lstat(current.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) Fail("Symbolic link is not allowed");
        std::string text = current.string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        fs::path parent = fs::path(text).parent_path();
        // The root is its own parent, which ends the climb.
        if (parent.empty() || parent == fs::path(text)) break;
        current = parent;
    }
}

std::string ReadFileBounded(const std::string& path, std::uint64_t maxBytes) {
    AbsolutePathNoReparse(path);
    // O_NONBLOCK: a FIFO put in the file's place must not block the open.
    Descriptor fd(OpenNoLinks(path, O_RDONLY | O_NONBLOCK, 0));
    if (!fd.ok()) Fail("Cannot read file");
    struct stat info {};
    // The test is made on the descriptor, not on the path, so it describes the very file that is
    // read below.
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) Fail("Cannot read file");
    // Readers share with readers only: a file that one of our processes is
    // still writing is not read.
    if (flock(fd.get(), LOCK_SH | LOCK_NB) != 0) Fail("Cannot read file");
    auto size = static_cast<std::uint64_t>(info.st_size);
    // Sizes of 4 GiB and more are refused whatever maxBytes allows, and the size is checked before
    // the buffer is allocated.
    if (info.st_size < 0 || size >= (std::uint64_t{1} << 32) || size > maxBytes) Fail("Invalid file size");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // End of file before the recorded size means that the file shrank; a shortened result is
        // never returned.
        if (got <= 0) Fail("Incomplete file read");
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

void WriteNewFile(const std::string& path, std::string_view bytes) {
    AbsolutePathNoReparse(path);
    // O_EXCL makes creation fail if the name is already taken, and 0600 keeps the file to its
    // owner.
    Descriptor fd(OpenNoLinks(path, O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!fd.ok()) Fail("Cannot create new file");
    // No sharing while it is written: readers of our own refuse it.
    flock(fd.get(), LOCK_EX | LOCK_NB);
    if (!WriteAll(fd.get(), bytes) || fsync(fd.get()) != 0) Fail("Cannot persist file");
}

void PublishFile(const std::string& target, std::string_view bytes) {
    // The temporary file lies in the target's folder, because a rename cannot cross file systems.
    // The fresh run ID keeps two publications of the same target apart.
    const std::string temporary = target + "." + NewRunId() + ".tmp";
    AbsolutePathNoReparse(temporary);
    WriteNewFile(temporary, bytes);
    mivra::platform::KillStep();
    // The order matters: WriteNewFile has already flushed the content, so the final name cannot
    // appear before the bytes it stands for. RENAME_NOREPLACE makes an existing target an error.
    int rc = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
        // File systems without the no-replace rename: a hard link fails as
        // well when the target exists.
        rc = link(temporary.c_str(), target.c_str());
        // After the link both names lead to the same file, so removing the temporary name leaves
        // the target intact.
        if (rc == 0) unlink(temporary.c_str());
    }
    if (rc != 0) Fail("Cannot publish new result");
    // The target already has its name here, so a failure at this step does not mean that it is
    // absent.
    if (!SyncFolderOf(target)) Fail("Cannot publish new result");
}

void RequireNativeFile(const std::string& path, bool nonEmpty) {
    AbsolutePathNoReparse(path);
    std::error_code error;
    // With the error code, a missing file yields a status that is not regular and gets the fixed
    // sentence instead of a file-system exception.
    if (!fs::is_regular_file(fs::status(path, error))) Fail("Missing/empty native data");
    if (nonEmpty && fs::file_size(path) == 0) Fail("Missing/empty native data");
}

std::string Sha256File(const std::string& path) {
    AbsolutePathNoReparse(path);
    {
        // This first open separates a file that cannot be used from one that fails while it is
        // read. The block ends the descriptor, and with it the lock, before the digest opens the
        // file itself.
        Descriptor fd(OpenNoLinks(path, O_RDONLY | O_NONBLOCK, 0));
        struct stat info {};
        if (!fd.ok() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
            Fail("Cannot hash file");
        }
    }
    // The platform digest reads the file in pieces under a shared lock; it
    // fails as a whole, so any failure after the open is a read failure.
    std::string digest = mivra::platform::FileSha256Hex(path);
    if (digest.size() != mivra::platform::kSha256HexLength) Fail("Hash read failure");
    return digest;
}

std::string ReadVersionField(const std::string& executablePath, const std::string& field) {
    std::string image;
    try {
        image = ReadFileBounded(executablePath, 256u * 1024 * 1024);
    } catch (const std::runtime_error&) {
        Fail("Missing executable metadata");
    }
    // The first two bytes choose the format: "MZ" goes to the PE reader, anything else to the ELF
    // version block.
    if (image.size() >= 2 && image[0] == 'M' && image[1] == 'Z') {
        bridgecommon::PeVersionInfo info;
        // Fail does not return, so the failing cases cannot run on into the next one.
        switch (bridgecommon::ReadPeVersionInfo(image, info)) {
            case bridgecommon::PeVersionStatus::Ok:
                break;
            case bridgecommon::PeVersionStatus::NoVersion:
                Fail("Missing executable metadata");
            case bridgecommon::PeVersionStatus::Malformed:
                Fail("Cannot read executable metadata");
            case bridgecommon::PeVersionStatus::NoTranslation:
                Fail("Missing metadata language");
        }
        std::optional<std::u16string> value = info.Field(FromUtf8(field));
        // An empty field is treated like a missing one, so callers always receive some text.
        if (!value || value->empty()) Fail("Missing identity field");
        return ToUtf8(*value);
    }
    mivra::platform::VersionBlock block = mivra::platform::ParseVersionBlock(image.data(), image.size());
    if (block.status == mivra::platform::VersionBlockStatus::NoBlock ||
        block.status == mivra::platform::VersionBlockStatus::NotElf) {
        Fail("Missing executable metadata");
    }
    if (block.status != mivra::platform::VersionBlockStatus::Ok) Fail("Cannot read executable metadata");
    std::optional<std::string> value = mivra::platform::VersionBlockValue(block.text, field);
    if (!value || value->empty()) Fail("Missing identity field");
    return *value;
}

std::string ReadMatrixField(std::string_view record, std::string_view key) {
    std::size_t start = 0;
    while (start <= record.size()) {
        std::size_t end = record.find('\n', start);
        std::string_view line = mivra::platform::TrimAscii(
            record.substr(start, end == std::string_view::npos ? end : end - start), mivra::platform::kBlankTabLineEnd);
        // The length test keeps line[key.size()] in range, and the '=' must follow the key
        // directly: "NAME" matches "NAME=top" but not "NAME2=top". A line "NAME=" yields an empty
        // value, not a failure.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            return std::string(
                mivra::platform::TrimAscii(line.substr(key.size() + 1), mivra::platform::kBlankTabLineEnd));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    throw std::runtime_error("Missing matrix field " + std::string(key));
}

std::string CheckMatrixName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") Fail("Invalid matrix name");
    for (char c : name) {
        // The cast keeps UTF-8 names usable: bytes from 0x80 up would be negative in a signed char
        // and pass for control bytes.
        if (static_cast<unsigned char>(c) < 32 || c == '/' || c == ':' || c == '\\') Fail("Unsafe matrix name");
    }
    return std::string(name);
}

}  // namespace cadstar
