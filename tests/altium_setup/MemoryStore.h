#pragma once

// A registration store over memory for the commit tests: a profile text, a
// value list with names that compare ignoring case (as the registry's do),
// a staged text, a backup and a log. A hook runs before each operation, so a
// test can change the "file" or the "key" behind the commit's back or make
// an operation fail.

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "setup/altium/GlobalProjects.h"
#include "setup/altium/RegistrationStore.h"

namespace altium_registration {

class MemoryStore : public Store {
public:
    std::string file;
    std::vector<RegistryValue> key;
    std::string staged;
    bool replaced = false;
    bool backedUp = false;
    std::vector<std::string> log;
    std::vector<std::string> calls;
    // Called with the operation's name before it runs; may throw.
    std::function<void(const std::string&)> before;

    std::string ReadRcs() override {
        Enter("ReadRcs");
        return file;
    }
    std::vector<RegistryValue> ReadRegistry() override {
        Enter("ReadRegistry");
        return key;
    }
    void Backup(const std::string& oldText, const std::vector<RegistryValue>&) override {
        Enter("Backup");
        if (backedUp) throw std::runtime_error("Backup exists already.");
        if (oldText != file) throw std::runtime_error("Backup does not match the profile.");
        backedUp = true;
    }
    void PrepareReplacement(const std::string& newText) override {
        Enter("PrepareReplacement");
        staged = newText;
    }
    std::string ReadReplacement() override {
        Enter("ReadReplacement");
        return staged;
    }
    void CommitRcs(const std::string& expectedText) override {
        Enter("CommitRcs");
        if (file != expectedText) throw std::runtime_error("Source metadata/content changed.");
        file = staged;
        replaced = true;
        After("CommitRcs");
    }
    bool Replaced() override {
        Enter("Replaced");
        return replaced;
    }
    void VerifySecurity() override { Enter("VerifySecurity"); }
    void WriteValue(const RegistryValue& value) override {
        Enter("WriteValue");
        auto present = Find(value.name);
        if (present != key.end())
            *present = {present->name, value.type, value.data};  // the first spelling stays
        else
            key.push_back(value);
    }
    void RemoveValue(const std::u16string& name) override {
        Enter("RemoveValue");
        auto present = Find(name);
        if (present == key.end()) throw std::runtime_error("Registry value is missing.");
        key.erase(present);
    }
    void RollbackRcs(const std::string& expectedText, const std::string& oldText) override {
        Enter("RollbackRcs");
        if (file != expectedText) throw std::runtime_error("Profile changed after the replacement.");
        file = oldText;
        replaced = false;
    }
    void Log(const std::string& line) override {
        Enter("Log");
        if (backedUp) log.push_back(line);
    }
    void RestoreSecurity(const std::u16string&) override { Enter("RestoreSecurity"); }

    // Called after an operation's change is in place; may throw.
    std::function<void(const std::string&)> after;

private:
    void Enter(const std::string& operation) {
        calls.push_back(operation);
        if (before) before(operation);
    }
    void After(const std::string& operation) {
        if (after) after(operation);
    }
    std::vector<RegistryValue>::iterator Find(const std::u16string& name) {
        return std::find_if(key.begin(), key.end(),
                            [&](const RegistryValue& value) { return LowerName(value.name) == LowerName(name); });
    }
};

}  // namespace altium_registration
