// The after-export hand-off program.  A design tool's export starts it with
// the exported ODB++ path; it puts the path on the clipboard, logs what it
// does, and hands the job to Mivra (its mailslot when the configured
// instance runs, else by starting it).  The job is delivered only when Mivra
// answers that it accepted the request (bridgecommon/HandoffAnswer.h).  The
// exit code tells the caller what worked:
//
// | code | meaning |
// |------|---------|
// | 0    | clipboard set; delivered |
// | 1    | clipboard failed; delivered |
// | 2    | clipboard set; not delivered (the log and the warning say why) |
// | 3    | clipboard failed; not delivered |
// | 4    | clipboard set; no target configured, or it is disabled |
// | 5    | clipboard failed; no target configured, or it is disabled |
// | 10   | the command line could not be split (cannot happen here: argv comes split) |
// | 11   | wrong number of words, an unknown or repeated option, a bad clearance |
// | 12   | the local application data folder is unknown |
// | 13   | the exported item does not exist (archive builds: is no regular file) |
// | 20-22 | progress mode (Fusion build): no pipe, process not openable, bad pid |

#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridgecommon/BridgeLog.h"
#include "bridgecommon/Handoff.h"
#include "bridgecommon/qt/BridgeClipboard.h"
#include "bridgecommon/qt/BridgeMessageBox.h"
#include "bridgecommon/qt/ProgressWindow.h"
#include "handoff/BuildProfile.h"
#include "platform/ShellFolders.h"

#define MIVRA_HANDOFF_CADSTAR 1
#define MIVRA_HANDOFF_FUSION 2
#define MIVRA_HANDOFF_ORCAD 3

