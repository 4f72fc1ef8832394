// Preloaded (LD_PRELOAD) into a program that a kill sweep runs.  Every call
// that changes the disk below the folder KILLSHIM_ROOT counts as one step:
// making, writing, truncating, linking, renaming and removing files and
// folders, and changing their modes and times.  KILLSHIM_LOG names a file
// that gets a line "<step> <call> <path>" per step; KILLSHIM_KILL_AT=<n>
// ends the program with SIGKILL right before step n is made, as a crash or a
// power cut would.  KILLSHIM_CLOCK_OFFSET_S=<s> moves the program's wall
// clock s seconds on: a run "s seconds later".  The variables are taken at
// the first call and removed from the environment, so that the programs the
// swept one starts run as they are.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

// Stands in front of the C library's file-changing and clock calls and passes each one on to the
// real function. A file wrapper first reports to StepAt (calls that name a path) or StepOnFile
// (calls on a descriptor). These load the settings, drop what lies outside the root, and let Step
// count, log and perhaps kill before the real call runs. A step is therefore counted even if the
// real call then fails. The clock wrappers share the settings but count nothing; they add the
// offset to the real result. The statics below hold the settings and the running count for the
// whole process.
static int configured;
static char root[PATH_MAX];
// Zero means no usable root: both path tests then answer no, so nothing is counted, logged or
// killed.
static size_t rootLength;
static char logPath[PATH_MAX];
// Zero, also the result of text that is no number, means never kill.
static long killAt;
static long offsetSeconds;
static long steps;

// Must run before any setting is read, so StepAt, StepOnFile and the clock wrappers call it first.
// The flag is set before the work, so a wrapped call made from in here returns at once instead of
// recursing.
static void Configure(void) {
    if (configured) return;
    configured = 1;
    const char* value = getenv("KILLSHIM_ROOT");
    // Resolved because the paths read from /proc/self/fd and getcwd are resolved too and are
    // compared with it as text. A root that does not exist fails here and leaves rootLength at 0.
    if (value && realpath(value, root)) rootLength = strlen(root);
    value = getenv("KILLSHIM_LOG");
    if (value) snprintf(logPath, sizeof logPath, "%s", value);
    value = getenv("KILLSHIM_KILL_AT");
    if (value) killAt = strtol(value, NULL, 10);
    value = getenv("KILLSHIM_CLOCK_OFFSET_S");
    if (value) offsetSeconds = strtol(value, NULL, 10);
    // Comes after the reads above, since getenv's pointers lead into the environment; by now each
    // value has been copied or parsed.
    unsetenv("LD_PRELOAD");
    unsetenv("KILLSHIM_ROOT");
    unsetenv("KILLSHIM_LOG");
    unsetenv("KILLSHIM_KILL_AT");
    unsetenv("KILLSHIM_CLOCK_OFFSET_S");
}

// RTLD_NEXT looks in the objects loaded after this one, so it finds the library's function and not
// the wrapper of the same name, which would call itself forever. Callers keep the result in a
// static of their own.
static void* Real(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

// Whether the path (relative to the folder `dirfd`) lies below the root.
static int BelowRoot(int dirfd, const char* path) {
    if (rootLength == 0 || !path) return 0;
    char full[PATH_MAX * 2];
    if (path[0] == '/') {
        // An absolute path ignores dirfd, as the *at calls themselves do.
        snprintf(full, sizeof full, "%s", path);
    } else {
        char base[PATH_MAX];
        // AT_FDCWD is a marker and no open descriptor, so it has no /proc/self/fd entry; the
        // working folder has to be asked for.
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base)) return 0;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            // readlink writes no terminator, so one byte is kept free for it.
            const ssize_t got = readlink(link, base, sizeof base - 1);
            if (got <= 0) return 0;
            base[got] = '\0';
        }
        snprintf(full, sizeof full, "%s/%s", base, path);
    }
    // The character after the prefix must end a path component: with root /t/run, /t/run and
    // /t/run/a match, but /t/run2 does not.
    return strncmp(full, root, rootLength) == 0 && (full[rootLength] == '/' || full[rootLength] == '\0');
}

// The path of an open file below the root, else NULL (pipes, sockets, files
// elsewhere).
static const char* FileBelowRoot(int fd, char* path, size_t size) {
    if (rootLength == 0) return NULL;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t got = readlink(link, path, size - 1);
    if (got <= 0) return NULL;
    path[got] = '\0';
    // A pipe or socket links to text such as "pipe:[123]", which cannot begin with the absolute
    // root and so falls out here.
    if (strncmp(path, root, rootLength) != 0 || (path[rootLength] != '/' && path[rootLength] != '\0')) return NULL;
    // This is the caller's own buffer, so the result lives only as long as that does.
    return path;
}

