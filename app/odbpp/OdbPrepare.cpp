/*
 * Turns a job folder into one that can be read: the tree is listed and checked first, and the
 * working copy is built from that listing alone. Prepare drives the steps: OpenJobFolder sets
 * SourcePath and the source descriptor, ScanTree fills Entries and the counters, and Prepare then
 * either stops with ImportRoot at the source or runs CreateWorkingDirectory, CopyEntry for each
 * entry and DecodeCompressedEntry for the compressed job files. The steps share the PreparedJob,
 * whose two FolderCursor walks keep folders open between entries, so the order of Entries matters.
 * A working folder outlives both success and failure until Cleanup, which the destructor also
 * runs.
 */
#include "app/odbpp/OdbPrepare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/FileNameMatch.h"
#include "app/core/Utf8Text.h"
#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/UnixCompress.h"
#include "platform/AnsiCodePage.h"
#include "platform/ShellFolders.h"
#include "platform/SystemTicks.h"

namespace odb_prepare {

namespace {

constexpr const char* kAllocationFailedText = "ODB++ preparation allocation failed";
constexpr const char* kGeneralSubject = "ODB++";
constexpr const char* kRemovalFailedText = "Could not remove owned ODB++ working directory: ";
constexpr const char* kCleanupFailedText = "ODB++ working-directory cleanup failed";
// Access for the owner alone; the process umask can take bits away from these modes but not add
// any.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// Incremented before use, so the first name ends in 1. It is atomic because preparations on
// several threads share it.
std::atomic<uint32_t> workingFolderCounter{0};

// Why an entry is not followed.
constexpr char kLinkRejected[] = "symbolic link rejected";
constexpr char kMountPointRejected[] = "mount point rejected";

// Empty parts are dropped: "a//b/" gives "a" and "b", and "" gives no parts, which
// FolderCursor::Open takes as the root itself.
std::vector<std::string> SplitRelative(const std::string& relative) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (end > start) parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Describes a link itself, not its target. On false errno is left for the caller, and several
// callers tell ENOENT from other failures by it.
bool StatAt(int folder, const char* name, int flags, struct statx& info) {
    return statx(folder, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME,
                 &info) == 0;
}

// An empty name with AT_EMPTY_PATH queries the descriptor, so the answer is about the file that
// was opened, whatever its name leads to by now.
bool StatOpen(int descriptor, struct statx& info) {
    return StatAt(descriptor, "", AT_EMPTY_PATH, info);
}

bool IsMountRoot(const struct statx& info) {
    // The mask says whether the attribute is reported at all; where it is not, the entry counts as
    // no mount point.
    return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

bool IsReparsePoint(const struct statx& info) {
    return S_ISLNK(info.stx_mode) || IsMountRoot(info);
}

// Why the entry is not followed (a link or a mount point); null for any
// other entry.
const char* NotFollowedReason(const struct statx& info) {
    if (S_ISLNK(info.stx_mode)) return kLinkRejected;
    return IsMountRoot(info) ? kMountPointRejected : nullptr;
}

// The same for a folder FolderCursor did not open: errno ELOOP for a link,
// EXDEV for a mount point; null for any other failure.
const char* NotFollowedReasonOfErrno(int error) {
    if (error == ELOOP) return kLinkRejected;
    return error == EXDEV ? kMountPointRejected : nullptr;
}

EntryListing ListingOf(const struct statx& info) {
    EntryListing listing;
    listing.folder = S_ISDIR(info.stx_mode);
    // A folder's own size says nothing about its contents, so 0 is recorded for it.
    listing.size = listing.folder ? 0 : info.stx_size;
    listing.lastWriteSeconds = info.stx_mtime.tv_sec;
    listing.lastWriteNanoseconds = info.stx_mtime.tv_nsec;
    return listing;
}

// The file is still the regular file of the listing: same size and time.
bool MatchesListing(const struct statx& info, const EntryListing& listing) {
    // The nanoseconds matter: a file rewritten to the same length within the same second differs
    // only there.
    return S_ISREG(info.stx_mode) && info.stx_size == listing.size &&
           info.stx_mtime.tv_sec == listing.lastWriteSeconds && info.stx_mtime.tv_nsec == listing.lastWriteNanoseconds;
}

// Retries only an interrupted read. The result may be short, or 0 at the end of the file; callers
// that ask for an exact count treat anything less as a failure.
ssize_t ReadSome(int descriptor, void* buffer, size_t count) {
    ssize_t got;
    do {
        got = read(descriptor, buffer, count);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

int OpenAt(int folder, const char* name, int flags, mode_t mode) {
    int descriptor;
    do {
        // O_NOFOLLOW covers only the last part of a path, which is why callers working below an
        // open folder pass a single name and open each level in turn.
        descriptor = openat(folder, name, flags | O_CLOEXEC | O_NOFOLLOW, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

bool ListFolder(int folder, std::vector<std::string>& names, bool& started) {
    names.clear();
    started = false;
    // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate and
    // the caller's descriptor stays open.
    int duplicate = dup(folder);
    if (duplicate < 0) return false;
    FindHandle listing(fdopendir(duplicate));
    if (!listing.Get()) {
        // A failed fdopendir has not taken the descriptor over, so it is closed here.
        close(duplicate);
        return false;
    }
    started = true;
    // The duplicate shares its read position with the original; without this, a folder listed
    // before through the same descriptor would appear empty.
    rewinddir(listing.Get());
    std::vector<std::pair<std::u16string, std::string>> keyed;
    for (;;) {
        // readdir returns null both at the end and on an error. Only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = readdir(listing.Get());
        if (!entry) {
            // names is still empty here, so a listing that breaks off hands out no partial result.
            if (errno != 0) return false;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        keyed.emplace_back(FileNameOrderKey(entry->d_name), entry->d_name);
    }
    // Pairs compare by key and then by the name's bytes, so names with equal keys still come in a
    // fixed order.
    std::sort(keyed.begin(), keyed.end());
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
    return true;
}

namespace {

// Writes in pieces of at most kPieceSize; a size of 0 writes nothing and succeeds.
void WriteAll(int descriptor, const unsigned char* data, size_t size, const std::string& subject) {
    while (size > 0) {
        const size_t piece = std::min(size, kPieceSize);
        ssize_t written;
        do {
            written = write(descriptor, data, piece);
        } while (written < 0 && errno == EINTR);
        // A short write, as on a full disk, is a failure and is not continued.
        if (written != static_cast<ssize_t>(piece)) Fail(subject, "working-copy write failed");
        data += piece;
        size -= piece;
    }
}

// The file equals the bytes.  `path` names it in failures.
bool FileEquals(int folder, const std::string& name, const std::string& path, const unsigned char* data,
                uint64_t size) {
    // With O_NONBLOCK, opening a pipe for reading does not wait for a writer; the type check below
    // then refuses it.
    Handle file(OpenAt(folder, name.c_str(), O_RDONLY | O_NONBLOCK));
    if (!file.Valid()) {
        if (errno == ELOOP) Fail(path, "invalid plain counterpart");
        Fail(path, "cannot read plain counterpart (possibly busy)");
    }
    struct statx info;
    if (!StatOpen(file.Get(), info)) Fail(path, "cannot query plain counterpart");
    if (!S_ISREG(info.stx_mode) || IsMountRoot(info)) Fail(path, "invalid plain counterpart");
    // A different size is an answer, not a failure: the caller decides what a mismatch means. It
    // also saves reading the content.
    if (info.stx_size != size) return false;
    unsigned char piece[kPieceSize];
    for (uint64_t offset = 0; offset < size;) {
        const size_t asked = static_cast<size_t>(std::min<uint64_t>(kPieceSize, size - offset));
        if (ReadSome(file.Get(), piece, asked) != static_cast<ssize_t>(asked))
            Fail(path, "plain counterpart read failed");
        if (std::memcmp(piece, data + offset, asked) != 0) return false;
        offset += asked;
    }
    return true;
}

// The entry of the folder that is the plain counterpart `name`: the name
// itself, else the first entry equal to it ignoring ASCII case; empty when
// there is none.
std::string FindCounterpart(int folder, const std::string& name, const std::string& subject) {
    struct statx info;
    // Anything under the exact name counts, even a link or a folder; FileEquals refuses those
    // later.
    if (StatAt(folder, name.c_str(), 0, info)) return name;
    // Only a missing name leads on to the search. Any other error would leave it unknown whether
    // the name is taken.
    if (errno != ENOENT) Fail(subject, "cannot inspect plain destination");
    std::vector<std::string> names;
    bool started;
    if (!ListFolder(folder, names, started)) Fail(subject, "cannot inspect plain destination");
    // For "features" this can return "Features": the spelling found in the folder, which the
    // caller needs to open it.
    for (const std::string& candidate : names)
        if (SameTextAscii(candidate.c_str(), name.c_str())) return candidate;
    return {};
}

// Moves `from` to `to` in one folder; never replaces an existing `to`.
bool PublishWithoutReplacing(int folder, const std::string& from, const std::string& to) {
    if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL is the answer of a file system that does not know the flag. Other errors, among them
    // EEXIST for a taken name, end the attempt.
    if (errno != EINVAL) return false;
    // A file system without the exchange flags: a new link fails on an
    // existing name just as well.
    if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
    // Both names exist until this unlink. If it fails, the result is false although `to` is
    // already there.
    return unlinkat(folder, from.c_str(), 0) == 0;
}

// Goes on after a failure and removes what it can; the result only records whether something
// stayed.
bool RemoveTreeAt(int folder, uint32_t depth) {
    std::vector<std::string> names;
    bool started;
    bool removed = ListFolder(folder, names, started);
    for (const std::string& name : names) {
        struct statx info;
        if (!StatAt(folder, name.c_str(), 0, info)) {
            // An entry that vanished since the listing is as good as removed.
            removed = removed && errno == ENOENT;
            continue;
        }
        if (IsReparsePoint(info)) {
            removed = false;
        } else if (S_ISDIR(info.stx_mode)) {
            Handle child(OpenAt(folder, name.c_str(), O_RDONLY | O_DIRECTORY));
            // The working folder is depth 0 and the job's copy depth 1, so a job nested 64 deep
            // reaches 65, which is just allowed. The depth is tested first, so nothing deeper is
            // opened.
            const bool emptied = depth + 1 <= kMaxRemovalDepth && child.Valid() && RemoveTreeAt(child.Get(), depth + 1);
            // `removed` stands last so that an earlier failure does not short-circuit the removal
            // of this folder; the same holds for the files below.
            removed = emptied && unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && removed;
        } else {
            removed = unlinkat(folder, name.c_str(), 0) == 0 && removed;
        }
    }
    return removed;
}

}  // namespace

// Folders opened along one path below a root folder, kept from one entry to
// the next, so that a walk in scan order opens each folder once.  A folder
// on the way that is a link (errno ELOOP) or a mount point (EXDEV) is not
// opened.
class FolderCursor {
public:
    void SetRoot(int root) {
        // The root is borrowed, not owned: it must stay open for as long as this cursor is used.
        root_ = root;
        names_.clear();
        folders_.clear();
    }

    // The folder of the first `count` parts; -1 with errno on failure.
    int Open(const std::vector<std::string>& parts, size_t count) {
        // Finds how much of the open path can stay. Going from "steps/a/layers" to "steps/a/eda"
        // keeps two folders and opens one.
        size_t kept = 0;
        while (kept < names_.size() && kept < count && names_[kept] == parts[kept]) ++kept;
        names_.resize(kept);
        // Shrinking closes the folders of the branch being left, so a descriptor returned by an
        // earlier Open stays valid only while its folder is on the current path.
        folders_.resize(kept);
        for (size_t i = kept; i < count; ++i) {
            const int parent = i == 0 ? root_ : folders_.back().Get();
            Handle folder(OpenAt(parent, parts[i].c_str(), O_RDONLY | O_DIRECTORY));
            struct statx info;
            if (!folder.Valid()) {
                // A link opened as a folder without following fails with
                // ELOOP or ENOTDIR.
                const int failure = errno;
                // Looks at the name again just to classify the failure; errno was saved first
                // because this call can overwrite it.
                const bool link = StatAt(parent, parts[i].c_str(), 0, info) && S_ISLNK(info.stx_mode);
                errno = link ? ELOOP : failure;
                return -1;
            }
            if (!StatOpen(folder.Get(), info)) return -1;
            if (IsMountRoot(info)) {
                errno = EXDEV;
                return -1;
            }
            // Both vectors grow together and only after all checks. A failure further down
            // therefore leaves a valid shorter path for the next Open.
            names_.push_back(parts[i]);
            folders_.push_back(std::move(folder));
        }
        // No parts means the root itself, as for entries directly in the job folder.
        return count == 0 ? root_ : folders_.back().Get();
    }

    void Close() { SetRoot(-1); }

private:
    int root_ = -1;
    std::vector<std::string> names_;
    std::vector<Handle> folders_;
};

// Everything held open during one preparation. The two walks borrow `source` and `copy` as their
// roots and own the folders opened below them.
struct OpenFolders {
    Handle source;   // the job folder
    Handle working;  // the working folder
    Handle copy;     // the job's copy in it
    FolderCursor sourceWalk;
    FolderCursor copyWalk;

    // The walks are emptied before their roots are closed, so neither keeps a closed descriptor. A
    // second call does nothing, which matters because Prepare closes everything and Cleanup does
    // so again.
    void CloseAll() {
        sourceWalk.Close();
        copyWalk.Close();
        source.Reset();
        working.Reset();
        copy.Reset();
    }
};

// Closes the descriptor held so far and leaves `other` empty, so that each descriptor has one
// owner to close it.
Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

// Gives up ownership without closing; the caller must close the result or hand it on.
int Handle::Release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

// The old descriptor is forgotten even when close fails, so it is not closed a second time. The
// result matters after writing, because close can be the first call to report a write error.
int Handle::Reset(int descriptor) {
    int result = 0;
    if (descriptor_ >= 0) result = close(descriptor_);
    descriptor_ = descriptor;
    return result;
}

FindHandle::~FindHandle() {
    if (listing_) closedir(listing_);
}

Buffer::~Buffer() {
    std::free(Data);
}

void Buffer::Allocate(uint32_t size) {
    std::free(Data);
    // Set before the allocation so that a failure leaves an empty buffer: null Data with Size 0.
    Size = 0;
    // malloc(0) may return null, which would look like a lack of memory, so an empty file still
    // gets one byte.
    Data = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!Data) throw std::bad_alloc();
    Size = size;
    AdviseHugePages(Data, size);
}

Limits DefaultLimits() {
    // The values follow the order of the members of Limits; a member added there in the middle
    // shifts them.
    return Limits{67108864u, 268435456u, 1073741824ull, 8589934592ull, 200000u, 10000u, 64u};
}

// Constructor and destructor are defined here because OpenFolders is complete only in this file,
// and the unique_ptr needs that to delete it.
PreparedJob::PreparedJob(const odb_prepare::Limits& limits) : Limits(limits), Folders(new OpenFolders) {}

PreparedJob::~PreparedJob() {
    std::string ignored;
    Cleanup(*this, ignored);
}

void Fail(const std::string& subject, const char* reason) {
    throw std::runtime_error(subject + ": " + reason);
}

// An empty relative part returns the base unchanged, and no second '/' is added after a base such
// as "/". Some callers drop the result and call this only for the length check.
std::string JoinPath(const std::string& base, const std::string& relative) {
    std::string joined = base;
    if (!relative.empty()) {
        if (!joined.empty() && joined.back() != '/') joined += '/';
        joined += relative;
    }
    if (joined.size() > kMaxPathBytes) Fail(relative, "path exceeds current importer MAX_PATH support");
    return joined;
}

// On failure a working folder may already exist; it stays recorded in the job until Cleanup.
bool TryPrepare(PreparedJob& job, const char* inputPath, std::string& error) {
    try {
        Prepare(job, inputPath);
        // bad_alloc is caught ahead of std::exception, its base class, to get its own text.
        // `error` is left untouched on success.
        return true;
    } catch (const std::bad_alloc&) {
        error = kAllocationFailedText;
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    return false;
}

void OpenJobFolder(PreparedJob& job, const char* inputPath) {
    if (!inputPath || !*inputPath) Fail(kGeneralSubject, "empty input path");
    // A Linux file name need not be UTF-8: a folder that exists by the bytes
    // given is opened by them (its copy is named in UTF-8).
    struct statx given;
    if (!IsValidUtf8(inputPath) && !StatAt(AT_FDCWD, inputPath, 0, given)) Fail(inputPath, "invalid UTF-8 path");
    std::string native(inputPath);
    if (native.find('\\') != std::string::npos && !StatAt(AT_FDCWD, native.c_str(), 0, given))
        std::replace(native.begin(), native.end(), '\\', '/');
    std::error_code failure;
    // A relative path is resolved against the current directory, and ".." is removed as text,
    // without looking at the disk: "jobs/../a" becomes "a" below that directory.
    std::string absolute = std::filesystem::absolute(native, failure).lexically_normal().string();
    if (failure || absolute.empty() || absolute.size() >= kFullPathBufferSize)
        Fail(inputPath, "input path exceeds current importer support");
    // With a PATH_MAX of 4096, the check above refuses 4096 bytes and more, and this one also
    // refuses 4095.
    if (absolute.size() > kMaxPathBytes) Fail(inputPath, "input path exceeds current importer byte capacity");
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    // The closing '/' had to go: CreateWorkingDirectory takes the text after the last '/' as the
    // job's name, and a link written with a closing '/' would be followed. The root stays "/" and
    // yields an empty name.
    job.SourcePath = absolute;

    struct statx listed;
    // Queried before opening because opening a link as a folder can fail with ENOTDIR, which would
    // hide the reason.
    if (!StatAt(AT_FDCWD, job.SourcePath.c_str(), 0, listed)) Fail(job.SourcePath, "input directory missing");
    if (S_ISLNK(listed.stx_mode)) Fail(job.SourcePath, kLinkRejected);
    if (!S_ISDIR(listed.stx_mode)) Fail(job.SourcePath, "input directory missing");
    Handle folder(OpenAt(AT_FDCWD, job.SourcePath.c_str(), O_RDONLY | O_DIRECTORY));
    if (!folder.Valid()) {
        // Reached when a link took the folder's place after the query above.
        if (errno == ELOOP) Fail(job.SourcePath, kLinkRejected);
        Fail(job.SourcePath, "input directory missing");
    }
    job.Folders->source = std::move(folder);
    job.Folders->sourceWalk.SetRoot(job.Folders->source.Get());
}

// Works depth first: each entry is appended to Entries before its folder is entered, so CopyEntry
// finds the parent of every entry already made.
void ScanTree(PreparedJob& job, const std::string& relativeFolder, uint32_t depth) {
    // The job folder is depth 0, so with a limit of 64 a folder 65 levels down fails.
    if (depth > job.Limits.MaxDepth) Fail(relativeFolder, "directory depth limit exceeded");
    const std::vector<std::string> parts = SplitRelative(relativeFolder);
    const int folder = job.Folders->sourceWalk.Open(parts, parts.size());
    if (folder < 0) {
        // The folder vanished after its parent was listed. Its entry stays in Entries and counts
        // as an empty folder.
        if (errno == ENOENT) return;
        if (const char* reason = NotFollowedReasonOfErrno(errno)) Fail(relativeFolder, reason);
        Fail(relativeFolder, "cannot enumerate input directory");
    }
    std::vector<std::string> names;
    bool started;
    if (!ListFolder(folder, names, started))
        Fail(relativeFolder, started ? "directory enumeration failed" : "cannot enumerate input directory");
    for (const std::string& name : names) {
        if (!IsValidUtf8(name.c_str())) Fail(kGeneralSubject, "invalid Unicode path");
        const std::string relative = relativeFolder.empty() ? name : relativeFolder + "/" + name;
        // The converter's paths take '\' for a separator, as stored paths do.
        if (name.find('\\') != std::string::npos) Fail(relative, "backslash in name rejected");
        // Called for the length check alone, so that a path too long to open fails during the
        // scan, before anything is copied.
        JoinPath(job.SourcePath, relative);
        struct statx info;
        if (!StatAt(folder, name.c_str(), 0, info)) {
            if (errno == ENOENT) continue;
            Fail(relativeFolder, "directory enumeration failed");
        }
        if (const char* reason = NotFollowedReason(info)) Fail(relative, reason);
        // Pipes, sockets and devices end here; reading one could block or never end.
        if (!S_ISDIR(info.stx_mode) && !S_ISREG(info.stx_mode)) Fail(relative, "special file rejected");
        // Tested before the entry is added, so Entries never grows past the limit.
        if (job.Entries.size() >= job.Limits.MaxEntries) Fail(relative, "job entry limit exceeded");
        job.Entries.push_back(Entry{relative, ListingOf(info)});
        if (S_ISDIR(info.stx_mode)) {
            // The recursion opens only paths that begin with this folder's parts, so the cursor
            // keeps `folder` open and the loop can go on using it.
            ScanTree(job, relative, depth + 1);
            continue;
        }
        // Written as a subtraction so that a huge size cannot overflow a sum. ScannedBytes never
        // exceeds the limit, so the difference cannot wrap: with a limit of 100 and 90 scanned, 10
        // passes and 11 fails.
        if (info.stx_size > job.Limits.MaxWorkingCopySize - job.ScannedBytes)
            Fail(relative, "working-copy size limit exceeded");
        job.ScannedBytes += info.stx_size;
        if (!IsCompressedJobFile(job.Entries.back())) continue;
        // Counts first and compares after: with a limit of 10,000 the 10,001st file fails.
        if (++job.CompressedCount > job.Limits.MaxCompressedFiles)
            Fail(relative, "compressed file count limit exceeded");
        // This limit is a 32-bit value, which lets DecodeCompressedEntry narrow the size without
        // loss.
        if (info.stx_size > job.Limits.MaxCompressedFileSize) Fail(relative, "compressed file size limit exceeded");
    }
}

bool IsCompressedJobFile(const Entry& entry) {
    // The leading '/' lets a top folder match like any other: "steps/a/Features.Z" becomes
    // "/steps/a/features.z", contains "/steps/" and, without its ending, has the name "features",
    // so it counts. A "features.Z" directly in the job folder matches no folder and does not.
    std::string path = "/" + entry.RelativePath;
    for (char& c : path) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    if (path.size() < 3 || path.compare(path.size() - 2, 2, ".z") != 0) return false;
    path.resize(path.size() - 2);
    const std::string name = path.substr(path.rfind('/') + 1);
    auto contains = [&](const char* part) { return path.find(part) != std::string::npos; };
    auto nameIsOneOf = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* listed) { return name == listed; });
    };
    // Below a fonts folder the ending alone decides. Even "fonts/.Z" counts, and is refused in
    // DecodeCompressedEntry for its empty plain name.
    if (contains("/fonts/")) return true;
    if (contains("/symbols/") && name == "features") return true;
    if (contains("/matrix/") && name == "matrix") return true;
    // rfind from position 0 tests the beginning of the name, so whatever follows "sysattr" is
    // accepted.
    if (contains("/misc/") && (nameIsOneOf({"info", "attrlist", "userattr"}) || name.rfind("sysattr", 0) == 0))
        return true;
    if (!contains("/steps/")) return false;
    if (nameIsOneOf({"features", "components", "components3", "tools", "profile", "stephdr", "step.rsp", "attrlist",
                     "netlist"}))
        return true;
    return contains("/eda/") && name == "data";
}

void CreateWorkingDirectory(PreparedJob& job) {
    const std::string temporary = mivra::platform::TempFolderPath();
    if (temporary.empty() || temporary.size() >= kFullPathBufferSize)
        Fail(job.SourcePath, "cannot resolve temporary directory");
    for (int attempt = 0; attempt < kWorkingFolderAttempts; ++attempt) {
        // Each attempt takes a new number, so a retry within the same clock tick still tries
        // another name.
        const uint32_t counter = ++workingFolderCounter;
        char name[64];
        std::snprintf(name, sizeof name, "MvODB-%lu-%lu-%ld", static_cast<unsigned long>(getpid()),
                      static_cast<unsigned long>(mivra::platform::SystemTickCount()), static_cast<long>(counter));
        const std::string candidate = JoinPath(temporary, name);
        // mkdir fails on a name that exists in any form, so success means the folder is new and
        // made by this call. Only a taken name is worth another attempt.
        if (mkdir(candidate.c_str(), kPrivateFolderMode) != 0) {
            if (errno == EEXIST) continue;
            Fail(candidate, "cannot create private working directory");
        }
        // Recorded at once, before anything below can throw; otherwise Cleanup would not know of
        // the folder and it would be left behind.
        job.WorkingDirectory = candidate;
        Handle working(OpenAt(AT_FDCWD, candidate.c_str(), O_RDONLY | O_DIRECTORY));
        if (!working.Valid()) Fail(candidate, "cannot create private working directory");
        job.Folders->working = std::move(working);
        // The folder's own name ('\' would be a separator to the converter),
        // read as Windows-1252 when it is not UTF-8 ("job" when it is
        // neither): the copy's paths are UTF-8.
        std::string jobName = job.SourcePath.substr(job.SourcePath.rfind('/') + 1);
        if (std::string text; !IsValidUtf8(jobName.c_str()))
            jobName = mivra::platform::RequestBytesToUtf8(jobName, text) ? text : "job";
        std::replace(jobName.begin(), jobName.end(), '\\', '_');
        // Happens when the job folder is "/": the copy then lies directly in the working folder.
        if (jobName.empty()) {
            job.CopyRoot = candidate;
            // A duplicate, because `working` and `copy` each close their own descriptor.
            job.Folders->copy = Handle(dup(job.Folders->working.Get()));
        } else {
            job.CopyRoot = JoinPath(candidate, jobName);
            if (mkdirat(job.Folders->working.Get(), jobName.c_str(), kPrivateFolderMode) != 0)
                Fail(job.CopyRoot, "cannot create private working directory");
            job.Folders->copy = Handle(OpenAt(job.Folders->working.Get(), jobName.c_str(), O_RDONLY | O_DIRECTORY));
        }
        if (!job.Folders->copy.Valid()) Fail(job.CopyRoot, "cannot create private working directory");
        job.Folders->copyWalk.SetRoot(job.Folders->copy.Get());
        return;
    }
    Fail(job.SourcePath, "cannot allocate unique working directory");
}

// Relies on the order of Entries: the entry's parent folder must already be in the copy. Folders
// are made from the listing alone; files are read again and compared with it.
void CopyEntry(PreparedJob& job, const Entry& entry) {
    const std::string& subject = entry.RelativePath;
    // The copy's root can be longer than the source's, so the length is checked again for this
    // path.
    JoinPath(job.CopyRoot, entry.RelativePath);
    const std::vector<std::string> parts = SplitRelative(entry.RelativePath);
    if (parts.empty()) Fail(subject, "cannot create private copy");
    const std::string& name = parts.back();
    const bool folder = entry.FindData.folder;
    // Opens all parts but the last, which is the entry's own name.
    const int target = job.Folders->copyWalk.Open(parts, parts.size() - 1);
    if (target < 0) Fail(subject, folder ? "cannot create working subdirectory" : "cannot create private copy");
    if (folder) {
        if (mkdirat(target, name.c_str(), kPrivateFolderMode) != 0) Fail(subject, "cannot create working subdirectory");
        return;
    }

    const int sourceFolder = job.Folders->sourceWalk.Open(parts, parts.size() - 1);
    if (sourceFolder < 0) {
        if (const char* reason = NotFollowedReasonOfErrno(errno)) Fail(subject, reason);
        Fail(subject, "cannot read source file (possibly busy)");
    }
    // The name may have become a pipe since the scan; O_NONBLOCK keeps the open from waiting, and
    // checkSource then refuses it.
    Handle source(OpenAt(sourceFolder, name.c_str(), O_RDONLY | O_NONBLOCK));
    if (!source.Valid()) {
        if (errno == ELOOP) Fail(subject, kLinkRejected);
        Fail(subject, "cannot read source file (possibly busy)");
    }
    // Runs before and after the copying. The first call catches a change since the scan, the
    // second one made while the bytes were being read.
    auto checkSource = [&] {
        struct statx info;
        if (!StatOpen(source.Get(), info)) Fail(subject, "cannot query source file");
        if (const char* reason = NotFollowedReason(info)) Fail(subject, reason);
        if (!MatchesListing(info, entry.FindData)) Fail(subject, "source changed during preparation");
    };
    checkSource();

    // O_EXCL makes an existing name a failure, so no file in the copy is overwritten.
    Handle copy(OpenAt(target, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, kPrivateFileMode));
    if (!copy.Valid()) Fail(subject, "cannot create private copy");
    // One buffer per thread, reused for each file and kept off the stack.
    static thread_local unsigned char piece[kPieceSize];
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = ReadSome(source.Get(), piece, sizeof piece);
        if (got < 0) Fail(subject, "source read failed");
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
        // Tested before writing, so a source that keeps growing cannot push the copy beyond the
        // size counted in the scan.
        if (total > entry.FindData.size) Fail(subject, "source size changed");
        WriteAll(copy.Get(), piece, static_cast<size_t>(got), subject);
    }
    if (total != entry.FindData.size) Fail(subject, "source size changed");
    checkSource();
    // The copies are flushed together once the whole tree is copied (syncfs in Prepare).
    if (copy.Reset() != 0) Fail(subject, "working-copy flush failed");
}

// Decodes in memory and writes the plain file only when the copy has none. `decodedBytes` carries
// the running total from one call to the next.
void DecodeCompressedEntry(PreparedJob& job, const Entry& entry, uint64_t& decodedBytes) {
    const std::string& subject = entry.RelativePath;
    const std::vector<std::string> parts = SplitRelative(entry.RelativePath);
    if (parts.empty()) Fail(subject, "cannot read compressed working copy");
    const std::string& name = parts.back();
    const int folder = job.Folders->copyWalk.Open(parts, parts.size() - 1);
    if (folder < 0) Fail(subject, "cannot read compressed working copy");

    Buffer bytes;
    bytes.Allocate(static_cast<uint32_t>(entry.FindData.size));
    {
        // The inner block closes the compressed file before decoding starts.
        Handle compressed(OpenAt(folder, name.c_str(), O_RDONLY));
        if (!compressed.Valid()) Fail(subject, "cannot read compressed working copy");
        for (uint64_t offset = 0; offset < entry.FindData.size;) {
            const size_t asked = static_cast<size_t>(std::min<uint64_t>(kPieceSize, entry.FindData.size - offset));
            if (ReadSome(compressed.Get(), bytes.Data + offset, asked) != static_cast<ssize_t>(asked))
                Fail(subject, "compressed working-copy read failed");
            offset += asked;
        }
    }
    // The min keeps the subtraction from wrapping. With 1 GiB in total and 900 MiB used, 124 MiB
    // are left, so this file may decode to 124 MiB even if the limit per file is 256 MiB.
    const uint64_t totalLeft = job.Limits.MaxDecodedTotal - std::min(decodedBytes, job.Limits.MaxDecodedTotal);
    const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(job.Limits.MaxDecodedFileSize, totalLeft));
    Buffer decoded;
    const int result = DecodeUnixCompress(bytes.Data, bytes.Size, &decoded.Data, &decoded.Size, limit);
    if (result != kUnixCompressOk) Fail(subject, UnixCompressErrorText(result));
    // Counted even when a plain counterpart exists and nothing is written, since the limit is on
    // decoding.
    decodedBytes += decoded.Size;

    // Cuts off the two characters of ".Z", which IsCompressedJobFile has found at the end of the
    // name.
    const std::string plainName = name.substr(0, name.size() - 2);
    const std::string parentRelative = ParentPath(entry.RelativePath);
    // "x/.Z": the counterpart would be the folder itself.
    if (plainName.empty()) Fail(JoinPath(job.CopyRoot, parentRelative), "invalid plain counterpart");
    const std::string counterpart = FindCounterpart(folder, plainName, subject);
    // An equal counterpart is kept and the decoded bytes are dropped. This also covers "a.Z"
    // beside "A.Z": the second finds the file decoded from the first and must match it.
    if (!counterpart.empty()) {
        const std::string path = JoinPath(job.CopyRoot, JoinPath(parentRelative, counterpart));
        if (!FileEquals(folder, counterpart, path, decoded.Data, decoded.Size))
            Fail(subject, "plain/.Z content conflict; neither version selected");
        return;
    }
    const std::string partName = plainName + kPartSuffix;
    const std::string partPath = job.CopyRoot + "/" + JoinPath(parentRelative, partName);
    if (partPath.size() > kMaxPathBytes) Fail(subject, "temporary output path too long");
    // A job file that already bears this name makes the preparation fail instead of being
    // overwritten.
    Handle part(OpenAt(folder, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL, kPrivateFileMode));
    if (!part.Valid()) Fail(subject, "cannot create decoded temporary file");
    WriteAll(part.Get(), decoded.Data, decoded.Size, subject);
    // Flushed before the rename, so that the final name does not appear on disk ahead of the
    // content.
    if (fsync(part.Get()) != 0 || part.Reset() != 0) Fail(subject, "decoded file flush failed");
    // Reads the file back through a new descriptor while it still has its temporary name, so a
    // mismatch is never published.
    if (!FileEquals(folder, partName, partPath, decoded.Data, decoded.Size)) Fail(subject, "decoded readback mismatch");
    // The rename changes the folder, not the file, so the folder needs its own flush for the new
    // name to last.
    if (!PublishWithoutReplacing(folder, partName, plainName) || fsync(folder) != 0)
        Fail(subject, "decoded publication failed");
}

void Prepare(PreparedJob& job, const char* inputPath) {
    // Closes the folders on every way out, exceptions included. Paths and Entries stay in the job.
    struct CloseFolders {
        OpenFolders& folders;
        ~CloseFolders() { folders.CloseAll(); }
    } closeFolders{*job.Folders};
    OpenJobFolder(job, inputPath);
    // Adds to Entries and the counters without clearing them, so a PreparedJob takes one
    // preparation.
    ScanTree(job, "", 0);
    job.ImportRoot = job.SourcePath;
    // The job is read where it lies unless a file must be decoded, or its
    // path is one the reading cannot take (a '\\', bytes that are not UTF-8).
    if (job.CompressedCount == 0 && job.SourcePath.find('\\') == std::string::npos &&
        IsValidUtf8(job.SourcePath.c_str()))
        return;
    CreateWorkingDirectory(job);
    for (const Entry& entry : job.Entries) CopyEntry(job, entry);
    // One flush of the copy's file system: a flush per file made a job of
    // 20,000 files take forty times as long as copying it.
    if (syncfs(job.Folders->copy.Get()) != 0) Fail(job.CopyRoot, "working-copy flush failed");
    // Decoding starts only after everything is copied. Plain counterparts are then in place for
    // FindCounterpart, and no decoded file can take a name that CopyEntry still has to create.
    uint64_t decodedBytes = 0;
    for (const Entry& entry : job.Entries)
        if (!entry.FindData.folder && IsCompressedJobFile(entry)) DecodeCompressedEntry(job, entry, decodedBytes);
    // Set last: if a step above fails, ImportRoot still names the source, not a half-made copy.
    job.ImportRoot = job.CopyRoot;
}

bool RemoveTree(const std::string& path, uint32_t depth) {
    if (depth > kMaxRemovalDepth) return false;
    struct statx info;
    // A folder that is already gone counts as removed.
    if (!StatAt(AT_FDCWD, path.c_str(), 0, info)) return errno == ENOENT;
    if (IsReparsePoint(info) || !S_ISDIR(info.stx_mode)) return false;
    Handle folder(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY));
    if (!folder.Valid() || !RemoveTreeAt(folder.Get(), depth)) return false;
    folder.Reset();
    // rmdir takes only an empty folder, so something added in the meantime makes the removal fail.
    return rmdir(path.c_str()) == 0;
}

bool Cleanup(PreparedJob& job, std::string& error) {
    // No working folder was made, or an earlier call removed it.
    if (job.WorkingDirectory.empty()) return true;
    try {
        job.Folders->CloseAll();
        if (RemoveTree(job.WorkingDirectory, 0)) {
            // Cleared only after the removal succeeded, so a failed Cleanup can be tried again.
            // ImportRoot is not changed and may still name the removed copy.
            job.WorkingDirectory.clear();
            job.CopyRoot.clear();
            return true;
        }
        error = kRemovalFailedText + job.WorkingDirectory;
        DebugPrintf("%s\r\n", error.c_str());
    } catch (const std::exception&) {
        DebugPrintf("%s\r\n", kCleanupFailedText);
    }
    return false;
}

}  // namespace odb_prepare
