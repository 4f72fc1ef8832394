/*
 * Turns one exported path into a request and hands it to the target of a bridge. ReadTarget fills
 * the target from the settings file; Dispatch checks executable and path, lets BuildRequest fill
 * the template, adds the reply option when an answer is awaited and checks the final length. Only
 * then does Deliver choose between mailslot and program start, and Confirmed turns Mivra's answer
 * into success or failure. The policy is passed down to these steps and decides where bridges
 * differ, while the DispatchResult collects request, route and error on the way.
 */
#include "bridgecommon/Handoff.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridgecommon/BridgeTargetSettings.h"
#include "bridgecommon/HandoffAnswer.h"
#include "bridgecommon/HandoffTransport.h"
#include "platform/AsciiText.h"
#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "platform/LastError.h"
#include "platform/ProcessStart.h"
#include "platform/Registry.h"

namespace bridge_handoff {

namespace {

// stat follows links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The path without trailing separators (a root keeps its one).
std::string WithoutTrailingSeparators(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && IsSeparator(path[end - 1])) --end;
    return path.substr(0, end);
}

// The folder part: the path without its last component and the separators
// before it; a root keeps its separator.
std::string ParentFolder(const std::string& path) {
    // "/out/job/" gives "/out", "/job" gives "/", and a bare "job" gives an empty text.
    std::string trimmed = WithoutTrailingSeparators(path);
    size_t cut = trimmed.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    size_t end = cut;
    while (end > 0 && IsSeparator(trimmed[end - 1])) --end;
    return end == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, end);
}

