#pragma once
// Replacing a file's contents so that readers see either the old file or the
// new one, never a part: the bytes go to a fresh temporary file in the same
// folder, are flushed to the disk, and the temporary file is then renamed
// over the target.  A failure at any step removes the temporary file and
// leaves the target as it was.
//
// The folder is opened once and the temporary file is made and renamed
// relative to it (openat, O_EXCL, O_NOFOLLOW, renameat), so neither the
// temporary name nor a folder swapped in meanwhile can lead the bytes
// elsewhere.

#include <cstddef>
#include <ctime>
#include <string>

namespace mivra::platform {

enum class ReplaceResult {
    Replaced,    // the target holds exactly the given bytes
    NotCreated,  // no temporary file could be made (errno tells why)
    NotWritten,  // writing, flushing or renaming failed (errno tells why)
};

// What a replacement does when the target's name is a symbolic link; every
// caller says which it means.
enum class TargetLink {
    // The file the link names (through links in a row, made when it does
    // not exist yet) gets the new contents and the link stays: for the
    // user's own files, which the user may keep as links.
    Follow,
    // The link is never followed: the name itself gets the new regular file,
    // the file the link named stays untouched.  For files whose name or
    // contents come from the network or from other users.
    Replace,
};

// An existing regular target keeps its permission bits, a new one (also the
// one that replaces a link) gets `newFileMode` less the umask.  With
// `modified`, the new file carries that modification time.
ReplaceResult ReplaceFileContents(const std::string& path, const void* data, size_t size, TargetLink link,
                                  const timespec* modified = nullptr, unsigned newFileMode = 0666);

// A replacement written piece by piece (a copy of another file): Begin
// makes the temporary file, Write appends, Commit renames it over the target
// (TargetLink::Replace); anything not committed is removed again.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False with errno when the folder cannot be opened or the temporary
    // file cannot be made.
    bool Begin(const std::string& path);
    bool Write(const void* data, size_t size);
    // Flushes, sets the mode (the target's when it is a regular file, else
    // `newFileMode` less the umask) and the modification time, renames.
    bool Commit(const timespec* modified = nullptr, unsigned newFileMode = 0666);

private:
    void Discard();
    int folder_ = -1;
    int file_ = -1;
    std::string name_;
    std::string temporary_;
};

// A name for a temporary file beside `path` that no other thread or process
// of this user picks at the same time ("<path>.~<pid>-<n>.tmp"); the part
// taken from the file's own name is shortened (at a character's start) so
// that the temporary name stays within the 255 bytes a name may have.
std::string TemporarySiblingName(const std::string& path);

// Test hook: makes the next replacement fail after the given number of bytes
// have been written to the temporary file (negative: normal operation).
void FailReplacementAfterBytesForTesting(long long bytes);

}  // namespace mivra::platform
