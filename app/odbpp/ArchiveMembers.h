#pragma once
// What the extraction of an archive shares among its kinds (tar, the tar of
// a gzip file, zip, archives found inside archives): the bounds and counts
// of one extraction, the check and reading of member names, and the writing
// of members below a destination folder.
//
// Members are made only as regular files and folders.  They are made from
// open folders (openat, O_NOFOLLOW) below the destination, never by paths
// that the system would resolve again, so nothing is written through a link
// and no name leads outside the destination.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/odbpp/OdbPrepare.h"

enum class ArchiveKind { None, Zip, Tar, Gzip };

// "zip", "tar", "gzip"; "-" for none.
const char* ArchiveKindName(ArchiveKind kind);

// The bounds and the counts of one extraction.  Everything it unpacks (the
// outer archive, the tar inside a gzip file, the archives found inside, at
// any depth) counts against the same limits of odb_prepare::Limits:
// MaxEntries members, MaxWorkingCopySize bytes written (the members' data;
// the tars of gzip files are inflated as they are read, bounded by the same
// limit together, and not written), MaxDepth folders below the destination.
// The size limit is lowered once to what the outer input can give at the
// largest ratio deflate reaches (kDeflateMaxRatio times its size), so that
// archives inside archives never multiply it.  Reaching a limit, or an
// unsafe member, refuses the archive: the whole extraction ends with failure.
struct ArchiveExtraction {
    explicit ArchiveExtraction(const odb_prepare::Limits& bounds = odb_prepare::DefaultLimits());

    // One more member, or one more folder made for members below it that
    // no member named; false, refused, when they are more than MaxEntries
    // together.
    bool CountEntry(const std::string& subject);
    bool CountImplicitFolder(const std::string& subject);
    // `count` more bytes to write of a member's file; false, refused, beyond
    // MaxWorkingCopySize.
    bool CountBytes(uint64_t count, const std::string& subject);
    // A member `folders` folders below its archive's destination; false,
    // refused, when that is more than MaxDepth below the top destination.
    bool CheckDepth(size_t folders, const std::string& subject);
    // The parts of a member's name fit file names (kMemberNamePartLimit
    // bytes); false, failed, naming the member, when one does not.
    bool CheckNameParts(const std::vector<std::string>& parts, const std::string& subject);
    // Refuses the archive as larger than the size limit, which the failure
    // names: "archive size limit exceeded (N bytes, WHY)"; false.
    bool RefuseSize(const std::string& subject);
    // Lowers the size limit, once per extraction, to what the outer input
    // of `inputBytes` can give.
    void BoundByInputSize(uint64_t inputBytes);
    // Lowers the size limit, once per extraction, to what the file systems
    // of the folders have free less kFreeSpaceMargin.
    void BoundByFreeSpace(const std::vector<std::string>& folders);
    void BoundByFreeSpace(const std::string& folder) { BoundByFreeSpace(std::vector<std::string>{folder}); }
    // A file or folder this extraction made, removed again by
    // RemoveWhatWasMade.
    void Made(const std::string& path, bool folder);
    // After a refusal for size: removes every file and (emptied) folder the
    // extraction made, the last first.
    void RemoveWhatWasMade();
    // Records the first failure as "SUBJECT: reason"; false.
    bool Fail(const std::string& subject, const char* reason);
    // A failure that ends the whole extraction; false.
    bool Refuse(const std::string& subject, const char* reason);

    odb_prepare::Limits limits;
    std::string destination;               // the top destination, as given
    uint32_t baseDepth = 0;                // folders from it to the current archive's destination
    ArchiveKind kind = ArchiveKind::None;  // how the outer archive was read
    uint32_t members = 0;                  // members met, every archive together
    uint32_t implicitFolders = 0;          // folders made that no member named
    uint64_t bytes = 0;                    // bytes of the members' files written, counted against the limit
    uint64_t inflated = 0;                 // bytes inflated from gzip data, counted against the limit
    uint64_t inputBytes = 0;               // the outer input's size, once BoundByInputSize has run
    bool refused = false;
    bool sizeRefused = false;                        // refused by the size limit
    bool boundByInput = false;                       // the size limit is what the input can give
    bool boundByDisk = false;                        // the size limit is the free space, not the bound
    bool inputSizeTaken = false;                     // BoundByInputSize has run
    bool freeSpaceTaken = false;                     // BoundByFreeSpace has run
    std::vector<std::pair<std::string, bool>> made;  // paths made, and whether a folder
    std::string failure;                             // the first failure; empty while none
};

