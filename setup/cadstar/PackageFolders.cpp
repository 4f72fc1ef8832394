/*
 * Locates, verifies and publishes the runtime package and recognizes the menu entries that point
 * into it. DeployRuntimePackage verifies the source, then either updates the installed folder file
 * by file, keeping the old bytes for a way back, or builds a staged copy and renames it into
 * place. Both ways take their file list from the current catalog, so that has to be installed
 * first. ScanOwnedMenuEntries works from the registry side and checks each exporter command
 * against the same folders and catalogs.
 */
#include "setup/cadstar/PackageFolders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "bridgecommon/BridgeFiles.h"
#include "bridgecommon/DirectoryTree.h"
#include "exporters/cadstar/CadstarUtil.h"
#include "platform/AtomicFileWrite.h"
#include "platform/FileTime.h"
#include "setup/cadstar/HostDiscovery.h"
#include "setup/cadstar/SetupFaults.h"
#include "setup/cadstar/UserTools.h"

namespace cadstar_setup {

namespace fs = std::filesystem;

namespace {

using cadstar::Fail;
// A folder that already exists is no error, so this may be called again for every file of a
// package.
void CreateTree(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw fs::filesystem_error("create_directories", folder, error);
}

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
// VerifyPackage leaves such files out of its count, so their presence does not fail a package.
bool IsManifestName(const std::string& name) {
    return name.rfind("BFM_", 0) == 0;
}

// A packaged file's former bytes and time, kept while the package is updated
// so that a failure later in the update puts every replaced file back.
struct ReplacedFile {
    std::string path;
    std::string bytes;
    // A file time, converted to a timespec when the file is put back.
    std::uint64_t time = 0;
};

// Hands the old time over with the old bytes, so a restored file does not keep the time of the
// restore.
void PutBack(const std::vector<ReplacedFile>& replaced) {
    for (const ReplacedFile& file : replaced) {
        const timespec time = mivra::platform::TimespecFromFileTime(file.time);
        mivra::platform::ReplaceFileContents(file.path, file.bytes.data(), file.bytes.size(),
                                             mivra::platform::TargetLink::Follow, &time);
    }
}

// Works directly in the installed folder, so it is not atomic as a whole: until the last file is
// done the folder can hold a mix of old and new files, and the kept copies are the only way back.
void UpdateInPlace(const std::string& source, const std::string& installed) {
    std::vector<ReplacedFile> replaced;
    try {
        for (const CatalogEntry& entry : CurrentCatalog().Entries) {
            const std::string target = (fs::path(installed) / entry.RelativePath).string();
            const std::string from = (fs::path(source) / entry.RelativePath).string();
            cadstar::AbsolutePathNoReparse(target);
            CreateTree(fs::path(target).parent_path());
            std::string message;
            if (bridge_files::NeedsUpdate(from, target, message) == bridge_files::kUpdate) {
                // Has to be read before InstallFileLocked replaces the file. The bound is 2^31
                // bytes (2 GiB), and the whole content stays in memory until the update ends.
                ReplacedFile keep{target, cadstar::ReadFileBounded(target, 1ull << 31), 0};
                // Without the old time the file could not be restored exactly, so the update stops
                // while this file is still untouched.
                if (!bridge_files::LastWriteTime(target, keep.time))
                    throw std::runtime_error("Cannot establish target last-write time; file preserved: " + target);
                replaced.push_back(std::move(keep));
            }
            FaultPoint("update-" + entry.RelativePath);
            if (!bridge_files::InstallFileLocked(from, target, message)) throw std::runtime_error(message);
        }
    } catch (...) {
        // The list may include the file whose installation just failed, as it was recorded
        // beforehand; that one gets its own old content again. The first error is then passed on.
        PutBack(replaced);
        throw;
    }
}

void FirstInstall(const std::string& source, const std::string& installed) {
    const fs::path root = PackagesRoot();
    CreateTree(root);
    // Staged beside the final folder, under the same root, so that publishing is one rename
    // instead of a copy others could see half done. The run id keeps the folder apart from those
    // of other runs.
    const fs::path staging = root / ("prepare-native-" + cadstar::NewRunId());
    for (const CatalogEntry& entry : CurrentCatalog().Entries) {
        const fs::path target = staging / entry.RelativePath;
        const std::string from = (fs::path(source) / entry.RelativePath).string();
        CreateTree(target.parent_path());
        std::error_code error;
        // With copy_options::none an existing target is an error, so nothing in the staging folder
        // is overwritten.
        if (!fs::copy_file(from, target, fs::copy_options::none, error) || error)
            Fail("Runtime deployment failed; registration not changed");
        std::uint64_t packageTime = 0;
        bool trusted = false;
        // The time set on the copy comes from the source's manifest entry, not from the source
        // file's own time. A time of 0 counts as missing and fails.
        if (!bridge_files::ReadManifestEntry(from, packageTime, trusted) || packageTime == 0 ||
            !mivra::platform::SetLastWriteTime(target.string(), packageTime))
            Fail("Original payload timestamp could not be retained");
    }
    // The first check proves the copy, the second that the source still matches after the copying.
    VerifyPackage(staging.string(), CurrentCatalog());
    VerifyPackage(source, CurrentCatalog());
    // Asked again here because a host may have been started while the files were copied and
    // hashed.
    cadstar::RequireQuietHost();
    cadstar::AbsolutePathNoReparse(installed);
    FaultPoint("publish-package");
    // RENAME_NOREPLACE makes the rename fail if the destination has appeared since
    // DeployRuntimePackage looked, so an existing folder is not replaced. On failure the staged
    // folder stays where it is.
    if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, installed.c_str(), RENAME_NOREPLACE) != 0)
        Fail("Cannot publish package; preserve prepared files for review");
    VerifyPackage(installed, CurrentCatalog());
}

}  // namespace

