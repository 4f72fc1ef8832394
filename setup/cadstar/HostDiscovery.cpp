/*
 * Finds installed CADSTAR programs and ties each one to its registry profile of the current user.
 * DiscoverInstances first gathers candidates from the COM registration and the uninstall records,
 * then checks each existing executable's version fields and merges entries for the same file.
 * Contradictions throw instead of being settled by a guess. VerifyInstanceUnchanged repeats the
 * identification later, while other functions search the profiles for exporter commands, check the
 * desktop session and running programs, and describe a file's security as text.
 */
#include "setup/cadstar/HostDiscovery.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "bridgecommon/SetupUtil.h"
#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/RunFolder.h"
#include "platform/AsciiText.h"
#include "platform/Environment.h"
#include "setup/cadstar/NameRules.h"

using mivra::platform::EqualsNoCase;

namespace cadstar {

namespace fs = std::filesystem;

namespace {

using mivra::platform::RegistryKey;
using mivra::platform::RegistryRoot;
using mivra::platform::RegistryView;

// Searched in both the 32-bit and the 64-bit registry view, because an installer may have written
// to either.
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// For branches that discovery cannot do without: absence becomes an exception instead of an empty
// result.
RegistryKey OpenRequired(RegistryRoot root, const std::string& path, RegistryView view) {
    std::optional<RegistryKey> key = RegistryKey::Open(root, path, view);
    if (!key) Fail("Cannot open required registry branch");
    return *key;
}

// "CADSTAR 2021.0" or "CADSTAR Express 2021.0" as the whole text: the
// version ("2021.0") or nothing.
std::optional<std::string> DisplayNameVersion(std::string_view name) {
    constexpr std::string_view kProduct = "CADSTAR ";
    constexpr std::string_view kExpress = "Express ";
    if (name.substr(0, kProduct.size()) != kProduct) return std::nullopt;
    std::string_view rest = name.substr(kProduct.size());
    // The optional word is tried first, as the expression does; a version
    // cannot begin with "E", so no second try is needed.
    if (rest.substr(0, kExpress.size()) == kExpress) rest.remove_prefix(kExpress.size());
    const std::size_t major = DigitRun(rest);
    // The size test comes before the index, so a text that ends after the major digits is refused
    // without reading past its end.
    if (major == 0 || major >= rest.size() || rest[major] != '.') return std::nullopt;
    const std::size_t minor = DigitRun(rest.substr(major + 1));
    // Requires the minor digits to end the text. For "2021.0" that is 4 + 1 + 1 = 6, the full
    // length; "2021.0 SP1" has 10 characters and gives nothing.
    if (minor == 0 || major + 1 + minor != rest.size()) return std::nullopt;
    return std::string(rest);
}

// "<major>.<minor>.<n>.<n>" as the whole text: major and minor.
bool SplitFileVersion(std::string_view version, std::string& major, std::string& minor) {
    std::string_view parts[4];
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t digits = DigitRun(version.substr(at));
        if (digits == 0) return false;
        parts[i] = version.substr(at, digits);
        at += digits;
        if (i < 3) {
            if (at >= version.size() || version[at] != '.') return false;
            ++at;
        }
    }
    // Rejects anything after the fourth number, such as a suffix or a fifth part.
    if (at != version.size()) return false;
    major = std::string(parts[0]);
    minor = std::string(parts[1]);
    return true;
}

// Only a leading slash counts, so a path that starts with a drive letter is not absolute here.
bool IsAbsolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// recordVersion stays empty for the COM entry, which carries no version of its own; the comparison
// with the executable is then skipped.
struct Candidate {
    std::string path, source, detail, recordVersion;
};

// Cuts the last component, so a profile ending in "\2021.0\ToolsOnMenu" becomes the key ending in
// "\2021.0".
std::string VersionKeyOf(const std::string& profile) {
    return profile.substr(0, profile.rfind('\\'));
}

// The user-tool program values of one profile key: name and value.
std::vector<std::pair<std::u16string, RegistryValue>> ProgramValues(const std::string& profile) {
    std::vector<std::pair<std::u16string, RegistryValue>> values;
    for (const auto& [name, value] : SnapshotKey(profile, true)) {
        if (IsUserToolProgramName(name)) values.emplace_back(name, value);
    }
    return values;
}

}  // namespace

