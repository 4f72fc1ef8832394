#pragma once

// Where a registration lives: the profile resource file DXP.RCS of one
// Altium instance and the values of that instance's Global Projects key.
// The commit decides; the store reads, backs up, writes, verifies, rolls back
// and logs. Every operation completes or throws a std::exception whose
// message is one sentence; none reports failure through its result. A store
// serves one operation: it captures the profile file's state when it is made
// and compares every later step against that capture.

#include <cstdint>
#include <string>
#include <vector>

namespace altium_registration {

// One value of the key: name as UTF-16 (empty is the default value), the
// registry type code (1 is a string) and the stored bytes, terminators kept.
struct RegistryValue {
    std::u16string name;
    uint32_t type = 0;
    std::string data;

    bool operator==(const RegistryValue&) const = default;
};

class Store {
public:
    virtual ~Store() = default;

    // The exact current bytes of the profile file.
    virtual std::string ReadRcs() = 0;
    // Every value of the key; a missing key gives an empty list.
    virtual std::vector<RegistryValue> ReadRegistry() = 0;
    // Records the state before any write; at most once per store.
    virtual void Backup(const std::string& oldText, const std::vector<RegistryValue>& valuesBefore) = 0;
    // Stages the new text beside the profile file; the file is unchanged.
    virtual void PrepareReplacement(const std::string& newText) = 0;
    // The staged content exactly as CommitRcs will install it.
    virtual std::string ReadReplacement() = 0;
    // Replaces the profile file by the staged content when it still holds
    // expectedText and its captured state; Replaced is true from then on.
    virtual void CommitRcs(const std::string& expectedText) = 0;
    virtual bool Replaced() = 0;
    // Throws unless the profile file's security is as captured.
    virtual void VerifySecurity() = 0;
    virtual void WriteValue(const RegistryValue& value) = 0;
    // A missing key or value is a failure.
    virtual void RemoveValue(const std::u16string& name) = 0;
    // Puts oldText back when the file still holds expectedText.
    virtual void RollbackRcs(const std::string& expectedText, const std::string& oldText) = 0;
    // Appends a line to the operation log; before Backup it may be dropped.
    virtual void Log(const std::string& line) = 0;
    // Gives the file the captured permissions when its owner and group are
    // the captured ones; throws otherwise.
    virtual void RestoreSecurity(const std::u16string& path) = 0;
};

}  // namespace altium_registration
