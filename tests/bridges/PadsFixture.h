#pragma once
// The PADS Pro installation of the PADS bridge tests: the class registration
// of the tested build at its root, its ExpeditionPE.exe with a version
// resource, scripts.ini, Mivra's package folder with a manifest, and the
// user's folders; and the state of every item's folder (type, owner, group,
// mode, access list, the bytes and last-write time of files) to compare
// before and after.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/bridges/PadsBridge.h"
#include "bridgecommon/BfmManifest.h"
#include "platform/Registry.h"
#include "tests/bridges/InstallerFixtures.h"
#include "tests/bridges/WindowsProgramFixture.h"

namespace pads_fixture {

namespace fs = std::filesystem;

constexpr uint64_t kPackageTime = 133100000000000000ULL;
constexpr uint64_t kNewerPackageTime = 133200000000000000ULL;
const std::string kScripts =
    "; PADS start-up\r\n[Expedition PE]\r\nScript#0=C:\\tools\\other.vbs\r\n\r\n[Other]\r\nx=1\r\n";
const char* const kPackagedNames[] = {"PadsOdbExport.exe", "Torvane_PADS_ODBpp.vbs", "Remove_Torvane_PADS_ODBpp.vbs",
                                      "icon.png", "ODBpp_Session.tbs"};

// The raw access control list of a file (empty when it has none).
inline std::string AccessList(const fs::path& path) {
    char buffer[1024];
    ssize_t size = lgetxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    return size > 0 ? std::string(buffer, size_t(size)) : std::string();
}

// Gives a file an access list with a named-user entry (read for `uid`), as
// setfacl -m u:UID:r would; false when the file system keeps no lists.
inline bool AddNamedUserEntry(const fs::path& path, uint32_t uid) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
        std::string bytes(8, '\0');
        bytes[0] = char(tag & 0xFF), bytes[1] = char(tag >> 8), bytes[2] = char(perm & 0xFF),
        bytes[3] = char(perm >> 8);
        for (int i = 0; i < 4; ++i) bytes[size_t(4 + i)] = char((id >> (8 * i)) & 0xFF);
        return bytes;
    };
    const uint32_t none = 0xFFFFFFFF;
    const uint16_t mode = uint16_t(info.st_mode);
    std::string list = std::string("\x02\0\0\0", 4) + entry(0x01, (mode >> 6) & 7, none) + entry(0x02, 4, uid) +
                       entry(0x04, (mode >> 3) & 7, none) + entry(0x10, ((mode >> 3) & 7) | 4, none) +
                       entry(0x20, mode & 7, none);
    return lsetxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) == 0;
}

// Every entry below the folders but `skip`.
inline std::map<std::string, std::string> PadsTree(const std::vector<fs::path>& roots, const fs::path& skip) {
    std::map<std::string, std::string> tree;
    for (const fs::path& root : roots) {
        if (!fs::exists(root)) continue;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path() == skip) {
                it.disable_recursion_pending();
                continue;
            }
            struct stat info {};
            lstat(it->path().c_str(), &info);
            std::string entry = std::to_string(info.st_mode) + ":" + std::to_string(info.st_uid) + ":" +
                                std::to_string(info.st_gid) + ":" + AccessList(it->path());
            // Last-write times in the installers' 100 ns units.
            if (S_ISREG(info.st_mode))
                entry += ":" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec / 100) +
                         ":" + installer_fixtures::ReadFile(it->path());
            tree[it->path().string()] = entry;
        }
    }
    return tree;
}

class PadsFixture : public installer_fixtures::InstallerFixture {
public:
    PadsFixture() {
        env().SetVariable("MIVRA_PADS_ROOT", padsRoot().string());
        Register("\"" + (padsRoot() / "common/win64/bin/ExpeditionPE.exe").string() + "\"");
        SetBuild(9496);
        installer_fixtures::WriteFile(scriptsIni(), kScripts);
        WritePackage("", kPackageTime);
        paths = torvane::pads::BuildPaths();
    }

    void Register(const std::string& command,
                  mivra::platform::RegistryView view = mivra::platform::RegistryView::Registry64) {
        using mivra::platform::RegistryRoot;
        mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine,
                                          "SOFTWARE\\Classes\\MGCPCB.ExpeditionPEApplication.152\\CLSID", view, "",
                                          mivra::platform::RegistryText("{5AD1}"));
        mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\CLSID\\{5AD1}\\LocalServer32",
                                          view, "", mivra::platform::RegistryText(command));
    }
    void Unregister(mivra::platform::RegistryView view) {
        using mivra::platform::RegistryRoot;
        mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine,
                                          "SOFTWARE\\Classes\\MGCPCB.ExpeditionPEApplication.152\\CLSID", view, "",
                                          mivra::platform::RegistryText(""));
    }
    // ExpeditionPE.exe of build 126.0.2896.<build>.
    void SetBuild(uint16_t build) {
        installer_fixtures::WriteFile(padsRoot() / "wg/win64/bin/ExpeditionPE.exe",
                                      windows_program_fixture::WindowsProgram(126, 0, 2896, build));
    }
    // The packaged files (their names, then `version`), stamped `time`.
    void WritePackage(const std::string& version, uint64_t time) {
        for (const char* name : kPackagedNames)
            installer_fixtures::WriteFile(package() / name, std::string("packaged ") + name + version + "\n", time);
        std::string message;
        EXPECT_TRUE(bridge_files::WriteManifest(package().string(), message)) << message;
    }

    fs::path padsRoot() const { return root() / "SDD_HOME"; }
    fs::path scriptsIni() const { return padsRoot() / "standard/automation/startup/scripts.ini"; }
    fs::path package() const { return programFolder() / "Lonvexes/PADS"; }
    fs::path user() const { return paths.UserBridgeFolder; }
    fs::path backupRoot() const { return paths.BackupRoot; }
    fs::path item(int index) const { return torvane::pads::InstalledFilePath(paths, index); }

    std::map<std::string, std::string> Tree() const {
        return PadsTree({user(), fs::path(paths.SessionToolbar).parent_path(), scriptsIni().parent_path()},
                        backupRoot());
    }
    std::vector<fs::path> Backups() const {
        std::vector<fs::path> list;
        if (fs::exists(backupRoot()))
            for (const auto& entry : fs::directory_iterator(backupRoot())) list.push_back(entry.path());
        std::sort(list.begin(), list.end());
        return list;
    }
    std::string Receipt(const std::string& key) const {
        return torvane::pads::ReadOwnershipValue((Backups().back() / "receipt.ini").string(), key);
    }

    torvane::pads::detail::Paths paths;
};

}  // namespace pads_fixture
