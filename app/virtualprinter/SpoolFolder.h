#pragma once
// Where the virtual printer's backend leaves a print job for its owner, and
// where the owner's spool watcher looks: the folder "spool" (mode 0700) of
// the user's runtime folder, /run/user/UID when that is a folder of the user,
// else /tmp/mivra-UID.  With MIVRA_TEMP_DIR set to an absolute path (tests)
// the runtime folder is mivra-UID inside it.  The file is "Mivra", named
// after the printer's port.  Needs nothing but the C library, so that the
// backend, which runs as root, stays small.

#include <sys/types.h>

#include <string>

constexpr char kSpoolFileName[] = "Mivra";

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

// Writes a print job into the open spool folder as "Mivra": a temporary
// file owned by uid, filled by write, synced, then renamed to "Mivra" only
// when no earlier job waits there (retried every 100 ms for waitMs).  False,
// with nothing left behind, when the job could not be placed.
class SpoolFileWriter {
public:
    SpoolFileWriter(int folder, uid_t uid, gid_t gid) : folder_(folder), uid_(uid), gid_(gid) {}
    ~SpoolFileWriter();
    bool Open(std::string& error);
    bool Write(const void* data, size_t bytes);
    bool Publish(int waitMs, std::string& error);

private:
    int folder_;
    uid_t uid_;
    gid_t gid_;
    int fd_ = -1;
    std::string tempName_;
    bool failed_ = false;
};
