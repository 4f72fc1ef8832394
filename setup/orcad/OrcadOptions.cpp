/*
 * Turns the command words into a filled Options record. The folders are first set from the
 * machine's own values, and a switch with a value may then replace one of them. The home folder
 * comes from a chain of environment and registry lookups that stops at the first one giving text.
 * Whether the command word is a known one is left to the caller.
 */
#include "setup/orcad/OrcadOptions.h"

#include "bridgecommon/SetupUtil.h"
#include "platform/AsciiText.h"
#include "platform/Environment.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"

namespace orcad_setup {

namespace {

// A variable counts only when it exists and is not empty.
std::string Variable(mivra::platform::EnvironmentName name) {
    const char* value = mivra::platform::EnvironmentValue(name);
    return value ? std::string(value) : std::string();
}

std::string StoredHome() {
    using namespace mivra::platform;
    const std::optional<RegistryKey> key = RegistryKey::Open(RegistryRoot::CurrentUser, "Environment");
    if (!key) return "";
    const std::optional<RegistryValue> value = key->Query("HOME");
    // A value of another type, or with fewer than two bytes of data, counts as not stored, so the
    // search goes on to HOMEDRIVE.
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ) || value->data.size() < 2) return "";
    std::optional<std::string> text = key->QueryText("HOME");
    if (!text) return "";
    // Text after the first NUL is dropped; without a NUL, find gives npos and substr keeps the
    // whole text.
    std::string home = text->substr(0, text->find('\0'));
    return value->type == REG_EXPAND_SZ ? ExpandEnvironmentStrings(home) : home;
}

}  // namespace

std::string FindHomeFolder() {
    if (std::string home = Variable("HOME"); !home.empty()) return home;
    if (std::string home = StoredHome(); !home.empty()) return home;
    const std::string drive = Variable("HOMEDRIVE");
    const std::string path = Variable("HOMEPATH");
    // Both halves are needed: "C:" and "\Users\me" give "C:\Users\me", while one alone is passed
    // over for USERPROFILE.
    if (!drive.empty() && !path.empty()) return drive + path;
    return Variable("USERPROFILE");
}

bool ParseOptions(const std::vector<std::string>& words, Options& options) {
    // A reused record carries nothing over from an earlier call. After a false return it may be
    // partly filled.
    options = Options{};
    if (words.empty()) return false;
    options.Command = mivra::platform::AsciiLower(words[0]);
    options.PackageFolder = bridge_util::ModuleFileName();
    options.HomeFolder = FindHomeFolder();
    options.LocalAppData = mivra::platform::KnownFolderPath(mivra::platform::KnownFolder::LocalAppData);
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string option = mivra::platform::AsciiLower(words[i]);
        if (option == "/test-ignore-running") {
            options.IgnoreRunning = true;
            continue;
        }
        std::string* target = nullptr;
        if (option == "/package" || option == "--package") target = &options.PackageFolder;
        if (option == "/test-home") target = &options.HomeFolder;
        if (option == "/test-localappdata") target = &options.LocalAppData;
        // The next word is taken as typed, with its case kept and even when it looks like an
        // option: "/test-home /package" sets the home folder to "/package".
        if (!target || i + 1 >= words.size()) return false;
        *target = words[++i];
    }
    // Tested after the loop, so that a switch can supply a folder the machine does not give.
    return !options.HomeFolder.empty() && !options.LocalAppData.empty();
}

}  // namespace orcad_setup
