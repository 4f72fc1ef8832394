#pragma once
// Preparation of an ODB++ job folder before its conversion.  The folder and
// everything in it is checked against the limits of the job; links and
// mount points are refused.  A job is read in place, unless it holds files
// compressed with Unix compress (.Z) where the converter expects a job file:
// then the whole job is copied into a private working folder below the
// temporary folder, each such file is decoded there beside its compressed
// form, and the converter reads the copy.  The source is never written.
//
// Everything runs on the caller's thread.  Inside the namespace a failure is
// thrown as a std::runtime_error whose text is a subject (a relative path, a
// full path or "ODB++"), ": " and the reason; TryPrepare and Cleanup turn
// failures into false and that text.
//
// All file access below the job and the working folder walks folder by
// folder from an open folder (openat, O_NOFOLLOW), so that nothing renamed
// or linked in meanwhile can lead a read or a write elsewhere.  Files are
// created only new (O_CREAT | O_EXCL), decoded files are published without
// replacing anything (renameat2 RENAME_NOREPLACE), and every file written is
// flushed (fsync).

#include <dirent.h>
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace odb_prepare {

// An absolute job path must be shorter than this (the system's path limit).
constexpr size_t kFullPathBufferSize = PATH_MAX;
// The longest path the preparation forms below the job or the working
// folder, so that every path the converter forms can still be opened.
constexpr size_t kMaxPathBytes = PATH_MAX - 2;
// Files are copied, compared and written in pieces of this size.
constexpr size_t kPieceSize = 65536;
constexpr int kWorkingFolderAttempts = 1000;
// Removal goes at most this deep below the working folder (the job's depth
// limit plus the folder named after the job).
constexpr uint32_t kMaxRemovalDepth = 65;
// The name of a decoded file while it is written.
constexpr const char* kPartSuffix = ".odb-part";

// The bounds of one preparation.
struct Limits {
    uint32_t MaxCompressedFileSize;  // largest recognised compressed file
    uint32_t MaxDecodedFileSize;     // largest decoded output of one file
    uint64_t MaxDecodedTotal;        // all decoded outputs of the job
    uint64_t MaxWorkingCopySize;     // all files of the job
    uint32_t MaxEntries;             // files and folders, counted together
    uint32_t MaxCompressedFiles;     // recognised compressed files
    uint32_t MaxDepth;               // folder nesting below the job folder
};

// 64 MiB, 256 MiB, 1 GiB, 8 GiB, 200,000, 10,000, 64.
Limits DefaultLimits();

// What the listing said of an entry; the copy compares the source with it.
struct EntryListing {
    bool folder = false;
    uint64_t size = 0;
    int64_t lastWriteSeconds = 0;
    uint32_t lastWriteNanoseconds = 0;
};

// One file or folder of the job; its path below the job folder with its
// parts joined by '/'.
struct Entry {
    std::string RelativePath;
    EntryListing FindData;
};

// Owner of a file descriptor.
class Handle {
public:
    Handle() = default;
    explicit Handle(int descriptor) : descriptor_(descriptor) {}
    ~Handle() { Reset(); }
    Handle(Handle&& other) noexcept : descriptor_(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    int Get() const { return descriptor_; }
    bool Valid() const { return descriptor_ >= 0; }
    int Release();
    // Closes what it holds; the result of close (0 when nothing was held).
    int Reset(int descriptor = -1);

private:
    int descriptor_ = -1;
};

// Owner of a folder listing.
class FindHandle {
public:
    FindHandle() = default;
    explicit FindHandle(DIR* listing) : listing_(listing) {}
    ~FindHandle();
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    DIR* Get() const { return listing_; }

private:
    DIR* listing_ = nullptr;
};

// A block of the C heap and its size; receives the decoder's output, and
// holds a compressed file while it is decoded.
struct Buffer {
    Buffer() = default;
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // A new block of `size` bytes (at least one) for the whole of a file,
    // advised huge pages; std::bad_alloc without memory.
    void Allocate(uint32_t size);

    unsigned char* Data = nullptr;
    uint32_t Size = 0;
};

struct OpenFolders;

// One prepared job, owned by the caller for one import.  Empty after
// construction; scanned; then ready in place (ImportRoot is SourcePath) or
// ready with a copy (WorkingDirectory set, ImportRoot the job's copy in it);
// after Cleanup without a working folder again.  A job path holding '\' is
// taken as the Linux name it is (read with '\' as a separator only when it
// does not exist as given) and always copied, since the converter's path
// layer reads '\' as a separator; the copy's folder name has '_' for '\'.
class PreparedJob {
public:
    explicit PreparedJob(const Limits& limits);
    // Runs Cleanup (its result ignored).
    ~PreparedJob();
    PreparedJob(const PreparedJob&) = delete;
    PreparedJob& operator=(const PreparedJob&) = delete;

    std::string SourcePath;        // the job folder, absolute, without closing separator
    std::string WorkingDirectory;  // the private working folder; empty when none
    std::string ImportRoot;        // the folder the converter reads
    std::vector<Entry> Entries;    // in scan order: a folder before its contents
    odb_prepare::Limits Limits;
    uint64_t ScannedBytes = 0;     // sizes of the files found so far
    uint32_t CompressedCount = 0;  // recognised compressed files found

    // The job's copy in the working folder, named like the job folder so
    // that the job keeps its name; empty until the working folder exists.
    std::string CopyRoot;
    // The folders the preparation works through while it runs.
    std::unique_ptr<OpenFolders> Folders;
};

// Prepare with its failure text; false on failure.  A failed allocation
// gives "ODB++ preparation allocation failed".
bool TryPrepare(PreparedJob& job, const char* inputPath, std::string& error);

// The preparation; throws on the first failure.
void Prepare(PreparedJob& job, const char* inputPath);

// Removes the working folder, if any; may be called any number of times.
bool Cleanup(PreparedJob& job, std::string& error);

// The failure subject + ": " + reason, thrown.
[[noreturn]] void Fail(const std::string& subject, const char* reason);

// --- The steps of the preparation ---
// base + '/' + relative; fails when longer than kMaxPathBytes.
std::string JoinPath(const std::string& base, const std::string& relative);
// Checks the input and opens the job folder (SourcePath set); a path that
// exists is never rewritten.
void OpenJobFolder(PreparedJob& job, const char* inputPath);
// Lists the folder below the job folder, and everything below it.
void ScanTree(PreparedJob& job, const std::string& relativeFolder, uint32_t depth);
void CreateWorkingDirectory(PreparedJob& job);
void CopyEntry(PreparedJob& job, const Entry& entry);
// A .Z file where the converter expects a job file (names and folders
// compared ignoring ASCII case).
bool IsCompressedJobFile(const Entry& entry);
void DecodeCompressedEntry(PreparedJob& job, const Entry& entry, uint64_t& decodedBytes);
// openat on a name of an open folder, never following a link there
// (O_NOFOLLOW, O_CLOEXEC), tried again when interrupted.
int OpenAt(int folder, const char* name, int flags, mode_t mode = 0);

// The names of an open folder but "." and "..", in the order the original
// platform lists them (FileNameOrderKey, then bytes).  False when the
// folder cannot be listed (`started` false) or the listing breaks off.
bool ListFolder(int folder, std::vector<std::string>& names, bool& started);
// Removes a folder and everything in it, leaving links and mount points
// alone (which fails the removal); false when anything stays.
bool RemoveTree(const std::string& path, uint32_t depth);

}  // namespace odb_prepare
