/*
 * Checks two texts of a native ODB++ export, the set-up profile and the completion log, and throws
 * at the first thing that is not as reviewed. Both are walked with ForEachLine, whose callbacks
 * return early to go on to the next line; only an exception stops the walk. The profile parser
 * collects options, layers and copper numbers in one pass and judges completeness afterwards, once
 * the whole text has been seen. PreflightSetupProfile feeds it from a file and logs the totals.
 */
#include "exporters/pads/SetupProfile.h"

#include <charconv>
#include <map>
#include <regex>

#include "bridgecommon/OdbJobCheck.h"
#include "exporters/pads/PadsState.h"

namespace pads_export {

namespace {

// Calls `visit` with each line (split at LF; a last line without LF counts).
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // Text ending in LF gives one more, empty line, and empty text a single empty line, so
            // visitors must accept empty input.
            visit(text.substr(start));
            return;
        }
        visit(text.substr(start, end - start));
        start = end + 1;
    }
}

// Quotes inside an expected value are part of it: the profile's values are compared with their
// quotes still on.
struct ReviewedOption {
    const char* key;
    const char* expected;
};

// In byte order of the keys.
constexpr ReviewedOption kReviewedOptions[] = {
    {".FILETYPE", "ODBSETUP"},
    {".ODBPP_VERSION", "8.0"},
    {".PACKAGE_OUTLINE", "\"Placement Outline\""},
    {".PINS_NFP_REMOVAL", "\"None\""},
    {".UNITS", "ENGLISH"},
    {".VERSION", "\"3.0\""},
    {".VIAS_NFP_REMOVAL", "\"None\""},
};

constexpr std::string_view kNamePrefix = "..NAME \"";
constexpr std::string_view kIncludePrefix = "...INCLUDE ";
constexpr std::string_view kMappedPrefix = "...MAPPEDTO LAYER";

}  // namespace

SetupProfile ParseOdbSetupProfile(std::string_view text) {
    std::map<std::string, std::string> fields;
    SetupProfile profile;
    std::set<std::string> included;
    std::set<int32_t> copper;
    bool inLayers = false;
    std::string current;

    ForEachLine(text, [&](std::string_view raw) {
        const std::string line = odb_check::Trim(raw);
        // One leading dot marks a section or an option: ".UNITS ENGLISH" gives key ".UNITS" and
        // value "ENGLISH". Such a line also ends the current layer, and only a bare
        // .LAYERS_TO_EXPORT turns layer parsing on.
        if (line.size() >= 2 && line[0] == '.' && line[1] != '.') {
            inLayers = line == ".LAYERS_TO_EXPORT";
            current.clear();
            const size_t blank = line.find_first_of(" \t");
            if (blank == std::string::npos) return;
            if (!fields.emplace(line.substr(0, blank), odb_check::Trim(std::string_view(line).substr(blank))).second)
                Fail("Duplicate native profile field.");
            return;
        }
        if (!inLayers) return;
        if (line.starts_with(kNamePrefix)) {
            if (line.back() != '"' || line.size() < kNamePrefix.size()) Fail("Invalid native layer name.");
            // The prefix has 8 characters and the closing quote is one more: ..NAME "TOP" has 12,
            // so 3 are taken from index 8. A line that is just the prefix also ends in a quote; it
            // gives an empty name, refused below.
            current = line.size() > kNamePrefix.size() ? line.substr(8, line.size() - 9) : std::string();
            if (current.empty() || !profile.layerNames.insert(current).second) Fail("Duplicate native profile layer.");
        } else if (line.starts_with(kIncludePrefix)) {
            if (current.empty()) Fail("Native layer inclusion has no layer name.");
            if (line == "...INCLUDE NO")
                Fail("Native ODB++ profile disables layer \"" + current +
                     "\". Review the board's native ODB++ setup before using O++. No handoff.");
            if (line != "...INCLUDE YES" || !included.insert(current).second)
                Fail("Invalid or duplicate native inclusion for layer \"" + current + "\". No handoff.");
        } else if (line.starts_with(kMappedPrefix)) {
            const std::string digits = line.substr(kMappedPrefix.size());
            // Keeps out a minus sign, which from_chars would accept; what can still fail there is
            // a number too large for int32_t.
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                Fail("Invalid physical copper number.");
            int32_t number = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (error != std::errc() || end != digits.data() + digits.size())
                Fail("Physical copper number out of range.");
            if (current.empty() || number < 1 || number > 128 || !copper.insert(number).second)
                Fail("Invalid/duplicate native copper mapping.");
        }
    });

    if (profile.layerNames.empty() || copper.empty())
        Fail("No reviewed native fabrication stackup in ODBSetup.eocf. Run and review native ODB++ setup first.");
    // A name gets into `included` only as the current layer, so the sets differ just when some
    // layer has no inclusion line.
    if (included != profile.layerNames) Fail("Native profile is missing explicit layer inclusion flags.");
    const int32_t count = static_cast<int32_t>(copper.size());
    // The numbers are distinct and start at 1 or above, so a gap leaves one up to the count
    // missing: 1, 2 and 4 give count 3, and 3 is not found.
    for (int32_t number = 1; number <= count; ++number)
        if (!copper.count(number)) Fail("Native profile has a gap in physical copper layers.");
    profile.copperLayers = count;
    for (const ReviewedOption& option : kReviewedOptions) {
        auto found = fields.find(option.key);
        const std::string value = found == fields.end() ? std::string() : found->second;
        // A missing option reads as an empty string, which equals none of the expected values.
        if (value != option.expected)
            Fail(std::string("Native ODB++ profile option ") + option.key + " is \"" + value + "\"; expected " +
                 option.expected + ". Review the board's native ODB++ setup. No handoff.");
    }
    return profile;
}

