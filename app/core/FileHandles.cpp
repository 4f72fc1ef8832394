/*
 * Opens files by mode word, moves bytes through descriptors, and loads or replaces whole files on
 * top of that. OpenFileHandle loops around the single attempts of OpenFileByMode and
 * CreateFileUtf8 and decides from the last error whether waiting can help. ReadWholeFile uses that
 * patient open, while WriteWholeFileStatus tries once to hold its target and then replaces the
 * contents. Opening and whole-file writing first pass the name through TargetOf, and the retry
 * period is the only state shared between calls.
 */
#include "app/core/FileHandles.h"

#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/PathParts.h"
#include "app/core/ProgramClock.h"
#include "app/core/TrackedHeap.h"
#include "platform/AtomicFileWrite.h"
#include "platform/LastError.h"

namespace {

std::atomic<uint32_t> retryUnits{kOpenRetryUnits};

// The create bit makes any low bits acceptable, as in 0x8002. Without it the low four bits must be
// exactly 1, 2 or 4, so 3 does not mean reading plus writing.
bool ValidModeWord(unsigned mode) {
    unsigned low = mode & 0xF;
    return (mode & kOpenCreate) || low == kOpenRead || low == kOpenWrite || low == kOpenReadWrite;
}

// The name to open: "file://" stripped, and a known file found whatever the
// case of its name.
std::string TargetOf(const char* path) {
    return FindPathIgnoringCase(StripFileUrl(path));
}

}  // namespace

FileHandle CreateFileUtf8(const char* path) {
    if (!path) return INVALID_HANDLE_VALUE;
    std::string target = TargetOf(path);
    // CREATE_ALWAYS empties an existing file, and a share mode of 0 asks for sole use.
    return Utf8CreateFile(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE);
}

