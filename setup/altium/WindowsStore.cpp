/*
 * Swaps one profile file for new text by way of a staged file and a rename, and can put the old
 * text back. The constructor captures the file's time, mode and security without writing anything,
 * and the later steps measure the live file against that capture. Backup creates the folder the
 * log needs, PrepareReplacement stages the text, and CommitRcs needs that staged file and its
 * recorded security. RollbackRcs in turn depends on the security text CommitRcs stores after its
 * rename. Registry values are read, written and removed one at a time, apart from the file steps.
 */
#include "setup/altium/WindowsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/AnsiCodePage.h"
#include "platform/FileTime.h"
#include "platform/Registry.h"
#include "platform/Sha256.h"
#include "setup/altium/RcsText.h"

namespace altium_registration {

namespace {

using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

// The extended attribute in which Linux exposes a file's access ACL; a file with plain permission
// bits has none.
const char* const kAclName = "system.posix_acl_access";
// The limit applies to each value's data, not to the key as a whole.
constexpr size_t kMaxRegistryValueBytes = 1048576;

// Call this directly after the failing system call, because errno is read here and another call in
// between could replace it.
[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::runtime_error(what + " (errno " + std::to_string(errno) + ")");
}

void Fail(const char* message) {
    throw std::runtime_error(message);
}

// Closes the descriptor on every way out, exceptions included. It must not be copied, since each
// copy would close the same number.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

// Reads exactly the size fstat reports, so bytes appended later are not picked up. O_NOFOLLOW
// makes the open fail if the last path component is a symbolic link.
std::string ReadProfileFile(const std::string& path) {
    FdCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0) ThrowErrno("Open RCS");
    struct stat info {};
    if (fstat(file.fd, &info) != 0) ThrowErrno("Read RCS size");
    // The limit is tested before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<uint64_t>(info.st_size) > kMaxRcsBytes) Fail("RCS exceeds limit.");
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(file.fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes before the expected size means the file shrank after fstat; that counts as a
        // failure, so no padded text is returned.
        if (got <= 0) ThrowErrno("Read RCS");
        done += static_cast<size_t>(got);
    }
    return bytes;
}

// Creates a new file (never overwriting) holding exactly bytes; with an
// identity it gets that owner and group.
void WriteNewFile(const std::string& path, const std::string& bytes, const std::string* identity) {
    // O_EXCL fails on an existing name, even a dangling link. Mode 0600 keeps the contents private
    // until ApplyDacl sets the captured permissions.
    FdCloser file{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (file.fd < 0) ThrowErrno("Create recovery/temp file");
    if (identity) {
        unsigned uid = 0, gid = 0;
        // Only the first two fields are needed: "O:1000;G:100;M:0644;A:" yields uid 1000 and gid
        // 100.
        if (std::sscanf(identity->c_str(), "O:%u;G:%u", &uid, &gid) != 2) Fail("Read original owner.");
        struct stat info {};
        if (fstat(file.fd, &info) != 0) ThrowErrno("Read replacement owner");
        // fchown is skipped when the new file already has the right ids, so the usual case needs
        // no special rights.
        if ((info.st_uid != uid || info.st_gid != gid) && fchown(file.fd, uid, gid) != 0)
            ThrowErrno("Set replacement owner");
    }
    size_t done = 0;
    // write may accept only part of the data, so the loop continues from the count reached so far.
    while (done < bytes.size()) {
        const ssize_t put = write(file.fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) ThrowErrno("Write recovery/temp file");
        done += static_cast<size_t>(put);
    }
    // The data must be on disk before a caller renames this file over the profile, or a crash
    // could leave the profile's name on incomplete contents.
    if (fsync(file.fd) != 0) ThrowErrno("Flush recovery/temp file");
}

// Mask 7 selects the full text, so owner, group, mode and ACL bytes must all match exactly.
bool SameSecurity(const std::string& a, const std::string& b) {
    return WindowsStore::SecuritySddl(a, 7) == WindowsStore::SecuritySddl(b, 7);
}

// Gives the file the captured permission bits and access ACL.
void ApplyDacl(const std::string& path, const std::string& security) {
    unsigned uid = 0, gid = 0, mode = 0;
    char acl[8192] = {};
    // An empty ACL part gives three fields, because %s needs at least one character; a filled one
    // gives four. The mode is read as octal, so "0640" becomes 0640 and not decimal 640.
    const int fields = std::sscanf(security.c_str(), "O:%u;G:%u;M:%o;A:%8191s", &uid, &gid, &mode, acl);
    if (fields < 3) Fail("Restore exact RCS DACL.");
    // The mode goes on before the ACL. On a file with an ACL, chmod rewrites the ACL's mask, so
    // the opposite order could alter the entries just restored.
    if (chmod(path.c_str(), mode) != 0) ThrowErrno("Restore exact RCS DACL");
    std::string raw;
    // Each pair of hex digits becomes one byte: "2C01" gives 0x2C and 0x01.
    for (size_t i = 0; fields == 4 && acl[i] && acl[i + 1]; i += 2)
        raw += static_cast<char>(std::stoi(std::string(acl + i, 2), nullptr, 16));
    if (raw.empty()) {
        // No captured ACL means the file must end up without one. A missing attribute or a file
        // system without ACL support already meets that.
        if (removexattr(path.c_str(), kAclName) != 0 && errno != ENODATA && errno != ENOTSUP)
            ThrowErrno("Restore exact RCS DACL");
    } else if (setxattr(path.c_str(), kAclName, raw.data(), raw.size(), 0) != 0) {
        ThrowErrno("Restore exact RCS DACL");
    }
}

// Joins UTC time to the millisecond, process id and monotonic milliseconds, so that operations
// close together get different names. 42,000,000 ns prints as "042", and a monotonic 12 s plus
// 345,000,000 ns prints as 12345.
std::string OperationStamp() {
    timespec now{}, ticks{};
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_MONOTONIC, &ticks);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[100];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d_%03ld_%ld_%llu", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000000, static_cast<long>(getpid()),
                  static_cast<unsigned long long>(ticks.tv_sec) * 1000ULL +
                      static_cast<unsigned long long>(ticks.tv_nsec / 1000000));
    return stamp;
}