// Kept free on the disk beside what an extraction may write.
constexpr uint64_t kFreeSpaceMargin = 256ull << 20;

// The size limit for a bound and the bytes free: the smaller of the bound
// and the free bytes less kFreeSpaceMargin (none left: 0).
uint64_t SizeLimitForFreeSpace(uint64_t bound, uint64_t freeBytes, bool& byDisk);

// The longest part of a member's name that a file name can hold, in bytes
// of UTF-8.
constexpr size_t kMemberNamePartLimit = 255;
// Why a member whose stored name neither reading takes is refused.
constexpr const char* kMemberNameNotText = "member name is neither UTF-8 nor Windows-1252 text";

// A member's stored name for messages: the bytes outside printable ASCII
// written as \xNN.
std::string PrintableMemberName(const char* name);

// False for a name that is empty, begins with '/' or '\', holds ':', is
// 4,096 bytes or longer, or has a part ".." between '/' or '\'.
bool IsSafeArchiveMemberName(const char* name);

// A member's name as UTF-8: a name flagged as UTF-8 must be valid UTF-8;
// another is taken as it is when it is valid UTF-8, else as Windows-1252
// (the ANSI code page).  False when it is neither.
bool ArchiveNameToUtf8(const char* name, bool flaggedUtf8, std::string& utf8);

// The parts of a member's name between '/' and '\', without empty parts and
// ".".
std::vector<std::string> MemberPathParts(const std::string& name);

// The parts joined with '/', for messages and the skipped-member list.
std::string JoinMemberParts(const std::vector<std::string>& parts, size_t count);

// The folders of one destination, opened from it part by part; the folders
// along the last path used stay open for the next member.
class MemberFolders {
public:
    // The destination must exist and be a folder.  The folders made are
    // counted by the extraction.
    bool Open(const std::string& destination, ArchiveExtraction& extraction);
    // The folder of the first `count` parts, made where missing; -1 when a
    // part is not a folder (a file or a link), cannot be made, or is one
    // folder too many.  `named`: the last of them is a folder member, which
    // is counted as a member already.  Valid until the next call.
    int Folder(const std::vector<std::string>& parts, size_t count, bool named = false);

    // A member that is not made (a link or another kind): a later member
    // below its name is refused rather than made in a folder of that name.
    void Skip(const std::vector<std::string>& parts);
    bool IsBelowSkipped(const std::vector<std::string>& parts) const;
    // A member's file was made (or emptied) under these parts.
    void MadeFile(const std::vector<std::string>& parts);

private:
    ArchiveExtraction* extraction_ = nullptr;
    std::string destination_;
    odb_prepare::Handle root_;
    std::vector<std::string> names_;
    std::vector<odb_prepare::Handle> folders_;
    std::set<std::string> skipped_;
};

// One member's file while it is written: made (or emptied when it exists)
// below the destination, and removed again unless it is kept.
class MemberFile {
public:
    MemberFile() = default;
    ~MemberFile();
    MemberFile(const MemberFile&) = delete;
    MemberFile& operator=(const MemberFile&) = delete;

    // Makes the member's folders and its file; false when a folder cannot
    // be made, a part is a file or a link, or the file cannot be opened.
    bool Create(MemberFolders& folders, const std::vector<std::string>& parts);
    bool Write(const void* data, size_t size);
    // Closes the file; it stays when `keep` is set and the close succeeded,
    // else it is removed.  The answer: it stays.
    bool Finish(bool keep);
    // The kept file's modification time (the access time is left alone).
    void SetModificationTime(int64_t secondsSince1970);

private:
    int folder_ = -1;  // the folder's descriptor, held by MemberFolders
    std::string name_;
    odb_prepare::Handle file_;
    bool kept_ = false;
};

// The folder and every missing one above it; false when one of them is not
// a folder or cannot be made.
bool MakeFolderChain(const std::string& path);

// The path is a folder (followed when it is a link).
bool IsExistingFolder(const std::string& path);