// Trailing separators are dropped first, so "/out/job/" gives "job" and not an empty name; the
// root alone gives an empty one.
std::string LastComponent(const std::string& path) {
    std::string trimmed = WithoutTrailingSeparators(path);
    size_t cut = trimmed.find_last_of("/\\");
    return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

std::string FolderPlaceholderValue(const Policy& policy, const std::string& exportedPath) {
    switch (policy.directory) {
        case DirectoryRule::ExportedPath:
            return exportedPath;
        case DirectoryRule::FolderItselfOrParent:
            // The disk decides here: a path that is no folder at this moment is treated as a file
            // and gives its parent.
            if (IsFolder(exportedPath)) return WithoutTrailingSeparators(exportedPath);
            return ParentFolder(exportedPath);
        case DirectoryRule::ParentFolder:
            break;
    }
    return ParentFolder(exportedPath);
}

// A path that a quoted template word cannot carry as it is: a double quote
// ends the word, a backslash before the closing quote escapes it, and control
// characters break the line.
bool IsUnsafeRequestPath(std::string_view path) {
    if (!path.empty() && path.back() == '\\') return true;
    // Read as unsigned: as signed chars, the UTF-8 bytes from 0x80 up would be negative, fall
    // below 0x20 and refuse every non-ASCII path.
    for (unsigned char c : path)
        if (c == '"' || c < 0x20 || c == 0x7F) return true;
    return false;
}

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string CommandLineText(const Policy& policy, const std::string& executable, const std::string& request) {
    std::string line;
    switch (policy.executableQuoting) {
        case ExecutableQuoting::IfNeeded:
            line = bridge_util::QuoteArgument(executable);
            break;
        case ExecutableQuoting::Always:
            line = mivra::platform::QuoteWindowsArgument(executable);
            // Adds the quotes when the helper gave the word back without them, so that this rule
            // holds for plain words too.
            if (line.empty() || line.front() != '"') line = '"' + line + '"';
            break;
        case ExecutableQuoting::PlainQuotes:
            line = '"' + executable + '"';
            break;
    }
    if (!request.empty()) line += ' ' + request;
    return line;
}

bool StartTarget(const Policy& policy, const std::string& executable, const std::string& request,
                 DispatchResult& result) {
    // Set before the start, so that a failed start can still be logged with its command line.
    result.commandLine = CommandLineText(policy, executable, request);
    std::vector<std::string> arguments{executable};
    // The request is a Windows command line; the program gets its words.
    std::vector<std::string> words = mivra::platform::SplitWindowsCommandLine("bridge " + request);
    // The word "bridge" held the place of the program name during the split, so that the request's
    // first word was split as an argument; it is left out here.
    arguments.insert(arguments.end(), words.begin() + 1, words.end());
    // The program starts in its own folder, not in that of the exporter.
    int pid = mivra::platform::StartProgramInFolder(executable, arguments, ParentFolder(executable));
    if (pid < 0) {
        // The error code is read at once, before another call can replace it.
        result.error = policy.texts.startFailed + std::to_string(mivra::platform::GetLastError());
        return false;
    }
    // The process runs from the start: nothing is suspended that would need
    // resuming, so the resume failures cannot happen here.
    AllowSetForegroundWindow(static_cast<uint32_t>(pid));
    result.route = DispatchResult::Route::Started;
    return true;
}

// The request to the running target's mailslot, else to a start of the
// program, by the policy's road.  `mivra` gets the process the request was
// written to when it went by the mailslot.
bool Deliver(const Policy& policy, const Target& target, const std::string& executable, DispatchResult& result,
             ProcessHandle& mivra) {
    // Under `RunningTargetFirst`, a target that is not running gets no mailslot write at all;
    // under `MailslotFirst`, the write itself is the test.
    if (policy.road == RoadChoice::RunningTargetFirst && !IsTargetRunning(target.MailslotName, executable))
        return StartTarget(policy, executable, result.request, result);
    // Opened before the write, so that the handle is that process's even
    // when it ends right after.
    ProcessHandle receiver = ProcessHandle::Open(MailslotProcessId(target.MailslotName));
    if (SendToRunningTarget(target.MailslotName, result.request, executable)) {
        result.route = DispatchResult::Route::Mailslot;
        // Handed over only on this route; after a program start, the caller's handle stays as the
        // caller made it.
        mivra = std::move(receiver);
        return true;
    }
    // `Fail` applies only when the settings hold a bridge mailslot name; with any other text
    // there, the program is started in spite of it.
    if (policy.onMailslotRefused == MailslotRefusal::Fail && IsBridgeMailslotName(target.MailslotName)) {
        result.error = policy.texts.mailslotRefused;
        return false;
    }
    return StartTarget(policy, executable, result.request, result);
}

std::string Seconds(int milliseconds) {
    // Rounds up, so a wait of 1,500 ms reads as 2 and a short one never as 0.
    return std::to_string((milliseconds + 999) / 1000);
}

// Whether Mivra answered that it imported the delivered request; the error
// tells why not.
bool Confirmed(const Policy& policy, ReplySlot& reply, ProcessHandle mivra, DispatchResult& result) {
    const Answer answer = reply.Wait(std::move(mivra));
    switch (answer.kind) {
        case Answer::Kind::Imported:
            result.imported = answer.text;
            return true;
        case Answer::Kind::Refused:
            result.error = policy.texts.answerRefused + answer.text;
            break;
        case Answer::Kind::Ended:
            result.error = policy.texts.mivraEnded;
            break;
        case Answer::Kind::Late:
            // `taken` separates the two late cases: Mivra has the request but reported no import,
            // or it never took the request.
            result.error =
                (answer.taken ? policy.texts.importMissing : policy.texts.answerMissing) + Seconds(answer.waitedMs);
            break;
    }
    // Takes back the route that Deliver set, since an unconfirmed request is no delivery; the
    // request and the command line stay in the result.
    result.route = DispatchResult::Route::None;
    result.notDelivered = true;
    return false;
}

}  // namespace

std::string ReadIniString(const std::string& file, const char* section, const char* key) {
    return mivra::platform::GetPrivateProfileTextUtf8(section, key, "", file.c_str());
}

