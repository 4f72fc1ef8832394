/*
 * Unpacks archive members below one destination while holding the whole extraction to shared
 * limits on entries, bytes and depth. A member's name is checked, turned into UTF-8 and cut into
 * parts; MemberFolders opens or makes the folders for those parts, and MemberFile writes the data
 * into the last one. Folders and files that get made are reported to the one ArchiveExtraction,
 * which can later remove them in reverse. MemberFolders must be opened before use, and a
 * MemberFile borrows its folder descriptor from it, so one member has to be finished and dated
 * before the folders move on to the next.
 */
#include "app/odbpp/ArchiveMembers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/core/Utf8Text.h"
#include "app/odbpp/Zip64Members.h"
#include "platform/AnsiCodePage.h"

namespace {

using odb_prepare::OpenAt;

constexpr size_t kMemberNameLimit = 4096;
constexpr mode_t kFolderMode = 0777;  // less the process's umask, as tar and unzip make them
constexpr mode_t kFileMode = 0666;

}  // namespace

const char* ArchiveKindName(ArchiveKind kind) {
    switch (kind) {
        case ArchiveKind::Zip:
            return "zip";
        case ArchiveKind::Tar:
            return "tar";
        case ArchiveKind::Gzip:
            return "gzip";
        case ArchiveKind::None:
            break;
    }
    return "-";
}

ArchiveExtraction::ArchiveExtraction(const odb_prepare::Limits& bounds) : limits(bounds) {}

bool ArchiveExtraction::CountEntry(const std::string& subject) {
    // The two 32-bit counters are added as 64-bit values so the sum cannot wrap. The test comes
    // before the increment: with MaxEntries at 10 the tenth entry passes and the eleventh is
    // refused.
    if (uint64_t(members) + implicitFolders >= limits.MaxEntries)
        return Refuse(subject, "archive entry limit exceeded");
    ++members;
    return true;
}

bool ArchiveExtraction::CountImplicitFolder(const std::string& subject) {
    if (uint64_t(members) + implicitFolders >= limits.MaxEntries)
        return Refuse(subject, "archive entry limit exceeded");
    ++implicitFolders;
    return true;
}

bool ArchiveExtraction::CountBytes(uint64_t count, const std::string& subject) {
    // Comparing with the room left avoids the overflow that bytes + count could give. It relies on
    // bytes not exceeding the limit, so the limit has to be lowered before bytes are counted.
    if (count > limits.MaxWorkingCopySize - bytes) return RefuseSize(subject);
    bytes += count;
    return true;
}

void ArchiveExtraction::BoundByInputSize(uint64_t bytesOfInput) {
    if (inputSizeTaken) return;
    inputSizeTaken = true;
    inputBytes = bytesOfInput;
    // The product saturates at UINT64_MAX instead of wrapping, since a wrapped small value would
    // wrongly tighten the limit for a huge input.
    const uint64_t giveable =
        bytesOfInput > UINT64_MAX / kDeflateMaxRatio ? UINT64_MAX : bytesOfInput * kDeflateMaxRatio;
    if (giveable < limits.MaxWorkingCopySize) {
        limits.MaxWorkingCopySize = giveable;
        boundByInput = true;
    }
}

bool ArchiveExtraction::CheckDepth(size_t folders, const std::string& subject) {
    // The first test keeps the subtraction in the second from wrapping. With MaxDepth 10 and
    // baseDepth 4, 6 folders pass and 7 are refused.
    if (folders > limits.MaxDepth || baseDepth > limits.MaxDepth - folders)
        return Refuse(subject, "archive depth limit exceeded");
    return true;
}

bool ArchiveExtraction::CheckNameParts(const std::vector<std::string>& parts, const std::string& subject) {
    for (const std::string& part : parts)
        if (part.size() > kMemberNamePartLimit) {
            const std::string reason = "a part of the member's name is " + std::to_string(part.size()) +
                                       " bytes long, longer than the " + std::to_string(kMemberNamePartLimit) +
                                       " a file name can hold";
            // This is Fail and not Refuse, so refused stays unset and the limits are not reported
            // as the cause. Fail copies the text into failure, so the local string may go away
            // afterwards.
            return Fail(subject, reason.c_str());
        }
    return true;
}

bool ArchiveExtraction::RefuseSize(const std::string& subject) {
    sizeRefused = true;
    const std::string why = boundByDisk ? "the free disk space less " + std::to_string(kFreeSpaceMargin) + " bytes"
                            : boundByInput
                                ? std::to_string(kDeflateMaxRatio) + " times the " + std::to_string(inputBytes) +
                                      " bytes of the archive, the most its data can give"
                                : std::string("the bound for archives");
    const std::string reason =
        "archive size limit exceeded (" + std::to_string(limits.MaxWorkingCopySize) + " bytes, " + why + ")";
    return Refuse(subject, reason.c_str());
}