// Appends the number with its lowest byte first, whatever the machine's byte order: 258 becomes 02
// 01 00 00.
void PutU32(std::string& out, uint32_t number) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((number >> (8 * i)) & 0xFF);
}

std::string Utf8Name(const std::u16string& name) {
    std::string bytes;
    if (!mivra::platform::EncodeUtf8(name, bytes)) Fail("Registry value name is not valid UTF-16.");
    return bytes;
}

}  // namespace

// Uses lstat and lgetxattr, so a symbolic link is described itself instead of its target. The text
// doubles as the comparison key and as the input ApplyDacl parses, so its layout must stay in step
// with both.
std::string WindowsStore::ReadSecurity(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) ThrowErrno("Read RCS security");
    char mode[16];
    // The mask drops the file type bits and keeps permissions plus set-id and sticky bits; a plain
    // 0644 file gives "0644".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    std::string text = "O:" + std::to_string(info.st_uid) + ";G:" + std::to_string(info.st_gid) + ";M:" + mode + ";A:";
    char acl[4096];
    const ssize_t size = lgetxattr(path.c_str(), kAclName, acl, sizeof acl);
    // An ACL larger than the buffer fails with ERANGE and throws. With the two accepted errors
    // size stays negative, the loop below does not run and the part after "A:" stays empty.
    if (size < 0 && errno != ENODATA && errno != ENOTSUP) ThrowErrno("Read RCS security");
    static const char digits[] = "0123456789ABCDEF";
    for (ssize_t i = 0; i < size; ++i) {
        text += digits[static_cast<unsigned char>(acl[i]) >> 4];
        text += digits[static_cast<unsigned char>(acl[i]) & 15];
    }
    return text;
}

