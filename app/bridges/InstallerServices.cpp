/*
 * Gives the bridge installers small stateless checks on package files, paths, registry values and
 * version blocks, plus two pieces of process-wide state: the balloon sink and the named target
 * program. Failures come back as false or an empty text, and some also fill an error text. A
 * package check flows from JoinPath through IsExistingFile to the first missing name, which
 * becomes a balloon. Time look-ups, digests and comparisons are handed on to bridge_files. The
 * sink and target program should be set before the operations that use them, since earlier tips
 * are only logged and earlier target queries name the running program.
 */
#include "app/bridges/InstallerServices.h"

#include <sys/stat.h>

#include <charconv>
#include <mutex>
#include <vector>

#include "app/bridges/BridgeMailslot.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/PathParts.h"
#include "app/core/Utf8Text.h"
#include "bridgecommon/BridgeFiles.h"
#include "platform/Registry.h"
#include "platform/VersionBlock.h"

namespace torvane::bridge {

namespace {

// Guards balloonSink, which is read and replaced only while this is held.
std::mutex sinkMutex;
BalloonSink balloonSink;

// The function-local static is built on first use, so it is ready even for a caller running during
// static initialisation. An empty path means that no program was named.
std::string& NamedTargetProgram() {
    static std::string path;
    return path;
}

}  // namespace

void SetBridgeBalloonSink(BalloonSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    balloonSink = std::move(sink);
}

void ShowBridgeBalloon(int iconId, int durationMs, const std::string& text) {
    // The sink is copied under the lock and called after its release, so a sink that itself shows
    // a balloon or replaces the sink does not deadlock. A sink replaced meanwhile can still
    // receive this one tip.
    BalloonSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = balloonSink;
    }
    DebugPrintf("Bridge tip: %s\r\n", text.c_str());
    if (sink) sink(iconId, durationMs, text);
}

std::string FirstMissingPackageFile(const std::string& packageFolder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (!IsExistingFile(JoinPath(packageFolder, name))) return name;
    }
    return {};
}

std::string IncompletePackageText(const std::string& tool, const std::string& packageFolder, const std::string& name) {
    return tool + " Lonvex package is incomplete: " + name + " is missing from " + packageFolder + ".";
}

bool ReportIncompletePackage(const std::string& tool, const std::string& packageFolder,
                             const std::vector<std::string>& names) {
    const std::string missing = FirstMissingPackageFile(packageFolder, names);
    if (missing.empty()) return true;
    ShowBridgeBalloon(kBalloonWarningIcon, 5000, IncompletePackageText(tool, packageFolder, missing));
    return false;
}

std::string BridgeProgramFolder() {
    std::vector<char> buffer(32768);
    try {
        GetProgramPath(buffer.data(), static_cast<int>(buffer.size()), nullptr);
    } catch (const EConvertError&) {
        return {};
    }
    return buffer.data();
}

std::string BridgeProgramPath() {
    std::vector<char> buffer(32768);
    int length = GetModuleFileNameUtf8(nullptr, buffer.data(), static_cast<int>(buffer.size()));
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

std::string BridgeTargetProgram() {
    return NamedTargetProgram().empty() ? BridgeProgramPath() : NamedTargetProgram();
}

void SetBridgeTargetProgram(const std::string& path) {
    NamedTargetProgram() = path;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

bool IsExistingFile(const std::string& path) {
    // stat follows links, so a dangling link counts as missing, while a device or socket counts as
    // a file because only folders are excluded.
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsExistingFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReadRegistryDefaultString(const std::string& keyPath, std::string& value) {
    using namespace mivra::platform;
    auto key = RegistryKey::Open(RegistryRoot::LocalMachine, keyPath, RegistryView::Registry32);
    if (!key) return false;
    std::optional<RegistryValue> stored = key->Query("");
    if (!stored || stored->type != REG_SZ) return false;
    const std::string& data = stored->data;
    // Sizes are bytes of two-byte units, so 8192 allows 4096 units with the terminator. The lower
    // bound also keeps the two index subtractions below from wrapping.
    if (data.size() < 2 || data.size() > 8192 || data.size() % 2 != 0) return false;
    if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return false;
    // A value holding only its terminator passes the checks above, so emptiness is tested on the
    // converted text; value is assigned last to stay untouched on failure.
    std::optional<std::string> text = key->QueryText("");
    if (!text || text->empty()) return false;
    value = *text;
    return true;
}

bool CheckBridgeTimestampPolicy(const std::string& setupPath, std::string& error) {
    using namespace mivra::platform;
    VersionBlock block = ReadVersionBlock(setupPath);
    if (block.status == VersionBlockStatus::Ok) {
        std::optional<std::string> value = VersionBlockValue(block.text, "BridgeTimestampPolicy");
        if (value && *value == "1") return true;
    }
    // An unreadable version block, a missing entry and any value but "1" all end here with the
    // same text.
    error = std::string(kTimestampPolicyText) + setupPath;
    return false;
}

bool LookUpPackagedFileTime(const std::string& path, uint64_t& fileTime, bool& authoritative) {
    return bridge_files::ReadManifestEntry(path, fileTime, authoritative);
}

std::string FileSha256Hex(const std::string& path) {
    return bridge_files::Sha256Hex(path);
}

int CompareWithPackagedTimestamp(const std::string& source, const std::string& target, std::string& message) {
    return bridge_files::NeedsUpdate(source, target, message);
}

// The message is dropped, so an undecided comparison looks the same as an outdated or missing
// target: not current.
bool IsTargetCurrent(const std::string& source, const std::string& target) {
    std::string message;
    return CompareWithPackagedTimestamp(source, target, message) == bridge_files::kKeep;
}

std::string FileVersionText(const std::string& path) {
    using namespace mivra::platform;
    VersionBlock block = ReadVersionBlock(path);
    if (block.status != VersionBlockStatus::Ok) return {};
    std::optional<std::string> version = VersionBlockValue(block.text, "FileVersion");
    if (!version) return {};
    unsigned parts[4] = {};
    const char* at = version->data();
    const char* end = at + version->size();
    for (int i = 0; i < 4; ++i) {
        auto [next, error] = std::from_chars(at, end, parts[i]);
        // Each part must fit 16 bits, so 65535 passes and 65536 is refused; from_chars also
        // refuses blanks and signs.
        if (error != std::errc() || parts[i] > 0xFFFF) return {};
        at = next;
        if (i < 3) {
            if (at == end || *at != '.') return {};
            ++at;
        }
    }
    if (at != end) return {};
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

size_t Utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) {
        // Each byte that is not a continuation byte starts a character and counts one unit; a
        // four-byte lead adds a second for the surrogate pair. So C3 A9 gives 1 and F0 9F 98 80
        // gives 2. The text is not validated.
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

}  // namespace torvane::bridge
