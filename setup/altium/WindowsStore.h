#pragma once

// The registration store over one Altium instance's profile file and its
// Global Projects key in the platform's registry (HKEY_CURRENT_USER).
// Construction captures the profile file's write time, mode and security
// (owner, group, permission bits and access ACL); every later step compares
// against that capture and refuses when anything differs. New text is staged
// beside the profile file and renamed over it; the backup records and the
// operation log go to a fresh folder per operation beside the profile:
// AltiumODBppBackups/<instance>/<stamp>/.

#include <cstdint>
#include <string>

#include "setup/altium/RegistrationStore.h"

namespace altium_registration {

class WindowsStore : public Store {
public:
    // rcsPath: the profile's DXP.RCS; registryKey: the Global Projects key
    // below HKEY_CURRENT_USER; instanceId: the instance's GUID in braces.
    // Throws "Unsafe/read-only RCS target." for a read-only file, a folder or
    // a symbolic link. Creates nothing on disk.
    WindowsStore(const std::string& rcsPath, const std::string& registryKey, const std::string& instanceId);
    // Removes a staged file that was never installed.
    ~WindowsStore() override;

    const std::string& BackupFolder() const { return backupFolder_; }
    const std::string& ReplacementPath() const { return replacementPath_; }

    std::string ReadRcs() override;
    std::vector<RegistryValue> ReadRegistry() override;
    void Backup(const std::string& oldText, const std::vector<RegistryValue>& valuesBefore) override;
    void PrepareReplacement(const std::string& newText) override;
    std::string ReadReplacement() override;
    void CommitRcs(const std::string& expectedText) override;
    bool Replaced() override { return replaced_; }
    void VerifySecurity() override;
    void WriteValue(const RegistryValue& value) override;
    void RemoveValue(const std::u16string& name) override;
    void RollbackRcs(const std::string& expectedText, const std::string& oldText) override;
    void Log(const std::string& line) override;
    void RestoreSecurity(const std::u16string& path) override;

    // The file's security as bytes: "O:<uid>;G:<gid>;M:<mode>;A:<ACL hex>".
    static std::string ReadSecurity(const std::string& path);
    // The owner-and-group part (mask 3) or the whole text (mask 7).
    static std::string SecuritySddl(const std::string& security, int mask);

private:
    void RestoreSecurityAt(const std::string& path);
    // Replaces the profile file by source with the captured permissions.
    void ReplaceProfile(const std::string& source, const char* what);

    std::string rcsPath_;
    std::string replacementPath_;
    std::string backupFolder_;
    std::string logPath_;
    std::string registryKey_;
    uint64_t capturedWriteTime_ = 0;   // FILETIME
    uint32_t capturedAttributes_ = 0;  // st_mode
    std::string capturedSecurity_;
    std::string committedSecurity_;
    std::string replacementSecurity_;
    bool replaced_ = false;
};

}  // namespace altium_registration