FileHandle OpenFileByMode(const char* path, unsigned mode) {
    if (!path) return INVALID_HANDLE_VALUE;
    // The create bit wins over the low bits, the sharing bit and the scan hint, which are not
    // looked at after it.
    if (mode & kOpenCreate) return CreateFileUtf8(path);
    uint32_t access = 0;
    switch (mode & 0xF) {
        case kOpenRead:
            access = GENERIC_READ;
            break;
        case kOpenWrite:
            access = GENERIC_WRITE;
            break;
        case kOpenReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            DebugPrintf("Invalid attibutes '%s'\r\n", path);
            mivra::platform::SetLastError(mivra::platform::ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    uint32_t share = 0;
    // A reader puts up with other readers and writers, a writer only with readers, and
    // kOpenNotShared leaves the share mode at 0.
    if (!(mode & kOpenNotShared)) share = access == GENERIC_READ ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    uint32_t flags = FILE_ATTRIBUTE_NORMAL;
    if (access == GENERIC_READ && (mode & kOpenSequential) && !(mode & kOpenNotShared))
        flags |= FILE_FLAG_SEQUENTIAL_SCAN;
    std::string target = TargetOf(path);
    FileHandle handle =
        Utf8CreateFile(target.c_str(), access, share, nullptr, OPEN_EXISTING, flags, INVALID_HANDLE_VALUE);
    // An open that shares everything holds no lock, but must still yield to
    // someone who holds the file without sharing it.
    if (handle != INVALID_HANDLE_VALUE && share == (FILE_SHARE_READ | FILE_SHARE_WRITE)) {
        // LOCK_NB makes this a probe that returns at once. The lock is dropped again right after
        // it succeeds, so the returned handle does not block a later exclusive open.
        if (flock(handle, LOCK_SH | LOCK_NB) != 0) {
            close(handle);
            mivra::platform::SetLastError(mivra::platform::ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        flock(handle, LOCK_UN);
    }
    return handle;
}

FileHandle OpenFileHandle(const char* path, unsigned mode) {
    if (!path) return INVALID_HANDLE_VALUE;
    if (!ValidModeWord(mode)) {
        // Retrying cannot make the mode valid.
        DebugPrintf("Invalid attibutes '%s'\r\n", path);
        return INVALID_HANDLE_VALUE;
    }
    // The deadline is fixed once per call, so all attempts share one retry period.
    uint32_t deadline = GetTicks2ms() + retryUnits.load();
    // Becomes true once an open has failed although the path exists. From then on the error code
    // decides between waiting and giving up.
    bool held = false;
    for (;;) {
        FileHandle handle;
        // Creating is not retried: a target that cannot be created fails on the first attempt.
        if (mode & kOpenCreate) {
            handle = CreateFileUtf8(path);
            if (handle == INVALID_HANDLE_VALUE) {
                DebugPrintf("Can't create file '%s'\r\n", path);
                return INVALID_HANDLE_VALUE;
            }
        } else {
            handle = OpenFileByMode(path, mode);
        }
        if (handle != INVALID_HANDLE_VALUE) return handle;
        // The error is fetched right after the failed open, because the existence check and the
        // logging below may change it.
        uint32_t error = mivra::platform::GetLastError();
        if (held) {
            // Only a file held by someone else can become free by waiting.
            if (error != mivra::platform::ERROR_SHARING_VIOLATION ||
                static_cast<int32_t>(GetTicks2ms() - deadline) > 0) {
                DebugPrintf("Can't open file '%s'\r\n", path);
                return INVALID_HANDLE_VALUE;
            }
            // The mask adds 0 to 47 ms, taken from the deadline, so every wait of one call has the
            // same length between 300 and 347 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + (deadline & 47)));
            continue;
        }
        // The first failure on an existing path leads to a second attempt without a pause; only
        // when that fails too is the error judged.
        if (PathExists(StripFileUrl(path))) {
            held = true;
            continue;
        }
        // The mask is 6, so modes 2 and 4 match and mode 1 does not. With the create bit set the
        // next pass returns either way, so the loop cannot circle here.
        if (mode & (kOpenWrite | kOpenReadWrite)) {
            mode |= kOpenCreate;
            continue;
        }
        DebugPrintf("File not found: '%s'\r\n", path);
        // Puts back the error of the failed open for the caller.
        mivra::platform::SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
}

// Keeps reading until the count is reached or the file ends, since one read may deliver less than
// asked. A result below the count therefore means end of file, or 0 a failed read, even when
// earlier passes had delivered bytes.
int ReadFileHandle(FileHandle handle, void* buffer, int count) {
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (!buffer || count <= 0) return 0;
    int total = 0;
    while (total < count) {
        ssize_t got = read(handle, static_cast<char*>(buffer) + total, static_cast<size_t>(count - total));
        // A signal interrupted the call before any byte moved, so the same request is simply
        // repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            mivra::platform::SetLastErrorFromErrno();
            return 0;
        }
        if (got == 0) break;
        total += static_cast<int>(got);
    }
    return total;
}

int WriteFileHandle(FileHandle handle, const void* data, int count) {
    // Null data is accepted only with a count of 0, which writes nothing and returns 0.
    if (handle == INVALID_HANDLE_VALUE || (!data && count > 0) || count < 0) return -1;
    int total = 0;
    while (total < count) {
        ssize_t put = write(handle, static_cast<const char*>(data) + total, static_cast<size_t>(count - total));
        if (put < 0 && errno == EINTR) continue;
        // A write that moves no bytes counts as a failure; otherwise the loop could spin forever.
        if (put <= 0) {
            mivra::platform::SetLastErrorFromErrno();
            return -1;
        }
        total += static_cast<int>(put);
    }
    return total;
}

int64_t SeekFileHandle(FileHandle handle, int32_t distance, int origin) {
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // Maps the origin explicitly; any other value gives -1 and leaves the file position alone.
    int whence = origin == kSeekBegin     ? SEEK_SET
                 : origin == kSeekCurrent ? SEEK_CUR
                 : origin == kSeekEnd     ? SEEK_END
                                          : -1;
    if (whence < 0) return -1;
    // The distance has 32 bits but the resulting position may be larger, for example when seeking
    // to the end of a big file.
    off_t position = lseek(handle, distance, whence);
    if (position < 0) mivra::platform::SetLastErrorFromErrno();
    return position;
}

int CloseFileHandle(FileHandle handle) {
    if (handle == INVALID_HANDLE_VALUE) return 0;
    return close(handle) == 0 ? 0 : -1;
}

int WriteWholeFileStatus(const char* path, const void* data, int count) {
    if (!path || count < 0 || (!data && count > 0)) return 1;
    std::string target = TargetOf(path);
    uint32_t attributes = Utf8GetFileAttributes(target.c_str());
    // This must be known before the guard is opened, because OPEN_ALWAYS creates a missing file.
    bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    // Holding the target keeps others from replacing it meanwhile and
    // refuses a target that someone else holds, as a create would.
    FileHandle guard = Utf8CreateFile(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      INVALID_HANDLE_VALUE);
    if (guard == INVALID_HANDLE_VALUE) {
        DebugPrintf("Can't create file '%s'\r\n", path);
        return 1;
    }
    using mivra::platform::ReplaceResult;
    ReplaceResult result = mivra::platform::ReplaceFileContents(target, data, static_cast<size_t>(count),
                                                                mivra::platform::TargetLink::Follow);
    // Removing the file and closing the guard can overwrite errno, which is still needed for the
    // last error below.
    int savedErrno = errno;
    // Without an earlier file, the one on disk is the empty file the guard created, so a failed
    // write removes it again.
    if (result != ReplaceResult::Replaced && !existed) unlink(target.c_str());
    // The guard stays open until the replacement and the cleanup are over, so the target is held
    // throughout.
    CloseFileHandle(guard);
    errno = savedErrno;
    if (result == ReplaceResult::Replaced) return 0;
    mivra::platform::SetLastErrorFromErrno();
    // Nothing could be created, which callers see as 1, the same as a target that would not open;
    // other failures give 2.
    if (result == ReplaceResult::NotCreated) {
        DebugPrintf("Can't create file '%s'\r\n", path);
        return 1;
    }
    return 2;
}

// Folds both failure codes into false; callers that need to tell them apart use the status form.
bool WriteWholeFile(const char* path, const void* data, int count) {
    return WriteWholeFileStatus(path, data, count) == 0;
}

// The outputs are cleared first and filled only at the very end, so no failure path hands out a
// partial block.
bool ReadWholeFile(const char* path, char** block, int* size) {
    if (!block || !size) return false;
    *block = nullptr;
    *size = 0;
    FileHandle handle = OpenFileHandle(path, kOpenWholeFileRead);
    if (handle == INVALID_HANDLE_VALUE) return false;
    int64_t length = SeekFileHandle(handle, 0, kSeekEnd);
    // The limit keeps the length, the extra NUL and the spare bytes of the tracked heap within an
    // int. The second seek returns to the start, without which the read would begin at the end.
    bool ok = length >= 0 && length < INT_MAX - static_cast<int64_t>(kTrackedSpareBytes) &&
              SeekFileHandle(handle, 0, kSeekBegin) == 0;
    // The extra byte holds the NUL, so an empty file still gets a block of one byte and succeeds
    // with size 0.
    char* data = ok ? static_cast<char*>(TrackedAlloc(static_cast<int>(length) + 1)) : nullptr;
    if (data) {
        data[length] = '\0';
        // Fewer bytes than measured, as when the file shrinks in between, count as a failure.
        ok = ReadFileHandle(handle, data, static_cast<int>(length)) == length;
    } else {
        ok = false;
    }
    CloseFileHandle(handle);
    if (!ok) {
        TrackedFree(&data);
        return false;
    }
    *block = data;
    *size = static_cast<int>(length);
    return true;
}

void SetOpenRetryUnitsForTesting(uint32_t units) {
    // Affects calls that start later; an open already waiting keeps the deadline it computed.
    retryUnits.store(units ? units : kOpenRetryUnits);
}