// Counts a step, logs it, then kills if it is the chosen one. Because the log line comes first,
// the last line of a killed run names the step that was not made. With killAt 3, steps 1 and 2
// reach the disk and the third is only logged.
static void Step(const char* call, const char* path) {
    // Logging may change errno, which the program could still be about to read; it is put back at
    // the end.
    const int saved = errno;
    ++steps;
    if (logPath[0]) {
        static int (*realOpen)(const char*, int, ...);
        static ssize_t (*realWrite)(int, const void*, size_t);
        // The real functions are used so that writing the log is not itself taken for a step,
        // which would recurse if the log lay below the root.
        if (!realOpen) realOpen = (int (*)(const char*, int, ...))Real("open");
        if (!realWrite) realWrite = (ssize_t(*)(int, const void*, size_t))Real("write");
        // Opened and closed for each step, with no buffering in the process, so the line is
        // already with the kernel when SIGKILL comes.
        const int fd = realOpen(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char line[PATH_MAX + 64];
            const int length = snprintf(line, sizeof line, "%ld %s %s\n", steps, call, path ? path : "");
            // snprintf returns the length the full line would have had, so a cut line is limited
            // to what the buffer holds without its terminator.
            if (length > 0) realWrite(fd, line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
            close(fd);
        }
    }
    // SIGKILL cannot be caught: no exit handlers run and stdio buffers are not flushed.
    if (killAt > 0 && steps == killAt) raise(SIGKILL);
    errno = saved;
}

// Logs the path as the caller gave it, perhaps relative, while StepOnFile logs the resolved one.
static void StepAt(const char* call, int dirfd, const char* path) {
    Configure();
    if (BelowRoot(dirfd, path)) Step(call, path);
}

static void StepOnFile(const char* call, int fd) {
    Configure();
    char path[PATH_MAX];
    if (FileBelowRoot(fd, path, sizeof path)) Step(call, path);
}

// Opening an existing file just for writing alters nothing yet; the writes that follow count for
// themselves.
static int Changes(int flags) {
    return (flags & (O_CREAT | O_TRUNC)) != 0;
}

// The mode argument of an open call that makes a file.
#define MODE_ARGUMENT(flags, mode)             \
    do {                                       \
        if ((flags) & (O_CREAT | O_TMPFILE)) { \
            va_list args;                      \
            va_start(args, flags);             \
            mode = (mode_t)va_arg(args, int);  \
            va_end(args);                      \
        }                                      \
    } while (0)

// The four open wrappers meet here; with AT_FDCWD, openat behaves as open does.
static int OpenAt(int dirfd, const char* path, int flags, mode_t mode) {
    static int (*real)(int, const char*, int, ...);
    if (!real) real = (int (*)(int, const char*, int, ...))Real("openat");
    // O_CREAT counts even when the file already exists.
    if (Changes(flags)) StepAt("open", dirfd, path);
    return real(dirfd, path, flags, mode);
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // The mode is fetched only when the flags say the caller passed one; reading an absent
    // argument is undefined.
    MODE_ARGUMENT(flags, mode);
    return OpenAt(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARGUMENT(flags, mode);
    return OpenAt(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARGUMENT(flags, mode);
    return OpenAt(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARGUMENT(flags, mode);
    return OpenAt(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
    static int (*real)(const char*, mode_t);
    if (!real) real = (int (*)(const char*, mode_t))Real("creat");
    StepAt("creat", AT_FDCWD, path);
    return real(path, mode);
}

// One call is one step whatever its size, so a kill falls before the whole write, never inside it.
// A short write that the program continues makes a further step.
ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))Real("write");
    StepOnFile("write", fd);
    return real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t, off_t))Real("pwrite");
    StepOnFile("pwrite", fd);
    return real(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    static ssize_t (*real)(int, const struct iovec*, int);
    if (!real) real = (ssize_t(*)(int, const struct iovec*, int))Real("writev");
    StepOnFile("writev", fd);
    return real(fd, parts, count);
}

int ftruncate(int fd, off_t length) {
    static int (*real)(int, off_t);
    if (!real) real = (int (*)(int, off_t))Real("ftruncate");
    StepOnFile("ftruncate", fd);
    return real(fd, length);
}

int truncate(const char* path, off_t length) {
    static int (*real)(const char*, off_t);
    if (!real) real = (int (*)(const char*, off_t))Real("truncate");
    StepAt("truncate", AT_FDCWD, path);
    return real(path, length);
}

// The destination decides whether the call counts and is what gets logged. A kill here leaves a
// finished temporary file beside the untouched old target.
int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))Real("rename");
    StepAt("rename", AT_FDCWD, to);
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static int (*real)(int, const char*, int, const char*);
    if (!real) real = (int (*)(int, const char*, int, const char*))Real("renameat");
    StepAt("renameat", toDir, to);
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    static int (*real)(int, const char*, int, const char*, unsigned int);
    if (!real) real = (int (*)(int, const char*, int, const char*, unsigned int))Real("renameat2");
    StepAt("renameat2", toDir, to);
    return real(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))Real("link");
    StepAt("link", AT_FDCWD, to);
    return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    static int (*real)(int, const char*, int, const char*, int);
    if (!real) real = (int (*)(int, const char*, int, const char*, int))Real("linkat");
    StepAt("linkat", toDir, to);
    return real(fromDir, from, toDir, to, flags);
}