bool IsUserToolProgramName(const std::u16string& name) {
    const std::string text = ToUtf8(name);
    // Nine characters is the shortest form: "Item", one digit and "User". Testing the length first
    // keeps the substr calls below in range.
    if (text.size() < 9 || text.substr(0, 4) != "Item" || text.substr(text.size() - 4) != "User") return false;
    const std::string_view number = std::string_view(text).substr(4, text.size() - 8);
    // "Item12User" leaves "12" and passes; "Item0User" and "Item01User" fail on the leading zero.
    return number[0] != '0' && DigitRun(number) == number.size();
}

// Compares the file name alone and ignores case, so a copy of the exporter in any folder counts.
bool IsExporterCommand(const std::string& command) {
    return EqualsNoCase(LastPathComponent(command), kExporterFileName);
}

std::string ResolveLongPath(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) throw fs::filesystem_error("absolute", fs::path(path), error);
    // Works on the text only: "/opt/a/../b" becomes "/opt/b", and symbolic links are not resolved.
    const std::string resolved = absolute.lexically_normal().string();
    if (resolved.empty() || resolved.size() >= 32768) Fail("Cannot resolve installed executable path");
    return resolved;
}

// Accepts an executable by its version fields and derives the profile key from them. version is
// assigned before the later checks, so it may already be overwritten when this throws.
std::string IdentifyExecutable(const std::string& path, std::string& version) {
    if (!EqualsNoCase(ReadVersionField(path, "ProductName"), "CADSTAR") ||
        !EqualsNoCase(ReadVersionField(path, "OriginalFilename"), "desedit.exe"))
        Fail("Not a classic CADSTAR executable");
    version = ReadVersionField(path, "FileVersion");
    std::string major, minor;
    if (!SplitFileVersion(version, major, minor)) Fail("Unknown CADSTAR version metadata");
    // Any 19-digit number fits in 64 bits, so the conversion below cannot overflow; longer ones
    // throw here.
    if (major.size() > 19) throw std::out_of_range("stoull argument out of range");
    const unsigned long long number = std::stoull(major);
    // Both ends are included: 16 and 2025 are accepted.
    if (number < 16 || number > 2025) Fail("CADSTAR version outside verified discovery scope");
    // Major and minor are used as text, so "2021.0.1.5" leads to the key "2021.0" and the last two
    // numbers play no part.
    return std::string(kCadstarProfileRoot) + "\\" + major + "." + minor + "\\ToolsOnMenu";
}

// Reads the file's version fields again and compares them with the stored ones, which catches an
// update or swap since discovery. It does not compare the file's contents.
void VerifyInstanceUnchanged(const HostInstance& instance) {
    std::string version;
    const std::string profile = IdentifyExecutable(instance.Executable, version);
    if (profile != instance.Profile || version != instance.Version) Fail("CADSTAR instance changed");
}

