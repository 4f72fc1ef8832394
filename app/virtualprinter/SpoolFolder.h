#pragma once
// Where the virtual printer's backend leaves a print job for its owner, and
// where the owner's spool watcher looks: the folder "spool" (mode 0700) of
// the user's runtime folder, /run/user/UID when that is a folder of the user,
// else /tmp/mivra-UID.  With MIVRA_TEMP_DIR set to an absolute path (tests)
// the runtime folder is mivra-UID inside it.  A job waits there as
// "Mivra.N" (after the printer's port), N counting up from 1 while any job
// waits, so that the lowest number is the oldest job.  Needs nothing but the
// C library, so that the backend, which runs as root, stays small.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr char kSpoolFileName[] = "Mivra";
// Jobs that may wait in one user's folder; the next one is refused at once.
constexpr size_t kSpoolWaitingLimit = 16;

// "Mivra.N" for the number N (at least 1).
std::string SpoolJobFileName(uint64_t number);
// The numbers of the jobs waiting in the open folder, oldest first.
std::vector<uint64_t> WaitingSpoolJobs(int folder);

// The runtime folder of uid by the rule above (not created).
std::string SpoolRuntimeFolder(uid_t uid);
// Its "spool" folder.
std::string SpoolFolderPath(uid_t uid);

// Opens uid's spool folder without following links, making the runtime
// folder and the spool folder (mode 0700, owned by uid and gid) when they
// are missing and the caller may.  Refuses (-1, with the reason) a link, a
// folder that belongs to someone else, and a folder others may write or
// enter.  The descriptor is the caller's to close.
int OpenSpoolFolder(uid_t uid, gid_t gid, std::string& error);

// Writes a print job into the open spool folder: a temporary file owned by
// uid, filled by write, synced, then linked in as the job after the newest
// waiting one.  Never waits for the jobs before it to be taken: with
// kSpoolWaitingLimit jobs waiting, Publish fails at once.  False, with
// nothing left behind, when the job could not be placed.
class SpoolFileWriter {
public:
    SpoolFileWriter(int folder, uid_t uid, gid_t gid) : folder_(folder), uid_(uid), gid_(gid) {}
    ~SpoolFileWriter();
    bool Open(std::string& error);
    bool Write(const void* data, size_t bytes);
    bool Publish(std::string& error);

private:
    int folder_;
    uid_t uid_;
    gid_t gid_;
    int fd_ = -1;
    std::string tempName_;
    bool failed_ = false;
};
