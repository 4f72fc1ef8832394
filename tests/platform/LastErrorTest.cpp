/*
 * Checks that the last-error code belongs to one thread and how errno values translate into it,
 * first as a plain mapping and then through the setter that reads errno itself.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/LastError.h"

namespace {

using namespace mivra::platform;

TEST(LastError, EachThreadHasItsOwnCode) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at a value other than ERROR_SUCCESS, so the check below shows that the new thread
    // really read its code.
    uint32_t seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_DISK_FULL);
    });
    // Joining first makes seenByOther readable without a race and puts the other thread's
    // ERROR_DISK_FULL before the last check here.
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(LastError, ErrnoOfFailedCallsMapsToWindowsCodes) {
    struct Case {
        int errnoValue;
        uint32_t code;
    };
    const Case cases[] = {{0, ERROR_SUCCESS},
                          {ENOENT, ERROR_FILE_NOT_FOUND},
                          {ENOTDIR, ERROR_PATH_NOT_FOUND},
                          {EACCES, ERROR_ACCESS_DENIED},
                          {EEXIST, ERROR_ALREADY_EXISTS},
                          {EWOULDBLOCK, ERROR_SHARING_VIOLATION},
                          {ENOSPC, ERROR_DISK_FULL},
                          {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
                          {EXDEV, ERROR_NOT_SAME_DEVICE},
                          {EPROTO, ERROR_NOT_SUPPORTED}};
    for (const Case& c : cases) EXPECT_EQ(LastErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
    errno = ENOENT;
    SetLastErrorFromErrno();
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