std::vector<HostInstance> DiscoverInstances() {
    // Called for its checks alone; the returned text is not needed. It comes first because the
    // profiles below are looked up under the current user.
    InteractiveUserSid();
    std::vector<Candidate> candidates;
    {
        // The COM registration is mandatory. If it is missing or names another class, discovery
        // throws even when uninstall records exist.
        RegistryKey key = OpenRequired(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\Cadstar.Application\\CLSID",
                                       RegistryView::Registry32);
        // The empty name stands for the key's default value.
        const std::string classId = ReadStringValue(key, u"", false);
        if (!EqualsNoCase(classId, kCadstarClassId)) Fail("Unknown CADSTAR COM identity");
        RegistryKey server =
            OpenRequired(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\CLSID\\" + classId + "\\LocalServer32",
                         RegistryView::Registry32);
        std::string path = ReadStringValue(server, u"", false);
        // Removes one pair of enclosing quotes. The length test stops a single quote character
        // from counting as both ends.
        if (path.size() > 1 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
        std::error_code error;
        // A failed status call yields a type that is not a regular file, so its error needs no
        // test of its own.
        if (!IsAbsolute(path) || !EqualsNoCase(LastPathComponent(path), "desedit.exe") ||
            !fs::is_regular_file(fs::status(path, error)))
            Fail("Unverified CADSTAR COM executable");
        candidates.push_back({path, "CADSTAR COM", "LocalServer32", ""});
    }
    // A program recorded in both views becomes two candidates, which the search by executable path
    // below merges.
    for (RegistryView view : {RegistryView::Registry32, RegistryView::Registry64}) {
        for (const std::string& name : ListSubkeys(RegistryRoot::LocalMachine, kUninstallKey, view)) {
            std::optional<RegistryKey> entry =
                RegistryKey::Open(RegistryRoot::LocalMachine, std::string(kUninstallKey) + "\\" + name, view);
            // A subkey that cannot be opened is passed over, for instance one removed since the
            // listing.
            if (!entry) continue;
            OptionalValue display = QueryValue(*entry, u"DisplayName");
            if (!display || display->type != mivra::platform::REG_SZ) continue;
            const std::string displayName = RegistryString(*display);
            std::optional<std::string> recordVersion = DisplayNameVersion(displayName);
            if (!recordVersion) continue;
            const std::string location = ReadStringValue(*entry, u"InstallLocation", true);
            if (!IsAbsolute(location)) continue;
            // "/opt/cadstar" gives "/opt/cadstar/Programs/desedit.exe". Whether that file exists
            // is tested only in the second loop.
            candidates.push_back({(fs::path(location) / "Programs/desedit.exe").string(), displayName,
                                  "Uninstall\\" + name, *recordVersion});
        }
    }
    std::vector<HostInstance> found;
    for (const Candidate& candidate : candidates) {
        std::error_code error;
        fs::file_status status = fs::status(candidate.path, error);
        // A missing file also sets error, so it is excluded here and skipped by the next test, as
        // with a stale uninstall record. Other errors, such as denied access, end the discovery.
        if (error && status.type() != fs::file_type::not_found)
            throw fs::filesystem_error("status", fs::path(candidate.path), error);
        if (!fs::is_regular_file(status)) continue;
        HostInstance instance;
        instance.Executable = ResolveLongPath(candidate.path);
        // Throws for a file that exists but is not an accepted CADSTAR executable, so one such
        // candidate stops the whole search.
        instance.Profile = IdentifyExecutable(instance.Executable, instance.Version);
        instance.Source = candidate.source;
        instance.SourceDetail = candidate.detail;
        const std::string versionKey = VersionKeyOf(instance.Profile);
        // The version in the display name must equal the last part of the key: a record for
        // "2021.0" does not match an executable whose key is "2020.0".
        if (!candidate.recordVersion.empty() && candidate.recordVersion != LastPathComponent(versionKey))
            Fail("Installation record and executable version disagree");
        // Opened only to prove that this user has the version key; ToolsOnMenu below it is not
        // checked here.
        OpenRequired(RegistryRoot::CurrentUser, versionKey, RegistryView::Registry32);
        auto known = std::find_if(found.begin(), found.end(), [&](const HostInstance& other) {
            return mivra::platform::AsciiLower(other.Executable) == mivra::platform::AsciiLower(instance.Executable);
        });
        if (known == found.end()) {
            // Two different executables with one profile would share the same menu settings, and a
            // change meant for one would affect both.
            for (const HostInstance& other : found) {
                if (mivra::platform::AsciiLower(other.Profile) == mivra::platform::AsciiLower(instance.Profile))
                    Fail("Multiple CADSTAR installations share one profile; no first-match selection");
            }
            // The first entry for an executable keeps its source. The COM candidate comes first in
            // the list, so its label wins over a matching uninstall record.
            found.push_back(instance);
        } else if (known->Version != instance.Version || known->Profile != instance.Profile) {
            Fail("Conflicting instance metadata");
        }
    }
    if (found.empty()) Fail("No verified CADSTAR installation/profile");
    // Sorting by path makes the result independent of the order in which the registry lists its
    // keys.
    std::stable_sort(found.begin(), found.end(), [](const HostInstance& a, const HostInstance& b) {
        return mivra::platform::AsciiLower(a.Executable) < mivra::platform::AsciiLower(b.Executable);
    });
    return found;
}

// Returns a SID-style text for the user, and throws unless the process runs in that user's own
// desktop session. Callers also use it purely as a check.
std::string InteractiveUserSid() {
    // The desktop session: a runtime folder of this user and a display.
    const char* runtime = mivra::platform::EnvironmentValue("XDG_RUNTIME_DIR");
    struct stat info {};
    const bool display =
        mivra::platform::EnvironmentValue("DISPLAY") || mivra::platform::EnvironmentValue("WAYLAND_DISPLAY");
    // The null test must come first, because stat needs a valid path. Either display variable is
    // enough.
    if (!runtime || stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || !display)
        Fail("Run on the interactive CADSTAR desktop");
    // The runtime folder must belong to the real user, and the effective user must be the same.
    // This refuses a process that was raised to another account but kept the desktop's
    // environment.
    if (info.st_uid != getuid() || geteuid() != getuid())
        Fail("Run as the interactive CADSTAR user, not another administrator account");
    // S-1-22-1 is the prefix Samba uses for Unix users, so uid 1000 gives "S-1-22-1-1000".
    return "S-1-22-1-" + std::to_string(getuid());
}

void RequireQuietHost() {
    if (bridge_util::AnyProcessRunning({"desedit.exe", "gw2odb.exe"}))
        Fail("Close CADSTAR and wait for its exporter; Mivra/Sarnel may remain open");
    const fs::path data = DataFolder();
    std::error_code error;
    // Either guard file in the data folder blocks the set-up, whether or not a program is running.
    if (fs::exists(data / kCompatibilityGuardName, error) || fs::exists(data / kNativeGuardName, error))
        Fail("Pending runtime recovery must finish before installation");
}

// Counts tool entries, not profiles: two exporter commands under one version add two.
int CountBridgeOwners() {
    int count = 0;
    for (const std::string& version :
         ListSubkeys(RegistryRoot::CurrentUser, kCadstarProfileRoot, RegistryView::Registry32)) {
        const std::string profile = std::string(kCadstarProfileRoot) + "\\" + version + "\\ToolsOnMenu";
        for (const auto& [name, value] : ProgramValues(profile)) {
            if (IsExporterCommand(RegistryString(value))) ++count;
        }
    }
    return count;
}

ValueSnapshot OtherProfileOwners(const std::string& profile) {
    ValueSnapshot owners;
    for (const std::string& version :
         ListSubkeys(RegistryRoot::CurrentUser, kCadstarProfileRoot, RegistryView::Registry32)) {
        const std::string other = std::string(kCadstarProfileRoot) + "\\" + version + "\\ToolsOnMenu";
        // Skips the caller's own profile, ignoring case as registry key names do.
        if (mivra::platform::AsciiLower(other) == mivra::platform::AsciiLower(profile)) continue;
        for (const auto& [name, value] : ProgramValues(other)) {
            // The full key path goes in front of the value name, so an "Item1User" under two
            // versions gives two separate entries.
            if (IsExporterCommand(RegistryString(value))) owners.emplace(FromUtf8(other + "\\") + name, value);
        }
    }
    return owners;
}

// Callers compare this text before and after a replacement, so equal security must always give
// equal text. stat follows symbolic links, so the target is described.
std::string FileSecurityText(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) Fail("Cannot size file security");
    std::string acl;
    // A null buffer of size zero asks only for the length of the ACL.
    const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
    if (size > 1'048'575) Fail("Cannot size file security");
    if (size > 0) {
        acl.resize(static_cast<std::size_t>(size));
        // A different length on the second call means the ACL changed in between, so the read
        // fails instead of returning a mixture.
        if (getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size()) != size)
            Fail("Cannot read file security");
    } else if (size < 0 && errno != ENODATA && errno != ENOTSUP) {
        Fail("Cannot read file security");
    }
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
    // The parts follow each other without separators, as in
    // "O:S-1-22-1-1000G:S-1-22-2-100M:644A:", with the ACL's hex digits at the end.
    std::string text =
        "O:S-1-22-1-" + std::to_string(info.st_uid) + "G:S-1-22-2-" + std::to_string(info.st_gid) + "M:" + mode + "A:";
    static const char* const kHex = "0123456789ABCDEF";
    // The unsigned type matters: a negative char would shift to a negative index. Byte 0x2C
    // becomes "2C".
    for (unsigned char b : acl) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

}  // namespace cadstar
