#pragma once
// Where the virtual printer's backend leaves a print job for its owner, and
// where the owner's spool watcher looks: the folder "spool" (mode 0700) of
// the user's runtime folder, /run/user/UID when that is a folder of the user,
// else the user's folder of the temporary folder
// (platform/FallbackRuntimeFolder.h: mivra-UID, or a folder of the user's
// own when another user holds that name).  A job waits there as "Mivra.N"
// (after the printer's port), N counting up from 1 while any job waits, so
// that the lowest number is the oldest job.  Needs nothing but the C library,
// so that the backend, which runs as root, stays small.
//
// The folder is the user's: whatever names, files, folders and links the
// user puts there, the backend reads it once per job, and a job is either
// placed under the next number or refused at once with the reason.  A job's
// temporaries (".Mivra.*" while the backend writes it, "~mivratemp~*" while
// the watcher decodes it) are held under an exclusive lock (flock) by the
// process at work; one whose lock nobody holds was left by a process that
// was killed, and the next reader of the folder removes it.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

constexpr char kSpoolFileName[] = "Mivra";
// Jobs that may wait in one user's folder; the next one is refused at once.
constexpr size_t kSpoolWaitingLimit = 16;
// The bytes the jobs of one user may hold in the folder together, the next
// job's largest size included: the printer's largest page (12 x 16 inches at
// 4,000 dpi, 386 MB of stream) fits alone.
constexpr uint64_t kSpoolWaitingBytesLimit = uint64_t{512} << 20;
// A job's number has at most this many digits: "Mivra." and the number fill
// a name of 255 bytes.
constexpr size_t kSpoolJobNumberDigits = 255 - sizeof kSpoolFileName;
// Temporaries one reading of the folder looks at (the rest wait for the
// next reading).
constexpr size_t kSpoolTemporariesPerReading = 64;

// "Mivra.N" for the number N (at least 1).
std::string SpoolJobFileName(uint64_t number);
// A job's number as its name holds it: decimal digits, no leading zero, at
// most kSpoolJobNumberDigits; false for anything else.
bool IsSpoolJobNumber(std::string_view digits);
// Numbers of any length, compared by their value.
bool SpoolJobNumberLess(std::string_view a, std::string_view b);
// The number after `digits` ("1" after none), which may be one digit longer
// than a name can hold.
std::string NextSpoolJobNumber(std::string_view digits);
// ".Mivra.*" and "~mivratemp~*".
bool IsSpoolTemporaryName(const char* name);

// What one reading of a spool folder found.
struct SpoolFolderReading {
    size_t waitingJobs = 0;     // job files, and temporaries whose process is at work
    uint64_t waitingBytes = 0;  // their sizes, summed up to one job past the limit
    std::string newestNumber;   // the largest number any name holds; empty when none does
    std::string oldestJob;      // the name of the job file with the smallest number; empty when none waits
    size_t removedTemporaries = 0;
};
// Reads the open folder once: job files are regular files named as jobs
// (another kind under such a name only takes the number); temporaries whose
// lock nobody holds are removed.
SpoolFolderReading ReadSpoolFolder(int folder);

// The runtime folder of uid by the rule above, made (for uid and gid) when
// `make` is set and it is missing; empty with the reason when there is none.
std::string SpoolRuntimeFolder(uid_t uid, gid_t gid, bool make, std::string* reason = nullptr);
// Its "spool" folder (not made).
std::string SpoolFolderPath(uid_t uid);

// Opens uid's spool folder without following links, making the runtime
// folder and the spool folder (mode 0700, owned by uid and gid) when they
// are missing and the caller may.  Refuses (-1, with the reason) a link, a
// folder that belongs to someone else, and a folder others may write or
// enter.  The descriptor is the caller's to close.
int OpenSpoolFolder(uid_t uid, gid_t gid, std::string& error);

// Writes a print job into the open spool folder: a temporary file owned by
// uid, filled by write, synced, then linked in as the job after the newest
// name of the folder.  Never waits for the jobs before it to be taken.
// False, with nothing left behind, when the job could not be placed.
class SpoolFileWriter {
public:
    SpoolFileWriter(int folder, uid_t uid, gid_t gid) : folder_(folder), uid_(uid), gid_(gid) {}
    ~SpoolFileWriter();
    SpoolFileWriter(const SpoolFileWriter&) = delete;
    SpoolFileWriter& operator=(const SpoolFileWriter&) = delete;

    // Reads the folder (once) and refuses the job, before anything of it is
    // made, when kSpoolWaitingLimit jobs wait, when the waiting jobs and
    // `largestBytes` (the most this job writes) would pass
    // kSpoolWaitingBytesLimit, or when no name follows the newest number.
    // Then makes the temporary file.
    bool Open(uint64_t largestBytes, std::string& error);
    // False once a write failed, or past the bytes Open was given.
    bool Write(const void* data, size_t bytes);
    // Links the file in under the number Open chose, or the next ones when
    // a name was taken since.
    bool Publish(std::string& error);
    // The job's name once published.
    const std::string& PublishedName() const { return published_; }

private:
    int folder_;
    uid_t uid_;
    gid_t gid_;
    int fd_ = -1;
    std::string tempName_;
    std::string number_;
    std::string published_;
    uint64_t allowedBytes_ = 0;
    uint64_t writtenBytes_ = 0;
    bool failed_ = false;
};

// Removes the temporary of the writer at work, from a signal handler
// (async-signal-safe); the job is then lost, and nothing of it is left.
void RemoveSpoolTemporaryFromSignal();
