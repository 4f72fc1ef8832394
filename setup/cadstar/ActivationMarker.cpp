#include "setup/cadstar/ActivationMarker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"
#include "setup/cadstar/SetupFaults.h"

namespace cadstar_setup {

namespace fs = std::filesystem;

namespace {

using cadstar::Fail;
constexpr std::uint64_t kMaxMarkerBytes = 8'000'000;

bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

void RequireExpected(const std::string& markerPath, const MarkerText& expected) {
    const bool exists = Exists(markerPath);
    if (exists != expected.has_value() ||
        (exists && cadstar::ReadFileBounded(markerPath, kMaxMarkerBytes) != *expected))
        Fail("Concurrent marker change; do not overwrite");
}

// Renames with the old name gone afterwards and the folder flushed; false
// when the target exists or the rename fails.
bool MoveNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return false;
    const int folder = open(fs::path(to).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

// Gives `to` the owner, group, permission bits and access ACL of `from`, as
// a replacement that keeps the original's security.  What cannot be copied
// (another owner, for a user who may not give files away) shows later as a
// changed security text.
void CopySecurity(const std::string& from, const std::string& to) {
    struct stat info {};
    if (stat(from.c_str(), &info) != 0) return;
    if (lchown(to.c_str(), info.st_uid, info.st_gid) != 0) {
        // Left to the security comparison after the replacement.
    }
    chmod(to.c_str(), info.st_mode & 07777);
    const char* const acl = "system.posix_acl_access";
    const ssize_t size = getxattr(from.c_str(), acl, nullptr, 0);
    if (size > 0) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (getxattr(from.c_str(), acl, bytes.data(), bytes.size()) == size)
            setxattr(to.c_str(), acl, bytes.data(), bytes.size(), 0);
    }
}

}  // namespace

std::string MarkerPath() {
    return (fs::path(cadstar::DataFolder()) / kMarkerName).string();
}

MarkerText ReadActivationMarker() {
    const std::string path = MarkerPath();
    if (!Exists(path)) return std::nullopt;
    std::string text = cadstar::ReadFileBounded(path, kMaxMarkerBytes);
    if (text != kMarkerEnabled && text != kMarkerDisabled) Fail("Unknown activation marker; do not overwrite");
    return text;
}

void ReplaceActivationMarker(const std::string& markerPath, const MarkerText& expected, const MarkerText& desired,
                             const std::string& backupPath) {
    cadstar::AbsolutePathNoReparse(markerPath);
    cadstar::AbsolutePathNoReparse(backupPath);
    RequireExpected(markerPath, expected);
    if (expected == desired) return;
    if (Exists(backupPath)) Fail("Recovery artifact already exists; do not overwrite it");
    const bool existed = Exists(markerPath);
    const std::string security = existed ? cadstar::FileSecurityText(markerPath) : std::string();
    FaultPoint("marker");
    if (!desired) {
        if (!MoveNoReplace(markerPath, backupPath)) Fail("Cannot retain removed marker");
        return;
    }
    const std::string temporary = markerPath + "." + cadstar::NewRunId() + ".tmp";
    cadstar::WriteNewFile(temporary, *desired);
    RequireExpected(markerPath, expected);
    if (existed) {
        // The new file takes the old one's owner, group, permissions and
        // access ACL; the old file keeps its bytes under the backup path (a
        // second name, which fails when the backup exists).
        CopySecurity(markerPath, temporary);
        if (link(markerPath.c_str(), backupPath.c_str()) != 0 || rename(temporary.c_str(), markerPath.c_str()) != 0)
            Fail("Marker replacement failed");
    } else if (!MoveNoReplace(temporary, markerPath)) {
        Fail("Marker publication failed");
    }
    if (cadstar::ReadFileBounded(markerPath, kMaxMarkerBytes) != *desired) Fail("Marker readback failed");
    if (existed && cadstar::FileSecurityText(markerPath) != security)
        Fail("Marker owner/group/DACL changed; review recovery artifacts");
}

InstanceCallbacks BindInstance(const cadstar::HostInstance& instance) {
    auto keyOf = [instance](const std::string& scope, const char* unknown) {
        if (scope == cadstar::kMenuScope) return instance.Profile;
        if (scope == cadstar::kToolbarScope) return cadstar::ToolbarKey(instance);
        throw std::runtime_error(unknown);
    };
    InstanceCallbacks callbacks;
    callbacks.Reader = [keyOf](const std::string& scope) {
        return cadstar::SnapshotKey(keyOf(scope, "Unknown registry scope"), scope == cadstar::kMenuScope);
    };
    callbacks.Writer = [keyOf](const std::string& scope, const std::u16string& name,
                               const cadstar::OptionalValue& value) {
        static int writes = 0;
        FaultPoint("write-" + std::to_string(++writes));
        cadstar::WriteValue(keyOf(scope, "Unknown registry write scope"), name, value);
    };
    callbacks.Guard = [instance] {
        cadstar::RequireQuietHost();
        cadstar::VerifyInstanceUnchanged(instance);
        cadstar::InteractiveUserSid();
    };
    return callbacks;
}

}  // namespace cadstar_setup
