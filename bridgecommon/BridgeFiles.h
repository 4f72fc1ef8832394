#pragma once
// Installing packaged files by the timestamp-preserving rule: a missing
// target is installed, a target older than the packaged file's package time
// is replaced, a target of the same or a later time (a user's edit, a later
// release) is kept.  An installed or updated target carries the package time
// as its last-write time, so that the next comparison finds it current.
//
// The package time of a file is the time its folder's BFM manifest records,
// once the file's digest matches the entry; without a manifest it is the
// file's own last-write time, trusted only outside a package folder (a path
// whose lower-cased text holds "lonvexes"), since copying changes file times.
//
// Installing and updating never leave a partly written target: the bytes go
// to a temporary file beside the target, which gets the package time, is
// flushed, and is then linked (install: fails when a file of that name has
// appeared) or renamed (update) into place.  A failed update leaves the old
// file, with its old time, where it was.  Locks are flock(2) locks: the source
// is held shared, the target exclusively, while a file is installed.

#include <cstdint>
#include <string>

namespace bridge_files {

// The decisions of NeedsUpdate.
constexpr int kKeep = 0;
constexpr int kInstall = 1;
constexpr int kUpdate = 2;
constexpr int kUndecided = 3;

// The package time of a packaged file and whether it may be compared with an
// installed copy.  The out values are written even when the result is false
// (a matching entry recording time 0 gives false, time 0 and trusted).
bool ReadManifestEntry(const std::string& source, uint64_t& packageTime, bool& trusted);

// 0 keep, 1 install, 2 update, 3 undecided with a message (the message is
// cleared first and set only for 3).  Changes nothing on disk.
int NeedsUpdate(const std::string& source, const std::string& target, std::string& message);

// Installs, updates or keeps the target by the rule above; true when it is
// current afterwards, else false with a message naming the file.  The
// target's folder must exist.  A new target gets the source's permission
// bits, an updated one keeps its own.  The temporary files that killed
// installs of the target left beside it are removed first.
bool InstallFileLocked(const std::string& source, const std::string& target, std::string& message);

// 64 upper-case hexadecimal digits, empty when the file cannot be read.
std::string Sha256Hex(const std::string& path);

// True for a plain file (not a folder, not a link) with a non-zero
// last-write time, which goes to `fileTime`.
bool LastWriteTime(const std::string& path, uint64_t& fileTime);

// Copies every byte of an open file, from its start, over another open file
// from its start, cuts the destination there, flushes it and gives it the
// source's last-write time.
bool CopyContents(int fromFd, int toFd);

}  // namespace bridge_files
