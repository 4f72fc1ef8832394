/*
 * Edits the bytes of a start-up list in one pass over its lines, changing one entry or nothing.
 * ToNarrowText first puts the wanted path into the list's encoding, so that values can be compared
 * as bytes. The pass then notes the numbers in use, the offsets of a matching line and the place
 * for a new one. Each refusal returns before the output, a copy of the input, is touched, so those
 * offsets still fit it at the final cut or insertion.
 */
#include "app/bridges/PadsStartupScripts.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/core/AsciiText.h"
#include "platform/AnsiCodePage.h"

namespace torvane::pads {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kSectionHeader = "[Expedition PE]";
constexpr std::string_view kEntryKey = "Script#";
constexpr int64_t kNumberLimit = 100000;

constexpr const char* kBadEncoding = "Unsupported native scripts.ini encoding.";
constexpr const char* kUnrepresentable = "PADS startup path cannot be represented in its current encoding.";
constexpr const char* kBadNumbering = "Unrecognized native startup numbering.";
constexpr const char* kDuplicateKey = "Duplicate native startup key; review scripts.ini.";
constexpr const char* kForeignEntry = "A PADS Bridge startup entry belongs to another location/user.";
constexpr const char* kAmbiguous = "Missing/ambiguous Expedition PE startup section or duplicate Bridge registration.";

std::string_view FileNamePart(std::string_view value) {
    size_t at = value.find_last_of("\\/");
    return at == std::string_view::npos ? value : value.substr(at + 1);
}

}  // namespace

bool ToNarrowText(std::u16string_view text, bool utf8, std::string& out) {
    out.clear();
    std::string bytes;
    bool ok = utf8 ? mivra::platform::EncodeUtf8(text, bytes) : mivra::platform::EncodeWindows1252(text, bytes);
    if (!ok || bytes.empty()) return false;
    // Up to the terminating NUL, as the conversion of a C string gives it.
    out = bytes.substr(0, bytes.find('\0'));
    return true;
}

bool EditStartupScripts(std::string_view text, std::u16string_view entryPath, bool remove, std::string& out,
                        int* matchCount, std::string& error) {
    out.assign(text);
    *matchCount = 0;
    auto fail = [&error](const char* message) {
        error = message;
        return false;
    };
    if (text.find('\0') != std::string_view::npos) return fail(kBadEncoding);
    bool utf8 = text.substr(0, 3) == kUtf8Mark;
    std::string narrow;
    if (!ToNarrowText(entryPath, utf8, narrow)) return fail(kUnrepresentable);

    int sections = 0;
    bool inside = false;
    size_t insertAt = 0;
    size_t matchStart = 0, matchEnd = 0;
    std::vector<int64_t> numbers;
    for (size_t start = 0; start < text.size();) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        std::string_view line = text.substr(start, end - start);
        std::string trimmed(TrimAscii(line, kBlankTabLineEnd));
        // The mark would otherwise hide a section header standing on the first line.
        if (start == 0 && std::string_view(trimmed).substr(0, 3) == kUtf8Mark) trimmed.erase(0, 3);
        size_t lineStart = start;
        start = end;

        if (!trimmed.empty() && trimmed[0] == '[') {
            if (inside) insertAt = lineStart;
            inside = EqualsNoCase(trimmed, kSectionHeader);
            if (inside) {
                ++sections;
                insertAt = end;
            }
            continue;
        }
        if (!inside) continue;
        // Comments and blank lines move the place too, so a new entry lands after the section's
        // last line.
        insertAt = end;
        size_t eq = trimmed.find('=');
        if (eq == std::string::npos || trimmed[0] == ';' || trimmed[0] == '#') continue;
        std::string key(TrimAscii(std::string_view(trimmed).substr(0, eq), kBlankTabLineEnd));
        std::string value(TrimAscii(std::string_view(trimmed).substr(eq + 1), kBlankTabLineEnd));
        if (key.size() < kEntryKey.size() + 1 ||
            !EqualsNoCase(std::string_view(key).substr(0, kEntryKey.size()), kEntryKey))
            continue;
        int64_t number = 0;
        for (size_t i = kEntryKey.size(); i < key.size(); ++i) {
            // The limit is tested before each digit is added, which keeps the number far from
            // overflow: 1000009 still passes, since 100000 is not above the limit, while 1000010
            // stops at its last digit.
            if (key[i] < '0' || key[i] > '9' || number > kNumberLimit) return fail(kBadNumbering);
            number = number * 10 + (key[i] - '0');
        }
        // Numbers are compared, not spellings, so Script#1 and Script#01 clash.
        if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) return fail(kDuplicateKey);
        numbers.push_back(number);
        // The size test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (EqualsNoCase(value, narrow)) {
            ++*matchCount;
            matchStart = lineStart;
            matchEnd = end;
            continue;
        }
        // Reached only when the whole path differs; the script's name under another path stops a
        // removal as well as an addition.
        if (EqualsNoCase(FileNamePart(value), kStartupScriptName)) return fail(kForeignEntry);
    }
    if (sections != 1 || *matchCount > 1) return fail(kAmbiguous);

    if (remove) {
        // The range includes the line end, so no empty line stays behind.
        if (*matchCount == 1) out.erase(matchStart, matchEnd - matchStart);
        return true;
    }
    if (*matchCount == 1) return true;
    // Takes the lowest free number: with 0, 1 and 3 in use the entry becomes Script#2.
    int64_t next = 0;
    while (std::find(numbers.begin(), numbers.end(), next) != numbers.end()) ++next;
    // A single CR LF anywhere in the file decides for CR LF.
    std::string lineEnd = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string entry = std::string(kEntryKey) + std::to_string(next) + "=" + narrow + lineEnd;
    // When the file ends inside the section without a line feed, the entry would otherwise run on
    // into the last line.
    if (insertAt != 0 && text[insertAt - 1] != '\n') entry = lineEnd + entry;
    out.insert(insertAt, entry);
    return true;
}

}  // namespace torvane::pads