namespace bridge_handoff {

namespace {

#if MIVRA_HANDOFF_BUILD == MIVRA_HANDOFF_CADSTAR
constexpr const BuildProfile& kProfile = kCadstarProfile;
#elif MIVRA_HANDOFF_BUILD == MIVRA_HANDOFF_FUSION
constexpr const BuildProfile& kProfile = kFusionProfile;
#elif MIVRA_HANDOFF_BUILD == MIVRA_HANDOFF_ORCAD
constexpr const BuildProfile& kProfile = kOrcadProfile;
#else
#error "MIVRA_HANDOFF_BUILD names no build"
#endif

enum ExitCode {
    kHandedOver = 0,
    kClipboardFailed = 1,
    kHandoverFailed = 2,
    kBothFailed = 3,
    kNoTarget = 4,
    kNoTargetNoClipboard = 5,
    kBadWords = 11,
    kNoDataFolder = 12,
    kMissingInput = 13,
    kBadProcessId = 22,
};

// The local application data folder + the build's folder; false when the
// user's folders are unknown.  Not created here.
bool DataFolder(std::string& folder) {
    std::string local = mivra::platform::SpecialFolderPath(mivra::platform::CSIDL_LOCAL_APPDATA, false);
    if (local.empty()) return false;
    folder = local + "/" + kProfile.dataFolder;
    return true;
}

void Log(const std::string& text) {
    std::string folder = bridge_util::BridgeStateFolder(kProfile.dataFolder);
    if (!folder.empty()) bridge_util::AppendLogLine(folder + "/Logs/handoff.log", text);
}

// The path made absolute against the working folder, "." and ".." resolved
// and closing separators dropped; nothing for an empty path.
std::optional<std::string> AbsolutePath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool IsDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A clearance number: 1 to 11 characters of digits with at most one '.',
// which is neither first nor last and is followed by at most 5 digits,
// greater than 0 and at most `maximum`.
bool IsClearanceNumber(std::string_view text, double maximum) {
    if (text.empty() || text.size() > 11) return false;
    size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        if (dot == 0 || dot + 1 == text.size() || text.size() - dot - 1 > 5) return false;
        if (!IsDigits(text.substr(0, dot)) || !IsDigits(text.substr(dot + 1))) return false;
    } else if (!IsDigits(text)) {
        return false;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0 && value <= maximum;
}

// The Fusion build's optional clearance word: a number in mm (at most 10,000)
// or mil (at most 393,700) by the same rule; any other word gives nothing.
std::optional<std::string> FusionClearance(const std::string& word) {
    auto ends = [&](std::string_view unit) {
        return word.size() > unit.size() && word.compare(word.size() - unit.size(), unit.size(), unit) == 0;
    };
    std::string_view number;
    double maximum = 0;
    if (ends("mil")) {
        number = std::string_view(word).substr(0, word.size() - 3);
        maximum = 393700;
    } else if (ends("mm")) {
        number = std::string_view(word).substr(0, word.size() - 2);
        maximum = 10000;
    } else {
        return std::nullopt;
    }
    if (!IsClearanceNumber(number, maximum)) return std::nullopt;
    return word;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Steps shared by the builds once the input exists: clipboard, target,
// hand-over, messages, exit code.
int HandOver(const std::string& path, const std::string& settingsPath, const std::string& clearance) {
    std::string clipboardError;
    const bool clipboardSet = PublishToClipboard(path, ClipboardTextsOf(kProfile), clipboardError);
    if (clipboardSet)
        Log("Clipboard: CF_UNICODETEXT and CF_HDROP updated: " + path);
    else
        Log("Clipboard warning: " + clipboardError);

    const Policy policy = PolicyOf(kProfile);
    const Target target = ReadTarget(policy, settingsPath);
    DispatchResult result;
    const bool handedOver = Dispatch(policy, target, path, clearance, result);
    if (!target.Enabled) {
        Log("AfterExport target disabled or not configured.");
        if (clipboardSet) {
            std::string shown = kProfile.infoBoxShowsFullPath ? path : std::filesystem::path(path).filename().string();
            bridge_ui::ShowMessage(bridge_ui::MessageIcon::Information, kProfile.title,
                                   std::string(kProfile.infoBoxText) + "\n\n" + shown);
        }
        return clipboardSet ? kNoTarget : kNoTargetNoClipboard;
    }
    if (handedOver) {
        if (kProfile.kind == BuildKind::Cadstar && result.route == DispatchResult::Route::Mailslot)
            Log("Route: mailslot write accepted: " + target.MailslotName);
        Log(ImportedMessage(policy, result));
        Log(kProfile.handedOverLogLine);
    } else {
        Log("AfterExport warning: " + result.error);
        if (kProfile.warnsOnFailedHandover)
            bridge_ui::ShowMessage(bridge_ui::MessageIcon::Warning, kProfile.title, result.error);
    }
    if (clipboardSet) return handedOver ? kHandedOver : kHandoverFailed;
    return handedOver ? kClipboardFailed : kBothFailed;
}

int RunCadstar(const std::vector<std::string>& words) {
    if (words.size() < 2 || words.size() % 2 != 0) return kBadWords;
    std::string dataFolder;
    if (!DataFolder(dataFolder)) return kNoDataFolder;
    std::optional<std::string> path = AbsolutePath(words[1]);
    std::string settingsPath = dataFolder + "/BridgeTarget.ini";
    bool settingsSeen = false;
    std::optional<std::string> clearance;
    for (size_t i = 2; i + 1 < words.size(); i += 2) {
        const std::string& name = words[i];
        const std::string& value = words[i + 1];
        if (name == "--settings" && !settingsSeen) {
            std::optional<std::string> absolute = AbsolutePath(value);
            if (!absolute) return kBadWords;
            settingsPath = *absolute;
            settingsSeen = true;
        } else if (name == "--space-mm" && !clearance && IsClearanceNumber(value, 10000)) {
            clearance = value + "mm";
        } else {
            return kBadWords;
        }
    }
    if (clearance)
        Log("SPACE from configured CADSTAR rules: " + *clearance);
    else
        Log("SPACE omitted: no verified rule value supplied.");
    if (!path || (!IsRegularFile(*path) && !IsFolder(*path))) {
        Log("Exported ODB++ file or folder is missing: " + (path ? *path : words[1]));
        bridge_ui::ShowMessage(bridge_ui::MessageIcon::Error, kProfile.title,
                               "The ODB++ input file or folder does not exist.");
        return kMissingInput;
    }
    return HandOver(*path, settingsPath, clearance.value_or(""));
}

// Fusion and OrCAD: the archive path as given, and (Fusion) a clearance word.
int RunArchiveBuild(const std::vector<std::string>& words) {
    const bool fusion = kProfile.kind == BuildKind::Fusion;
    if (fusion ? (words.size() != 2 && words.size() != 3) : words.size() != 2) return kBadWords;
    if (fusion && words.size() == 3 && words[1] == "--export-progress") {
        const std::string& word = words[2];
        uint32_t pid = 0;
        auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), pid);
        if (word.empty() || word[0] < '1' || word[0] > '9' || error != std::errc() ||
            end != word.data() + word.size() || pid == 0)
            return kBadProcessId;
        return bridge_progress::RunProgressMode(kProfile.title, pid);
    }
    std::string dataFolder;
    if (!DataFolder(dataFolder)) return kNoDataFolder;
    const std::string& path = words[1];
    std::optional<std::string> clearance;
    if (fusion && words.size() == 3) clearance = FusionClearance(words[2]);
    if (path.empty() || !IsRegularFile(path)) {
        Log("Exported archive is missing: " + path);
        return kMissingInput;
    }
    return HandOver(path, dataFolder + "/BridgeTarget.ini", clearance.value_or(""));
}

}  // namespace

}  // namespace bridge_handoff

int main(int argc, char** argv) {
    if (auto code = bridge_handoff::RunClipboardKeeperIfAsked(argc, argv)) return *code;
    std::vector<std::string> words(argv, argv + argc);
    if (bridge_handoff::kProfile.kind == bridge_handoff::BuildKind::Cadstar) return bridge_handoff::RunCadstar(words);
    return bridge_handoff::RunArchiveBuild(words);
}
