/*
 * Turns a design tool's request, as one text or as words already split, into a checked record.
 * Both Parse and the count-and-array form end in the vector form of ParseArguments, which walks
 * the words twice: once to find the slot for an answer, then to read the options, stopping at the
 * first fault. Options are matched through AfterPrefix without regard to case, and the clearance
 * goes through ParseSpaceValue. The calls share no state; the outcome lies in the returned record,
 * whose Valid is set only as the last step.
 */
#include "app/bridges/ExternalCommandLine.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "app/core/AsciiText.h"
#include "bridgecommon/HandoffAnswer.h"
#include "platform/AnsiCodePage.h"
#include "platform/CommandLine.h"

namespace torvane {

namespace {

// The rest of the word after a prefix that it begins with; false otherwise.
bool AfterPrefix(std::string_view word, std::string_view prefix, std::string_view& rest) {
    if (!StartsWithNoCase(word, prefix)) return false;
    rest = word.substr(prefix.size());
    return true;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsExistingFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Cuts off the unit, reads the rest as one number and scales it: "8mil" leaves "8", which times
// 0.0254 gives 0.2032. `millimetres` is written only on success, so the caller's value stands
// after a refusal.
bool ParseSpaceValue(std::string_view text, double& millimetres) {
    double factor = 1;
    std::string_view number;
    if (EndsWithNoCase(text, "mm")) {
        number = text.substr(0, text.size() - 2);
    } else if (EndsWithNoCase(text, "mil")) {
        number = text.substr(0, text.size() - 3);
        factor = 0.0254;
    } else {
        return false;
    }
    // As the C library's reading: leading white space and a plus sign are
    // taken before the number.
    while (!number.empty() && std::isspace(static_cast<unsigned char>(number.front()))) number.remove_prefix(1);
    // from_chars takes a minus sign but no plus sign, so "+0.2" must lose its plus to be read. A
    // plus that stands alone or before a second sign stays and makes the reading fail.
    if (number.size() > 1 && number.front() == '+' && number[1] != '-' && number[1] != '+') number.remove_prefix(1);
    if (number.empty()) return false;
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must reach right up to the unit: "0.2 mm" leaves a blank unread and is refused.
    if (error != std::errc() || end != number.data() + number.size()) return false;
    // from_chars also reads "inf" and "nan", which must not pass as a clearance.
    if (!std::isfinite(value) || !(value > 0)) return false;
    // The limit applies after the conversion: 393mil is 9.9822 mm and passes, 394mil is 10.0076 mm
    // and is refused.
    if (!(value * factor <= kMaxSpaceMm)) return false;
    millimetres = value * factor;
    return true;
}

TExternalCommandLine TExternalCommandLine::Parse(std::string_view text) {
    std::u16string check;
    if (!mivra::platform::DecodeUtf8(text, check)) {
        TExternalCommandLine failed;
        failed.Error = "The Windows command line could not be parsed.";
        return failed;
    }
    // The text has no program name, so one is put in front for the splitter and its word removed
    // again; without it the erase below would drop the request's own first word.
    std::string line = "Mivra.exe ";
    line += text;
    std::vector<std::string> words = mivra::platform::SplitWindowsCommandLine(line);
    words.erase(words.begin());
    return ParseArguments(words);
}

TExternalCommandLine TExternalCommandLine::ParseArguments(int count, const char* const* words) {
    std::vector<std::string> list;
    // A null array gives no words; a null entry becomes an empty word, which the parsing refuses
    // as an unknown option.
    for (int i = 0; words && i < count; ++i) list.emplace_back(words[i] ? words[i] : "");
    return ParseArguments(list);
}

TExternalCommandLine TExternalCommandLine::ParseArguments(const std::vector<std::string>& words) {
    TExternalCommandLine r;
    if (words.empty()) {
        r.Error = "No external command was supplied.";
        return r;
    }
    // This runs before the checks below because they return at the first fault: a request refused
    // at its first word can still be answered through a slot named in its last.
    for (const std::string& word : words) {
        std::string_view rest;
        if (AfterPrefix(word, bridge_handoff::kReplyOption, rest) && bridge_handoff::IsReplySlotName(rest)) {
            r.ReplyTo = std::string(rest);
            break;
        }
    }
    bool versionSeen = false;
    bool nameSeen = false;
    bool replySeen = false;
    for (const std::string& word : words) {
        std::string_view w(word), rest;
        bool open = AfterPrefix(w, "-open-odbpp:", rest);
        if (open || AfterPrefix(w, "-import-odbpp:", rest)) {
            // Kind doubles as the mark that a command was read, so a repeated command is refused
            // even when both are alike.
            if (r.Kind != ExternalRequestKind::kNone) {
                r.Error = "Only one ODB++ command may be supplied.";
                return r;
            }
            if (rest.empty()) {
                r.Error = "The ODB++ input path is missing.";
                return r;
            }
            r.Kind = open ? ExternalRequestKind::kOpen : ExternalRequestKind::kImport;
            r.InputPath = std::string(rest);
        } else if (AfterPrefix(w, "-space:", rest)) {
            if (r.SpaceGiven) {
                r.Error = "The space option was supplied more than once.";
                return r;
            }
            // Set before the value is checked, so a record refused for a bad value has SpaceGiven
            // true and SpaceMm still 0.
            r.SpaceGiven = true;
            if (!ParseSpaceValue(rest, r.SpaceMm)) {
                r.Error = "Invalid space value. Use a positive value followed by mm or mil.";
                return r;
            }
        } else if (AfterPrefix(w, "-bridge-version:", rest)) {
            if (versionSeen) {
                r.Error = "The bridge version was supplied more than once.";
                return r;
            }
            versionSeen = true;
            if (rest.empty()) {
                r.Error = "The bridge version is missing.";
                return r;
            }
            r.BridgeVersion = std::string(rest);
        } else if (AfterPrefix(w, "-bridge:", rest)) {
            if (nameSeen) {
                r.Error = "The bridge name was supplied more than once.";
                return r;
            }
            nameSeen = true;
            if (rest.empty()) {
                r.Error = "The bridge name is missing.";
                return r;
            }
            r.BridgeName = std::string(rest);
        } else if (AfterPrefix(w, bridge_handoff::kReplyOption, rest)) {
            if (replySeen) {
                r.Error = "The reply slot was supplied more than once.";
                return r;
            }
            replySeen = true;
            // Stricter than the first pass: a malformed slot refuses the request even when another
            // word names a good one, which ReplyTo then holds.
            if (!bridge_handoff::IsReplySlotName(rest)) {
                r.Error = "The reply slot is not one of a bridge.";
                return r;
            }
        } else {
            r.Error = "Unknown command-line option: " + word;
            return r;
        }
    }
    if (r.Kind == ExternalRequestKind::kNone) {
        r.Error = "An open-odbpp or import-odbpp command is required.";
        return r;
    }
    // An archive is judged by the ending of its name alone, and its existence is not tested here;
    // a folder must exist at this moment.
    if (EndsWithNoCase(r.InputPath, ".zip") || EndsWithNoCase(r.InputPath, ".tar") ||
        EndsWithNoCase(r.InputPath, ".tgz") || IsExistingFolder(r.InputPath)) {
        r.Valid = true;
    } else {
        r.Error = "The ODB++ input must be an existing folder or a .zip, .tar, or .tgz archive.";
    }
    return r;
}

}  // namespace torvane
