#pragma once
// The CADSTAR installations of the machine and the guards around every
// change: discovery (the automation server's registration and the uninstall
// entries of both registry views), the identity of an installation (its
// desedit.exe, file version and per-user profile key) and its re-check, the
// interactive-user and quiet-host guards, the walks over all CADSTAR
// profiles that find references to the exporter, and a file's security text.
// Failures throw std::runtime_error with a fixed sentence.

#include <string>
#include <vector>

#include "setup/cadstar/RegistryValues.h"

namespace cadstar {

constexpr const char* kCadstarClassId = "{8BE487B1-319F-11D0-B92F-0020AFC12AB5}";
constexpr const char* kCadstarProfileRoot = "Software\\Zuken\\Cadstar";
// The exporter's program file in a package (our programs carry no ".exe" on
// Linux).
constexpr const char* kExporterFileName = "CadstarOdbExport";

struct HostInstance {
    std::string Executable;    // absolute path of desedit.exe
    std::string Version;       // its FileVersion as stored
    std::string Profile;       // "Software\Zuken\Cadstar\<major>.<minor>\ToolsOnMenu"
    std::string Source;        // "CADSTAR COM" or the uninstall entry's DisplayName
    std::string SourceDetail;  // "LocalServer32" or "Uninstall\<subkey>"
};

std::vector<HostInstance> DiscoverInstances();

// The profile key of a desedit.exe; its FileVersion goes to version.
std::string IdentifyExecutable(const std::string& path, std::string& version);
void VerifyInstanceUnchanged(const HostInstance& instance);
std::string ResolveLongPath(const std::string& path);

// "S-1-22-1-<uid>" when this process runs as the user of the desktop
// session it is in.
std::string InteractiveUserSid();

// Refuses while desedit.exe or gw2odb.exe runs, or an exporter operation is
// pending in the data folder.
void RequireQuietHost();

// User tools of every CADSTAR profile of the user that start the exporter.
int CountBridgeOwners();
// Those outside profile, keyed by "<profile>\<value name>".
ValueSnapshot OtherProfileOwners(const std::string& profile);

// Owner, group, permission bits and access ACL of a file as one text.
std::string FileSecurityText(const std::string& path);

// True for a name "Item<N>User" (N without leading zero).
bool IsUserToolProgramName(const std::u16string& name);
// True when a command's file name is the exporter's (letter case ignored).
bool IsExporterCommand(const std::string& command);

}  // namespace cadstar