// Any mask other than 7 cuts the text before ";M:", so "O:1000;G:100;M:0644;A:" becomes
// "O:1000;G:100".
std::string WindowsStore::SecuritySddl(const std::string& security, int mask) {
    if (mask == 7) return security;
    const size_t group = security.find(";M:");
    return security.substr(0, group);
}

WindowsStore::WindowsStore(const std::string& rcsPath, const std::string& registryKey, const std::string& instanceId)
    : rcsPath_(rcsPath), registryKey_(registryKey) {
    struct stat info {};
    if (lstat(rcsPath_.c_str(), &info) != 0) ThrowErrno("Read profile metadata");
    // Because lstat does not follow links, a symbolic link fails the regular-file test. The write
    // test looks at the owner's bit only.
    if (!S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) == 0) Fail("Unsafe/read-only RCS target.");
    capturedWriteTime_ = mivra::platform::FileTimeFromTimespec(info.st_mtim);
    capturedAttributes_ = info.st_mode;
    capturedSecurity_ = ReadSecurity(rcsPath_);
    // One stamp serves both the backup folder and the staged file, which ties them to the same
    // operation.
    const std::string stamp = OperationStamp();
    const std::filesystem::path parent = std::filesystem::path(rcsPath_).parent_path();
    backupFolder_ = (parent / "AltiumODBppBackups" / instanceId / stamp).string();
    // Staging beside the profile keeps both names in one directory, as rename cannot move a file
    // between file systems.
    replacementPath_ = rcsPath_ + ".odbpp-" + stamp + ".tmp";
    logPath_ = backupFolder_ + "/operation.log";
}

WindowsStore::~WindowsStore() {
    std::error_code ignored;
    // After a commit the rename has already taken this name away, so nothing is found. The
    // error_code form keeps the destructor from throwing.
    std::filesystem::remove(replacementPath_, ignored);
}

std::string WindowsStore::ReadRcs() {
    return ReadProfileFile(rcsPath_);
}

std::string WindowsStore::ReadReplacement() {
    return ReadProfileFile(replacementPath_);
}

std::vector<RegistryValue> WindowsStore::ReadRegistry() {
    std::vector<RegistryValue> values;
    auto key = mivra::platform::RegistryKey::Open(RegistryRoot::CurrentUser, registryKey_);
    // A missing key gives an empty list, the same result as a key without values.
    if (!key) return values;
    for (const std::string& name : key->ValueNames()) {
        auto stored = key->Query(name);
        // A name that was listed but can no longer be queried means another program is editing the
        // key, so no partial list is returned.
        if (!stored) Fail("Registry changed during read.");
        if (stored->data.size() > kMaxRegistryValueBytes) Fail("Registry value exceeds safe limit.");
        RegistryValue value;
        if (!mivra::platform::DecodeUtf8(name, value.name)) Fail("Registry changed during read.");
        value.type = stored->type;
        value.data = stored->data;
        values.push_back(std::move(value));
    }
    return values;
}