void PreflightSetupProfile(const std::string& path) {
    const SetupProfile profile = ParseOdbSetupProfile(odb_check::ReadRequiredFile(path, kProfileReadLimit));
    WriteBridgeLog("PROFILE preflight only: copper=" + std::to_string(profile.copperLayers) +
                   " selected=" + std::to_string(profile.layerNames.size()));
}

void CheckCompletionLog(std::string_view text, bool reviewDescriptions) {
    // An empty or cut-off log shows no errors either, so their absence counts only together with
    // the completion text.
    if (text.find("Process Completed at") == std::string_view::npos) Fail("Native completion log is missing.");
    const std::regex reviewed(
        "^    WARNING: Invalid property value for property \"DESCRIPTION\" of component \"C[0-9]+\"\\. Property value "
        "cannot contain newline or delimiter or non-ASCII characters hence replacing it with a \"blank\"\\.$",
        std::regex::ECMAScript);
    int warnings = 0;
    ForEachLine(text, [&](std::string_view raw) {
        std::string_view line = raw;
        // The pattern must match the whole line, so a CR left from a CRLF ending would get a
        // reviewed warning refused.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find("ERROR:") != std::string_view::npos || line.find("FATAL:") != std::string_view::npos)
            Fail("Native exporter reported errors; no handoff.");
        if (line.find("WARNING:") == std::string_view::npos) return;
        ++warnings;
        if (!reviewDescriptions || !std::regex_match(line.begin(), line.end(), reviewed))
            Fail("Native exporter warning needs review; see native logs. No handoff.");
    });
    if (warnings == 0) return;
    // Matching text alone is not enough: 14 or 16 such lines are refused too. A log without
    // warnings was accepted above, with or without the approval.
    if (warnings != kReviewedWarningCount)
        Fail("Changed warning set; this test approval covers only the reviewed ProductIntro DESCRIPTION warnings.");
    WriteBridgeLog(
        "WARN explicitly reviewed 15 native DESCRIPTION normalization warnings; attributes are not lossless.");
}

}  // namespace pads_export