uint64_t SizeLimitForFreeSpace(uint64_t bound, uint64_t freeBytes, bool& byDisk) {
    // The margin is 256 MiB: with 300 MiB free, 44 MiB are usable, and with 200 MiB free, none.
    // When usable equals the bound, byDisk stays false.
    const uint64_t usable = freeBytes > kFreeSpaceMargin ? freeBytes - kFreeSpaceMargin : 0;
    byDisk = usable < bound;
    return byDisk ? usable : bound;
}

void ArchiveExtraction::BoundByFreeSpace(const std::vector<std::string>& folders) {
    if (freeSpaceTaken) return;
    freeSpaceTaken = true;
    for (const std::string& folder : folders) {
        // A folder not made yet has the free space of the nearest one above.
        struct statvfs disk {};
        std::filesystem::path probe(folder);
        // Climbs until some ancestor can be queried. A relative path such as "a/b" ends as an
        // empty path, which then stands for the current folder; an absolute one stops at the root,
        // which has no relative part left.
        while (!probe.empty() && statvfs(probe.c_str(), &disk) != 0 && probe.has_relative_path())
            probe = probe.parent_path();
        if (probe.empty()) probe = ".";
        if (statvfs(probe.c_str(), &disk) != 0) continue;
        bool byDisk = false;
        // Each folder is measured against the limit as already lowered by the ones before it, so
        // the tightest file system decides. The local flag keeps a roomier later folder from
        // clearing boundByDisk.
        const uint64_t limit =
            SizeLimitForFreeSpace(limits.MaxWorkingCopySize, uint64_t(disk.f_bavail) * uint64_t(disk.f_frsize), byDisk);
        if (byDisk) {
            limits.MaxWorkingCopySize = limit;
            boundByDisk = true;
            boundByInput = false;
        }
    }
}

void ArchiveExtraction::Made(const std::string& path, bool folder) {
    made.emplace_back(path, folder);
}

void ArchiveExtraction::RemoveWhatWasMade() {
    // Contents were recorded after the folders holding them, so going backwards empties a folder
    // before its rmdir. A folder that still holds something else survives, because rmdir removes
    // only empty ones; errors are ignored, which also covers a path recorded twice.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (it->second)
            rmdir(it->first.c_str());
        else
            unlink(it->first.c_str());
    }
    made.clear();
}

bool ArchiveExtraction::Fail(const std::string& subject, const char* reason) {
    if (failure.empty()) failure = subject + ": " + reason;
    return false;
}

bool ArchiveExtraction::Refuse(const std::string& subject, const char* reason) {
    // Set even when an earlier failure keeps its message, so the extraction still ends although
    // failure names something else.
    refused = true;
    return Fail(subject, reason);
}

std::string PrintableMemberName(const char* name) {
    std::string printable;
    for (const char* at = name; *at; ++at) {
        const unsigned char byte = static_cast<unsigned char>(*at);
        // The backslash is escaped too, so an escape in the result cannot be confused with the
        // same characters in a name: a\b becomes a\x5Cb.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            printable += static_cast<char>(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            printable += escaped;
        }
    }
    return printable;
}

bool IsSafeArchiveMemberName(const char* name) {
    if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
    const size_t length = std::strlen(name);
    if (length >= kMemberNameLimit || std::memchr(name, ':', length)) return false;
    size_t start = 0;
    // The loop runs one past the last character so that the final part is tested as well. In
    // "a/.." the part starting at 2 ends at 4 and is refused, while "a..b" and "..." pass because
    // only a part of exactly two dots matches.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && name[i] != '/' && name[i] != '\\') continue;
        if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
        start = i + 1;
    }
    return true;
}

bool ArchiveNameToUtf8(const char* name, bool flaggedUtf8, std::string& utf8) {
    if (flaggedUtf8 || IsValidUtf8(name)) return CodePageToUtf8(name, mivra::platform::CP_UTF8, utf8);
    return CodePageToUtf8(name, mivra::platform::CP_ACP, utf8);
}