// The target is mere text stored in the link; the new entry at path is what changes the disk.
int symlink(const char* target, const char* path) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))Real("symlink");
    StepAt("symlink", AT_FDCWD, path);
    return real(target, path);
}

int unlink(const char* path) {
    static int (*real)(const char*);
    if (!real) real = (int (*)(const char*))Real("unlink");
    StepAt("unlink", AT_FDCWD, path);
    return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    static int (*real)(int, const char*, int);
    if (!real) real = (int (*)(int, const char*, int))Real("unlinkat");
    StepAt("unlinkat", dirfd, path);
    return real(dirfd, path, flags);
}

int rmdir(const char* path) {
    static int (*real)(const char*);
    if (!real) real = (int (*)(const char*))Real("rmdir");
    StepAt("rmdir", AT_FDCWD, path);
    return real(path);
}

int mkdir(const char* path, mode_t mode) {
    static int (*real)(const char*, mode_t);
    if (!real) real = (int (*)(const char*, mode_t))Real("mkdir");
    StepAt("mkdir", AT_FDCWD, path);
    return real(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    static int (*real)(int, const char*, mode_t);
    if (!real) real = (int (*)(int, const char*, mode_t))Real("mkdirat");
    StepAt("mkdirat", dirfd, path);
    return real(dirfd, path, mode);
}

int chmod(const char* path, mode_t mode) {
    static int (*real)(const char*, mode_t);
    if (!real) real = (int (*)(const char*, mode_t))Real("chmod");
    StepAt("chmod", AT_FDCWD, path);
    return real(path, mode);
}

int fchmod(int fd, mode_t mode) {
    static int (*real)(int, mode_t);
    if (!real) real = (int (*)(int, mode_t))Real("fchmod");
    StepOnFile("fchmod", fd);
    return real(fd, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    static int (*real)(int, const char*, mode_t, int);
    if (!real) real = (int (*)(int, const char*, mode_t, int))Real("fchmodat");
    StepAt("fchmodat", dirfd, path);
    return real(dirfd, path, mode, flags);
}

/* glibc marks the path of utimensat and the clocks' results non-null, but a
 * caller may still pass null (utimensat then acts on the descriptor).  The
 * test goes through a function of its own, which the attribute does not
 * reach, so that neither compiler takes it as always true. */
static int Given(const void* pointer) { return pointer != NULL; }

int futimens(int fd, const struct timespec times[2]) {
    static int (*real)(int, const struct timespec[2]);
    if (!real) real = (int (*)(int, const struct timespec[2]))Real("futimens");
    StepOnFile("futimens", fd);
    return real(fd, times);
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
    static int (*real)(int, const char*, const struct timespec[2], int);
    if (!real) real = (int (*)(int, const char*, const struct timespec[2], int))Real("utimensat");
    // BelowRoot turns a null path away, so this form has to be judged by its descriptor.
    if (Given(path))
        StepAt("utimensat", dirfd, path);
    else
        StepOnFile("utimensat", dirfd);
    return real(dirfd, path, times, flags);
}

time_t time(time_t* out) {
    static time_t (*real)(time_t*);
    if (!real) real = (time_t(*)(time_t*))Real("time");
    Configure();
    // The real call gets NULL so that the shifted time is stored once, by the next line: with
    // offset 3600, 1000 becomes 4600 in both places.
    const time_t now = real(NULL) + offsetSeconds;
    if (out) *out = now;
    return now;
}

int gettimeofday(struct timeval* now, void* zone) {
    static int (*real)(struct timeval*, void*);
    if (!real) real = (int (*)(struct timeval*, void*))Real("gettimeofday");
    Configure();
    const int result = real(now, zone);
    // Whole seconds are added, so the microseconds stay valid as they are.
    if (result == 0 && Given(now)) now->tv_sec += offsetSeconds;
    return result;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
    static int (*real)(clockid_t, struct timespec*);
    if (!real) real = (int (*)(clockid_t, struct timespec*))Real("clock_gettime");
    Configure();
    const int result = real(clock, now);
    // Only the wall clocks move. Monotonic and CPU clocks stay true, so measured durations and
    // timeouts based on them are unaffected.
    if (result == 0 && Given(now) && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) now->tv_sec += offsetSeconds;
    return result;
}
