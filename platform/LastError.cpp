/*
 * Holds one error code per thread and sets it either directly or from errno, by a linear search of
 * a constant table. Reading the code does not clear it; it stays until the same thread sets
 * another.
 */
#include "platform/LastError.h"

#include <cerrno>

namespace mivra::platform {

namespace {

thread_local uint32_t lastError = ERROR_SUCCESS;

struct ErrnoMapping {
    int errnoValue;
    uint32_t code;
};

// Several errno values share one code, so a code cannot be turned back into its errno. EWOULDBLOCK
// is what a non-blocking flock gives when another holder has the lock, hence the sharing
// violation.
constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_HANDLE_DISK_FULL},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_BUSY},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
};

}  // namespace

uint32_t GetLastError() {
    return lastError;
}

void SetLastError(uint32_t code) {
    lastError = code;
}

uint32_t LastErrorFromErrno(int errnoValue) {
    if (errnoValue == 0) return ERROR_SUCCESS;
    for (const ErrnoMapping& mapping : kErrnoMappings) {
        if (mapping.errnoValue == errnoValue) return mapping.code;
    }
    return ERROR_NOT_SUPPORTED;
}

void SetLastErrorFromErrno() {
    // Call this right after the failure: a later library call may overwrite errno.
    lastError = LastErrorFromErrno(errno);
}

}  // namespace mivra::platform