std::vector<std::string> MemberPathParts(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        // Drops empty and "." parts, so "a//./b/" gives a and b. A name such as "./" gives no
        // parts at all, which callers must allow for.
        if (i > start && !(i - start == 1 && name[start] == '.')) parts.push_back(name.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

std::string JoinMemberParts(const std::vector<std::string>& parts, size_t count) {
    std::string joined;
    for (size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i) joined += '/';
        joined += parts[i];
    }
    return joined;
}

bool MemberFolders::Open(const std::string& destination, ArchiveExtraction& extraction) {
    // Only the pointer is kept, so the extraction must outlive the use of these folders.
    extraction_ = &extraction;
    destination_ = destination;
    names_.clear();
    folders_.clear();
    skipped_.clear();
    int descriptor;
    do {
        descriptor = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    root_.Reset(descriptor);
    return root_.Valid();
}

// Reuses the open folders shared with the previous path and opens the rest one part at a time from
// its parent. After a/b/c, asking for a/b/d keeps a and b, drops c and opens d from b. names_ and
// folders_ stay the same length even on an early -1, so the next call can build on whatever was
// opened.
int MemberFolders::Folder(const std::vector<std::string>& parts, size_t count, bool named) {
    size_t kept = 0;
    while (kept < names_.size() && kept < count && names_[kept] == parts[kept]) ++kept;
    names_.resize(kept);
    folders_.resize(kept);
    for (size_t i = kept; i < count; ++i) {
        const int parent = i == 0 ? root_.Get() : folders_.back().Get();
        const char* name = parts[i].c_str();
        odb_prepare::Handle folder(OpenAt(parent, name, O_RDONLY | O_DIRECTORY));
        // Only a missing name leads to mkdirat. EEXIST is accepted because another process may
        // have made the folder in between; the second open then decides whether it really is a
        // folder.
        if (!folder.Valid() && errno == ENOENT) {
            if (mkdirat(parent, name, kFolderMode) == 0) {
                // Recorded before it is counted, so that a folder whose count is refused can still
                // be removed.
                extraction_->Made(destination_ + "/" + JoinMemberParts(parts, i + 1), true);
                // Only the last part of a named folder member is exempt: for a member a/b/c, newly
                // made a and b count as implicit and c does not.
                if (!(named && i + 1 == count) && !extraction_->CountImplicitFolder(JoinMemberParts(parts, i + 1)))
                    return -1;
            } else if (errno != EEXIST) {
                return -1;
            }
            folder.Reset(OpenAt(parent, name, O_RDONLY | O_DIRECTORY));
        }
        if (!folder.Valid()) return -1;
        names_.push_back(parts[i]);
        folders_.push_back(std::move(folder));
    }
    return count == 0 ? root_.Get() : folders_.back().Get();
}

void MemberFolders::MadeFile(const std::vector<std::string>& parts) {
    extraction_->Made(destination_ + "/" + JoinMemberParts(parts, parts.size()), false);
}

void MemberFolders::Skip(const std::vector<std::string>& parts) {
    skipped_.insert(JoinMemberParts(parts, parts.size()));
}

bool MemberFolders::IsBelowSkipped(const std::vector<std::string>& parts) const {
    if (skipped_.empty()) return false;
    std::string prefix;
    // Stops before the last part, so a skipped name is not below itself: with a/b skipped, a/b/c
    // is refused but another a/b is not.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i) prefix += '/';
        prefix += parts[i];
        if (skipped_.count(prefix)) return true;
    }
    return false;
}

MemberFile::~MemberFile() {
    Finish(false);
}

bool MemberFile::Create(MemberFolders& folders, const std::vector<std::string>& parts) {
    Finish(false);
    if (parts.empty()) return false;
    // The descriptor is borrowed and may be closed by the next Folder call, yet Finish and
    // SetModificationTime still use it.
    folder_ = folders.Folder(parts, parts.size() - 1);
    if (folder_ < 0) return false;
    name_ = parts.back();
    file_.Reset(OpenAt(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kFileMode));
    kept_ = false;
    // Recorded only after a successful open, so a later cleanup does not remove something this
    // extraction could not open. A file that existed and was emptied is recorded as well, and so
    // is removed too.
    if (file_.Valid()) folders.MadeFile(parts);
    return file_.Valid();
}

bool MemberFile::Write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // A write may take only part of the data, so the loop advances by what was taken. Zero
        // counts as failure, since retrying it could loop forever.
        const ssize_t written = write(file_.Get(), bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool MemberFile::Finish(bool keep) {
    // With no file open the earlier answer is repeated, so the destructor does not remove a file
    // already kept.
    if (!file_.Valid()) return kept_;
    // The close result matters because a delayed write error can first show up there; the file is
    // then removed even if keep was set.
    const bool closed = file_.Reset() == 0;
    kept_ = keep && closed;
    if (!kept_) unlinkat(folder_, name_.c_str(), 0);
    return kept_;
}

void MemberFile::SetModificationTime(int64_t secondsSince1970) {
    if (!kept_) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(secondsSince1970);
    times[1].tv_nsec = 0;
    // The result is ignored: a time that cannot be set leaves the member in place with the time it
    // was written.
    utimensat(folder_, name_.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool MakeFolderChain(const std::string& path) {
    if (path.empty() || path.size() >= kMemberNameLimit) return false;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // The error from create_directories is not consulted; what counts is whether a folder is there
    // afterwards, so an existing one succeeds.
    return IsExistingFolder(path);
}

bool IsExistingFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}