int ReadIniInt(const std::string& file, const char* section, const char* key, int defaultValue) {
    // A missing key and an empty value both read as an empty text, so the key list has to tell
    // them apart: only the missing key gets the default.
    const std::string keys = mivra::platform::GetPrivateProfileTextUtf8(section, nullptr, nullptr, file.c_str());
    bool present = false;
    for (size_t at = 0; at < keys.size() && !present;) {
        size_t end = keys.find('\0', at);
        if (end == std::string::npos) end = keys.size();
        std::string_view name(keys.data() + at, end - at);
        // The equal length comes first: it keeps `key[k]` within the key and stops "Enabled" from
        // matching a longer name that begins with it.
        present = name.size() == std::strlen(key);
        for (size_t k = 0; present && k < name.size(); ++k)
            present = mivra::platform::AsciiLowerChar(name[k]) == mivra::platform::AsciiLowerChar(key[k]);
        at = end + 1;
    }
    if (!present) return defaultValue;
    const std::string value = ReadIniString(file, section, key);
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    // Steps over the sign in either case; only '-' is remembered.
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    // The digits are read into 32 bits and wrap, as the profile function does.
    uint32_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        number = number * 10u + static_cast<uint32_t>(value[i] - '0');
    // Negated while unsigned, where wrapping is well defined: "-1" becomes 4294967295 and then -1
    // as an int.
    if (negative) number = 0u - number;
    return static_cast<int>(number);
}

Target ReadTarget(const Policy& policy, const std::string& settingsPath) {
    Target target;
    // An empty `SettingsPath` in the result shows that nothing was read. The resolved path serves
    // this check only; the readers get the path as given.
    if (!IsRegularFile(mivra::platform::ResolveProfilePath(settingsPath))) return target;

    if (policy.sections == SectionRule::AfterExportElseTarget) {
        torvane::bridge::TBridgeTargetSettings settings;
        // Without entries in either section, the target is returned untouched, still without a
        // settings path.
        if (!torvane::bridge::ReadBridgeTargetSettings(settingsPath, settings)) return target;
        target.Enabled = settings.Enabled;
        target.ProgramName = settings.ProgramName;
        target.ExecutablePath = settings.ExecutablePath;
        target.Arguments = settings.Arguments;
        target.MailslotName = settings.MailslotName;
        target.ExportDirectory = settings.ExportDirectory;
        target.SettingsPath = settingsPath;
        return target;
    }

    int enabled = 0;
    if (policy.sections == SectionRule::TargetThenAfterExport) {
        // The default of -1 makes a missing key look like a negative one, and both pass on to
        // "AfterExport". A 0 in "Target" is an answer of its own and disables the target, even
        // when "AfterExport" says 1.
        enabled = ReadIniInt(settingsPath, "Target", "Enabled", -1);
        if (enabled < 0) enabled = ReadIniInt(settingsPath, "AfterExport", "Enabled", 0);
    } else {
        enabled = ReadIniInt(settingsPath, "AfterExport", "Enabled", 0);
    }
    // The fallback works value by value, so one target may be put together from both sections; an
    // empty value in "Target" does not hide one in "AfterExport".
    auto value = [&](const char* key) {
        if (policy.sections == SectionRule::AfterExportOnly) return ReadIniString(settingsPath, "AfterExport", key);
        std::string fromTarget = ReadIniString(settingsPath, "Target", key);
        return fromTarget.empty() ? ReadIniString(settingsPath, "AfterExport", key) : fromTarget;
    };
    target.Enabled = enabled != 0;
    target.ProgramName = value("ProgramName");
    target.ExecutablePath = value("ExecutablePath");
    // Both sections are asked for "ExecutablePath" before either is asked for "Executable", so the
    // former in "AfterExport" wins over the latter in "Target".
    if (target.ExecutablePath.empty()) target.ExecutablePath = value("Executable");
    target.Arguments = value("Arguments");
    target.MailslotName = value("MailslotName");
    target.ExportDirectory = ReadIniString(settingsPath, "Export", "Directory");
    target.SettingsPath = settingsPath;
    return target;
}