// Goes up two levels from the program file: /opt/x/bin/setup gives /opt/x/release/0.1.1-x86.
std::string SourcePackageFolder() {
    const fs::path program = cadstar::ExecutablePath();
    return (program.parent_path().parent_path() / "release" / kPackageName).string();
}

std::string PackagesRoot() {
    return (fs::path(cadstar::DataFolder()) / "Packages").string();
}

std::string InstalledPackageFolder() {
    return (fs::path(PackagesRoot()) / kPackageName).string();
}

// Passes only if the folder holds the catalog's files and no others, apart from manifests. The
// count finds extra files and the loop over the entries finds missing or altered ones; neither is
// enough alone. With two entries, two files and a manifest count as 2 and go on to the hashes,
// while one more file makes 3 and fails.
void VerifyPackage(const std::string& folder, const PayloadCatalog& catalog) {
    cadstar::AbsolutePathNoReparse(folder);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) Fail("Required Bridge package missing");
    std::size_t count = 0;
    for (fs::recursive_directory_iterator walk(folder), end; walk != end; walk.increment(error)) {
        if (error) throw fs::filesystem_error("recursive_directory_iterator::operator++", fs::path(folder), error);
        const fs::file_status status = walk->symlink_status();
        // Applies to links to folders as well as to files, at any depth.
        if (fs::is_symlink(status)) Fail("Symbolic link is not allowed");
        if (fs::is_regular_file(status) && !IsManifestName(walk->path().filename().string())) ++count;
    }
    if (count != catalog.Entries.size()) Fail("Unexpected package content; no merge/overwrite allowed");
    for (const CatalogEntry& entry : catalog.Entries) {
        const std::string path = (fs::path(folder) / entry.RelativePath).string();
        struct stat info {};
        // Ordered from cheap to costly: the file is hashed only when it is a regular file of the
        // right size and the catalog knows a digest.
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<std::uint64_t>(info.st_size) != entry.Size || entry.Digest.empty() ||
            cadstar::Sha256File(path) != entry.Digest)
            Fail("Package hash/size verification failed");
    }
}

void DeployRuntimePackage() {
    const std::string source = SourcePackageFolder();
    const std::string installed = InstalledPackageFolder();
    VerifyPackage(source, CurrentCatalog());
    cadstar::AbsolutePathNoReparse(installed);
    std::error_code error;
    // The status of the path itself is taken, so even a dangling link counts as present and is not
    // mistaken for a free place.
    const bool exists = fs::exists(fs::symlink_status(installed, error));
    if (exists)
        UpdateInPlace(source, installed);
    else
        FirstInstall(source, installed);
}

// Entries that are not exporter commands are skipped. An exporter command at an unexpected place,
// or in a package that does not verify, throws and ends the whole scan, so the caller gets a
// complete list or none.
std::vector<std::string> ScanOwnedMenuEntries(const cadstar::ValueSnapshot& menu) {
    std::vector<std::string> owned;
    for (int n : cadstar::ParseUserTools(menu)) {
        const std::string command =
            cadstar::RegistryString(cadstar::RequiredValue(menu, cadstar::UserToolValueName(n, "User")));
        if (!cadstar::IsExporterCommand(command)) continue;
        // Three steps up lead from the program to its package:
        // /d/Packages/0.1.1-x86/build/Release/CadstarOdbExport.exe gives /d/Packages/0.1.1-x86.
        // The test below builds the path down again to confirm that the command has just this
        // shape.
        const fs::path package = fs::path(command).parent_path().parent_path().parent_path();
        if (command.empty() || command[0] != '/' || !PathsEqual(package.parent_path().string(), PackagesRoot()) ||
            !PathsEqual(command, (package / cadstar::kExporterRelativePath).string()))
            Fail("Unapproved Bridge location; use reviewed migration");
        if (PathsEqual(package.string(), InstalledPackageFolder())) {
            for (const CatalogEntry& entry : CurrentCatalog().Entries) {
                const std::string path = (package / entry.RelativePath).string();
                cadstar::AbsolutePathNoReparse(path);
                std::error_code error;
                const fs::file_status status = fs::status(path, error);
                // For the current package a missing file passes and contents are not compared
                // here; only something other than a regular file in a payload's place is refused.
                if (fs::exists(status) && !fs::is_regular_file(status))
                    Fail("Installed runtime path is not a regular file");
            }
        } else {
            // The folder's name alone picks the catalog, and the contents must then match it in
            // full.
            const PayloadCatalog* catalog = HistoricalCatalog(package.filename().string());
            if (!catalog) Fail("Historical package not in this migration catalog; do not overwrite");
            VerifyPackage(package.string(), *catalog);
        }
        owned.push_back(command);
    }
    return owned;
}

}  // namespace cadstar_setup
