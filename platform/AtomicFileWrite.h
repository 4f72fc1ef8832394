#pragma once
// Replacing a file's contents so that readers see either the old file or the
// new one, never a part: the bytes go to a fresh temporary file in the same
// folder, are flushed to the disk, and the temporary file is then renamed
// over the target.  A failure at any step removes the temporary file and
// leaves the target as it was.

#include <cstddef>
#include <ctime>
#include <string>

namespace mivra::platform {

enum class ReplaceResult {
    Replaced,    // the target holds exactly the given bytes
    NotCreated,  // no temporary file could be made (errno tells why)
    NotWritten,  // writing, flushing or renaming failed (errno tells why)
};

// An existing target keeps its permission bits, a new one gets
// `newFileMode` less the umask; a symbolic link is followed, so the file it
// names gets the new contents and the link stays.  With `modified`, the new
// file carries that modification time.
ReplaceResult ReplaceFileContents(const std::string& path, const void* data, size_t size,
                                  const timespec* modified = nullptr, unsigned newFileMode = 0666);

// A name for a temporary file beside `path` that no other thread or process
// of this user picks at the same time ("<path>.~<pid>-<n>.tmp").
std::string TemporarySiblingName(const std::string& path);

// Removes the temporary files that replacements of `path` left beside it
// when their process ended midway (a name of TemporarySiblingName's form
// whose process no longer runs); those of running processes stay.
void RemoveStaleTemporarySiblings(const std::string& path);

// Test hook: makes the next replacement fail after the given number of bytes
// have been written to the temporary file (negative: normal operation).
void FailReplacementAfterBytesForTesting(long long bytes);

}  // namespace mivra::platform