std::string ExpandEnvironment(const std::string& text) {
    std::string out = mivra::platform::ExpandEnvironmentStrings(text);
    // An oversized result is dropped whole rather than cut, since a cut could fall inside a path
    // or a quoted word.
    return out.size() > kMaxRequestBytes ? text : out;
}

void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    // An empty placeholder is found at every position, so the loop below would never end.
    if (placeholder.empty()) return;
    size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        // Moves past the inserted value, so a value that contains the placeholder cannot be
        // replaced again and again.
        at += value.size();
    }
}

bool HasOptionWord(std::string_view text, std::string_view optionPrefix) {
    if (optionPrefix.empty()) return false;
    // Written as a sum because the sizes are unsigned: a difference would wrap when the text is
    // shorter than the prefix.
    for (size_t at = 0; at + optionPrefix.size() <= text.size(); ++at) {
        // In "-open:x-bridge:y" the second option is not found, as it stands inside a word.
        if (at > 0 && !IsWhiteSpace(text[at - 1])) continue;
        bool same = true;
        for (size_t k = 0; k < optionPrefix.size() && same; ++k)
            same = mivra::platform::AsciiLowerChar(text[at + k]) == mivra::platform::AsciiLowerChar(optionPrefix[k]);
        if (same) return true;
    }
    return false;
}

bool HasOption(const Policy& policy, std::string_view text, std::string_view optionPrefix) {
    // By this rule the same letters inside a path or another word count as the option too.
    if (policy.optionMatch == OptionMatch::SubstringExactCase) return text.find(optionPrefix) != std::string_view::npos;
    return HasOptionWord(text, optionPrefix);
}

void AppendBridgeArguments(const Policy& policy, std::string& text) {
    const std::string bridgeWord = "-bridge:\"" + policy.bridgeName + "\"";
    const std::string versionWord = "-bridge-version:\"" + policy.bridgeVersion + "\"";
    // The colon keeps the two searches apart: "-bridge-version:" does not contain "-bridge:". Both
    // look at the text before anything is put in front of it.
    const bool addBridge = !HasOption(policy, text, "-bridge:");
    const bool addVersion = !HasOption(policy, text, "-bridge-version:");
    std::string prefix;
    auto add = [&prefix](const std::string& word) {
        if (!prefix.empty()) prefix += ' ';
        prefix += word;
    };
    if (policy.prefixOrder == PrefixOrder::BridgeThenVersion) {
        if (addBridge) add(bridgeWord);
        if (addVersion) add(versionWord);
    } else {
        if (addVersion) add(versionWord);
        if (addBridge) add(bridgeWord);
    }
    if (prefix.empty()) return;
    // For bridge "A" with version "2", the text -open-odbpp:"/x" becomes -bridge:"A"
    // -bridge-version:"2" -open-odbpp:"/x" under `BridgeThenVersion`.
    text = text.empty() ? prefix : prefix + ' ' + text;
}

void AppendSpaceArgument(const Policy& policy, std::string& text, std::string_view clearance) {
    // The search is by word start here, whatever the bridge's `optionMatch` says.
    if (!policy.passClearance || clearance.empty() || HasOptionWord(text, "-space:")) return;
    if (!text.empty()) text += ' ';
    text += "-space:";
    text += clearance;
}

