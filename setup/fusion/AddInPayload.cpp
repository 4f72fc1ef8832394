/*
 * Copies an add-in tree, either as a snapshot or as a package payload, and checks paths for
 * symbolic links. ApplyPayload builds on CopyAddInTree and adds the helper and a state file;
 * CopyAddInTree passes each file to SnapshotCopyFile or to the locked installer, depending on the
 * mode. Most functions return false on failure and hand the reason back through the error
 * parameter.
 */
#include "setup/fusion/AddInPayload.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/bridges/FusionSetup.h"
#include "app/bridges/InstallerServices.h"
#include "bridgecommon/BridgeFiles.h"
#include "platform/LastError.h"

namespace fusion_setup {

namespace {

namespace fs = std::filesystem;
using torvane::bridge::JoinPath;

// The Windows error number that stands for a failed file-system call.
std::string ErrorNumber(const std::error_code& code) {
    return std::to_string(mivra::platform::LastErrorFromErrno(code.value()));
}

bool IsLink(const std::string& path) {
    struct stat st {};
    // lstat looks at the entry itself and not at what it points to. A path that cannot be examined
    // counts as no link.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

bool IsAddInHealthy(const std::string& folder) {
    return torvane::fusion::IsAddInComplete(folder);
}

bool SnapshotCopyFile(const std::string& source, const std::string& target, std::string& error) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // LOCK_NB makes this fail at once instead of waiting while another process holds an exclusive
    // flock on the source. The lock lasts until from is closed, so it covers the whole copy.
    if (from < 0 || ::flock(from, LOCK_SH | LOCK_NB) != 0) {
        if (from >= 0) ::close(from);
        error = "Cannot lock snapshot source: " + source;
        return false;
    }
    // O_EXCL demands that the target does not exist yet, so an existing file is never overwritten,
    // and the unlink further down can only remove a file made here.
    const int to = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (to < 0) {
        ::close(from);
        error = "Cannot create snapshot file: " + target;
        return false;
    }
    struct stat st {};
    // The mode given to open is cut down by the umask, so the source's permission bits, execute
    // bits included, are set again explicitly. The mask 07777 drops the file-type bits.
    if (::fstat(from, &st) == 0) ::fchmod(to, st.st_mode & 07777);
    const bool copied = bridge_files::CopyContents(from, to);
    ::close(to);
    ::close(from);
    if (!copied) {
        ::unlink(target.c_str());
        error = "Cannot copy snapshot bytes/time: " + source;
        return false;
    }
    return true;
}

bool CopyAddInTree(const std::string& source, const std::string& target, std::string& error, CopyMode mode) {
    std::error_code code;
    if (!fs::is_directory(source, code)) {
        error = "Package AddIn folder is missing: " + source;
        return false;
    }
    fs::create_directories(target, code);
    if (code) {
        error = "Cannot create Add-In directory. Error " + ErrorNumber(code);
        return false;
    }
    // Both the root and the entries are made canonical before they are compared, so a source path
    // that itself runs through a link still gives plain relative paths such as "Bin/x".
    const fs::path root = fs::weakly_canonical(source, code);
    fs::recursive_directory_iterator walk(source, code);
    for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
        const fs::path relative = fs::weakly_canonical(walk->path(), code).lexically_relative(root);
        if (code) break;
        const fs::path destination = fs::path(target) / relative;
        // symlink_status does not follow links, so a link is neither a directory nor a regular
        // file below and is left out of the copy.
        const fs::file_status status = fs::symlink_status(walk->path(), code);
        if (code) break;
        if (fs::is_directory(status)) {
            fs::create_directories(destination, code);
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        const std::string name = walk->path().filename().string();
        // Files whose names start with "BFM_" are left out of a payload but kept in a snapshot.
        if (mode == CopyMode::Payload && name.rfind("BFM_", 0) == 0) continue;
        fs::create_directories(destination.parent_path(), code);
        if (code) break;
        const bool copied = mode == CopyMode::Payload
                                ? bridge_files::InstallFileLocked(walk->path().string(), destination.string(), error)
                                : SnapshotCopyFile(walk->path().string(), destination.string(), error);
        // The copy function has already been given error to fill in, so it is returned as it is.
        // Files copied before the failure stay in the target.
        if (!copied) return false;
    }
    if (code) {
        error = "Cannot copy Add-In payload. Error " + ErrorNumber(code);
        return false;
    }
    return true;
}

// Works directly in the staging folder and does not undo partial work, so after a false result the
// folder may be incomplete.
bool ApplyPayload(const std::string& package, const std::string& staging, std::string& error) {
    if (!CopyAddInTree(JoinPath(package, "AddIn"), staging, error, CopyMode::Payload)) return false;
    const std::string helper = JoinPath(package, kAddInHelper);
    std::error_code code;
    if (!fs::is_regular_file(helper, code)) {
        error = "Package helper is missing: " + helper;
        return false;
    }
    fs::create_directories(JoinPath(staging, "Bin"), code);
    if (code) {
        error = "Cannot install helper. Error " + ErrorNumber(code);
        return false;
    }
    if (!bridge_files::InstallFileLocked(helper, JoinPath(staging, kAddInHelper), error)) return false;
    const std::string state = JoinPath(staging, "install-state.ini");
    // A state file that came with the snapshot of the old add-in stays.
    if (fs::exists(state)) return true;
    std::ofstream file(state, std::ios::binary | std::ios::trunc);
    file << kInstallStateText;
    // Flushing before the test lets a write error, such as a full disk, show up in the stream
    // state that is returned.
    file.flush();
    return static_cast<bool>(file);
}

bool HasNoReparsePoint(const std::string& path) {
    std::string current = path;
    for (;;) {
        // Walks upwards from the full path: "/a/b/c" is tested as "/a/b/c", "/a/b" and "/a", and
        // then the parent is empty and the walk ends.
        if (IsLink(current)) return false;
        std::string parent = current.substr(0, current.find_last_of('/') == std::string::npos
                                                   ? 0
                                                   : current.find_last_of('/'));
        while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        if (parent.empty() || parent == current) return true;
        current = parent;
    }
}

bool IsSafeTree(const std::string& path) {
    if (!HasNoReparsePoint(path)) return false;
    std::error_code code;
    const fs::file_status status = fs::symlink_status(path, code);
    // Tested before code, because a missing path can set code as well. A path that does not exist
    // yet is accepted; an existing one must be a directory.
    if (status.type() == fs::file_type::not_found) return true;
    if (code || !fs::is_directory(status)) return false;
    fs::recursive_directory_iterator walk(path, code);
    for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
        // One link anywhere below is enough to refuse the tree, and so is an entry that cannot be
        // examined.
        if (walk->is_symlink(code) || code) return false;
    }
    return !code;
}

}  // namespace fusion_setup