void WindowsStore::Backup(const std::string& oldText, const std::vector<RegistryValue>& valuesBefore) {
    std::filesystem::create_directories(backupFolder_);
    const std::string copy = backupFolder_ + "/DXP.RCS.before";
    {
        // The copy is made from a fresh read, not from oldText. The comparison below then catches
        // both a damaged copy and a profile that changed since the caller read it.
        const std::string current = ReadProfileFile(rcsPath_);
        FdCloser target{open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        if (target.fd < 0) ThrowErrno("Backup RCS");
        if (write(target.fd, current.data(), current.size()) != static_cast<ssize_t>(current.size()) ||
            fsync(target.fd) != 0)
            ThrowErrno("Backup RCS");
    }
    mivra::platform::SetLastWriteTime(copy, capturedWriteTime_);
    if (ReadProfileFile(copy) != oldText) Fail("Backup/source mismatch.");

    // The snapshot holds a header line and a count, then for each value the name length, name,
    // type, data length and data.
    std::string snapshot = "ALTIUM-REGISTRY-BEFORE-V1\n";
    PutU32(snapshot, static_cast<uint32_t>(valuesBefore.size()));
    for (const RegistryValue& value : valuesBefore) {
        // The length counts bytes of UTF-16 including the terminator: a two-unit name takes 2 * (2
        // + 1) = 6.
        PutU32(snapshot, static_cast<uint32_t>(2 * (value.name.size() + 1)));
        for (char16_t unit : value.name) {
            snapshot += static_cast<char>(unit & 0xFF);
            snapshot += static_cast<char>(unit >> 8);
        }
        snapshot.append(2, '\0');
        PutU32(snapshot, value.type);
        PutU32(snapshot, static_cast<uint32_t>(value.data.size()));
        snapshot += value.data;
    }
    WriteNewFile(backupFolder_ + "/registry.before.bin", snapshot, nullptr);

    std::ofstream instance(backupFolder_ + "/instance.txt", std::ios::binary | std::ios::trunc);
    instance << "RCS=" << rcsPath_ << "\n"
             << "Registry=HKCU\\" << registryKey_ << "\n"
             << "Attributes=" << capturedAttributes_ << "\n"
             << "WriteTime=" << mivra::platform::FileTimeHigh(capturedWriteTime_) << ":"
             << mivra::platform::FileTimeLow(capturedWriteTime_) << "\n";
    instance.close();

    // Confirms that the live file still has the captured security before that text is saved as the
    // record of the old state.
    VerifySecurity();
    WriteNewFile(backupFolder_ + "/security.before.bin", capturedSecurity_, nullptr);
    Log("Before SHA256=" + mivra::platform::Sha256Hex(oldText));
}

void WindowsStore::PrepareReplacement(const std::string& newText) {
    // The identity argument applies only owner and group; mode and ACL wait until ReplaceProfile.
    WriteNewFile(replacementPath_, newText, &capturedSecurity_);
    replacementSecurity_ = ReadSecurity(replacementPath_);
    // Only owner and group are compared, since the staged file still has its private mode. Its
    // full text is kept so that CommitRcs can notice a later change.
    if (SecuritySddl(capturedSecurity_, 3) != SecuritySddl(replacementSecurity_, 3))
        Fail("Cannot preserve replacement owner/group; original RCS unchanged.");
    Log("Intended SHA256=" + mivra::platform::Sha256Hex(newText));
}

void WindowsStore::ReplaceProfile(const std::string& source, const char* what) {
    // The permissions go on before the switch, so the profile never carries
    // the staged file's private mode.
    ApplyDacl(source, capturedSecurity_);
    // rename swaps the name in one step, so a reader opening the profile gets either the old file
    // or the new one.
    if (std::rename(source.c_str(), rcsPath_.c_str()) != 0) ThrowErrno(what);
}

// expectedText is the old profile text. Time, mode, content and security are all rechecked before
// the rename, so an edit made since construction stops the commit with the profile untouched.
void WindowsStore::CommitRcs(const std::string& expectedText) {
    struct stat info {};
    if (lstat(rcsPath_.c_str(), &info) != 0) ThrowErrno("Recheck profile");
    if (mivra::platform::FileTimeFromTimespec(info.st_mtim) != capturedWriteTime_ ||
        info.st_mode != capturedAttributes_ || ReadRcs() != expectedText)
        Fail("Source metadata/content changed.");
    VerifySecurity();
    if (!SameSecurity(ReadSecurity(replacementPath_), replacementSecurity_))
        Fail("Replacement security changed before commit.");
    ReplaceProfile(replacementPath_, "Replace RCS");
    // Set right after the rename, so that if a later step throws, Replaced() still reports that
    // the profile was switched.
    replaced_ = true;
    // Recorded before the restore below, which may throw; RollbackRcs then still has a state to
    // compare with. It is read again afterwards because the restore can change it.
    committedSecurity_ = ReadSecurity(rcsPath_);
    RestoreSecurityAt(rcsPath_);
    committedSecurity_ = ReadSecurity(rcsPath_);
    VerifySecurity();
}

void WindowsStore::VerifySecurity() {
    if (!SameSecurity(ReadSecurity(rcsPath_), capturedSecurity_)) Fail("Source security changed or was not preserved.");
}

void WindowsStore::WriteValue(const RegistryValue& value) {
    if (!mivra::platform::RegistrySetValue(RegistryRoot::CurrentUser, registryKey_, RegistryView::Default,
                                           Utf8Name(value.name), {value.type, value.data}))
        Fail("Write Global Projects value failed.");
}

void WindowsStore::RemoveValue(const std::u16string& name) {
    if (!mivra::platform::RegistryDeleteValue(RegistryRoot::CurrentUser, registryKey_, RegistryView::Default,
                                              Utf8Name(name)))
        Fail("Remove Global Projects value failed.");
}

// Here expectedText is the newly committed text and oldText is what goes back. Both content and
// security must still be as the commit left them, or another program's change would be lost.
void WindowsStore::RollbackRcs(const std::string& expectedText, const std::string& oldText) {
    if (ReadRcs() != expectedText) Fail("Concurrent RCS change; refusing rollback overwrite.");
    // An empty text means that no commit got as far as recording the security, so there is nothing
    // to compare with.
    if (committedSecurity_.empty() || !SameSecurity(ReadSecurity(rcsPath_), committedSecurity_))
        Fail("Concurrent/unknown RCS security change; refusing rollback overwrite.");
    std::filesystem::create_directories(backupFolder_);
    const std::string recovery = backupFolder_ + "/DXP.RCS.recovery";
    // Creation is exclusive, so a recovery file left by a failed attempt makes a second rollback
    // on this object fail here.
    WriteNewFile(recovery, oldText, &capturedSecurity_);
    if (SecuritySddl(capturedSecurity_, 3) != SecuritySddl(ReadSecurity(recovery), 3))
        Fail("Cannot preserve recovery owner/group; recovery replacement not attempted.");
    // Repeats the checks, since writing and flushing the recovery file took time in which the
    // profile could have changed.
    if (ReadRcs() != expectedText || !SameSecurity(ReadSecurity(rcsPath_), committedSecurity_))
        Fail("RCS content/security changed during rollback.");
    // The rename moves the recovery file out of the backup folder; DXP.RCS.before stays there.
    ReplaceProfile(recovery, "Restore RCS");
    committedSecurity_ = ReadSecurity(rcsPath_);
    RestoreSecurityAt(rcsPath_);
    committedSecurity_ = ReadSecurity(rcsPath_);
    VerifySecurity();
    if (ReadRcs() != oldText) Fail("Rollback file validation failed.");
    // Cleared only after the old text has been read back, so a failed validation still reports the
    // profile as replaced.
    replaced_ = false;
}

void WindowsStore::Log(const std::string& line) {
    // Lines logged before the backup folder exists are dropped without an error.
    if (!std::filesystem::exists(backupFolder_)) return;
    std::ofstream log(logPath_, std::ios::binary | std::ios::app);
    if (!log.good()) Fail("Cannot write operation log.");
    log << line << "\r\n";
    log.flush();
    if (!log.good()) Fail("Cannot flush operation log.");
}

void WindowsStore::RestoreSecurity(const std::u16string& path) {
    RestoreSecurityAt(Utf8Name(path));
}

// Returns without touching a file that already matches. Otherwise it repairs mode and ACL only,
// refuses when owner or group differ, and reads the result back.
void WindowsStore::RestoreSecurityAt(const std::string& path) {
    const std::string current = ReadSecurity(path);
    if (SameSecurity(current, capturedSecurity_)) return;
    if (SecuritySddl(capturedSecurity_, 3) != SecuritySddl(current, 3))
        Fail("RCS owner/group changed; manual recovery required.");
    ApplyDacl(path, capturedSecurity_);
    if (!SameSecurity(ReadSecurity(path), capturedSecurity_)) Fail("RCS security readback mismatch.");
}

}  // namespace altium_registration