std::string BuildRequest(const Policy& policy, const Target& target, const std::string& exportedPath,
                         std::string_view clearance) {
    // The environment is expanded before the path goes in, so a folder that is really named
    // "%HOME%" keeps its name. Placeholders pass through as long as no variable of that name is
    // set.
    const std::string configured = policy.expandArguments ? ExpandEnvironment(target.Arguments) : target.Arguments;
    // One pass over the template: a value put in is never searched again.
    const std::string folder = FolderPlaceholderValue(policy, exportedPath);
    const std::string name = LastComponent(exportedPath);
    // Their order does not matter: each name ends in '%', so "%ODBPP%" cannot match the beginning
    // of "%ODBPP_ZIP%".
    const std::pair<std::string_view, std::string_view> placeholders[] = {
        {"%ODBPP%", exportedPath}, {"%ODBPP_ZIP%", exportedPath},       {"%ODBPP_DIR%", folder},
        {"%ODBPP_NAME%", name},    {"%BRIDGE_CAD%", policy.bridgeName}, {"%BRIDGE_VERSION%", policy.bridgeVersion},
    };
    std::string text;
    for (size_t at = 0; at < configured.size();) {
        bool replaced = false;
        for (const auto& [placeholder, value] : placeholders) {
            // Near the end of the template, compare takes the shorter rest, which then simply
            // differs.
            if (configured.compare(at, placeholder.size(), placeholder) != 0) continue;
            text += value;
            at += placeholder.size();
            replaced = true;
            break;
        }
        if (!replaced) text += configured[at++];
    }
    // The bridge words go in front and the clearance at the end, so the filled template stays in
    // one piece between them.
    AppendBridgeArguments(policy, text);
    AppendSpaceArgument(policy, text, clearance);
    return text;
}

bool Dispatch(const Policy& policy, const Target& target, const std::string& exportedPath, std::string_view clearance,
              DispatchResult& result) {
    result = DispatchResult{};
    // A disabled target is a success with route None, so callers must look at the route to learn
    // whether anything was sent.
    if (!target.Enabled) return true;

    const std::string executable = ExpandEnvironment(target.ExecutablePath);
    if (executable.empty() || !IsRegularFile(executable)) {
        if (policy.missingExecutableMeansNoTarget) return true;
        result.error = policy.texts.executableMissing + executable;
        return false;
    }
    // Checked before the request is built, because BuildRequest puts the path into the template
    // without escaping it.
    if (IsUnsafeRequestPath(exportedPath)) {
        result.error = policy.texts.unsafePath + exportedPath;
        return false;
    }
    result.request = BuildRequest(policy, target, exportedPath, clearance);
    // Lives until Dispatch returns and is opened before delivery, so that even an immediate answer
    // finds its slot.
    ReplySlot reply;
    if (policy.awaitAnswer) {
        if (!reply.Open()) {
            result.error = policy.texts.replySlotFailed;
            return false;
        }
        result.request += ' ';
        result.request += kReplyOption;
        result.request += reply.Name();
    }
    // Looks at the finished request, so the word may also come from an expanded variable.
    if (policy.requireOpenOdbppWord && result.request.find("-open-odbpp:") == std::string::npos) {
        result.error = policy.texts.templateWithoutOpen;
        return false;
    }
    // Measured last, so that the bridge words, the clearance and the reply option count towards
    // the limit.
    if (result.request.size() > kMaxMivraRequestBytes) {
        result.error = policy.texts.requestTooLong + std::to_string(result.request.size()) + " bytes.";
        return false;
    }

    ProcessHandle mivra;
    if (!Deliver(policy, target, executable, result, mivra)) return false;
    // Without `awaitAnswer`, an accepted mailslot write or a started program is already the
    // success.
    return !policy.awaitAnswer || Confirmed(policy, reply, std::move(mivra), result);
}

// Meant for a result with `imported` set; without an awaited answer that text is empty.
std::string ImportedMessage(const Policy& policy, const DispatchResult& result) {
    return policy.texts.imported + result.imported + ".";
}

}  // namespace bridge_handoff

namespace bridge_util {

std::string QuoteArgument(std::string_view word) {
    // /opt/app comes back as it is, while "/opt/my app" is quoted because of its blank.
    if (word.empty() || word.find_first_of(" \t\"") == std::string_view::npos) return std::string(word);
    return mivra::platform::QuoteWindowsArgument(word);
}

}  // namespace bridge_util
