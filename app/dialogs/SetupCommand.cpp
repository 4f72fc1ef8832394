/*
 * Parses one typed line and turns it into a read or a write of the main settings file. The line is
 * first answered as unknown, and only a full "[section].key=" replaces that answer with a query or
 * a set. A set is read back from the file, so the answer shows what the file now gives and not
 * what was typed.
 */
#include "app/dialogs/SetupCommand.h"

#include <algorithm>
#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/IniSettings.h"
#include "app/core/TextSearch.h"

namespace {

constexpr int kSpanLimit = 63;  // "[" section "]." and "]." key "=" stay below it
constexpr size_t kValueLimit = 126;
constexpr int kReadBackSize = 128;
// Passed as the default, so that a missing key can be told from a key whose value is empty.
constexpr const char* kUndefinedMarker = "\x01";

// The value of [section] key, or false when the key is not defined.
bool ReadBack(const std::string& section, const std::string& key, std::string& value) {
    char buffer[kReadBackSize] = "";
    IniReadString(section.c_str(), key.c_str(), buffer, sizeof buffer, kUndefinedMarker);
    if (std::strcmp(buffer, kUndefinedMarker) == 0) {
        value.clear();
        return false;
    }
    value = buffer;
    return true;
}

std::string Answer(const SetupCommandResult& r) {
    return "[" + r.section + "]." + r.key + "=" + (r.defined ? r.value : std::string("Undefined"));
}

}  // namespace

SetupCommandResult RunSetupCommand(const std::string& line) {
    SetupCommandResult result;
    std::string text(TrimAscii(line, " "));
    if (text.empty()) return result;
    result.kind = SetupCommandResult::Kind::Unknown;
    result.message = text;
    result.title = "Mivra -> Unknown Command";
    if (text[0] != '[') return result;
    int sectionStart = 0, sectionSpan = 0, keyStart = 0, keySpan = 0;
    if (!FindDelimitedSpan(text.c_str(), "[", "].", &sectionSpan, &sectionStart) ||
        !FindDelimitedSpan(text.c_str(), "].", "=", &keySpan, &keyStart) || sectionSpan >= kSpanLimit ||
        keySpan >= kSpanLimit)
        return result;
    // Both spans include their delimiters, three characters in all: "[A].k=5" gives "[A]." and
    // "].k=", each 4 long, so section and key are 1 long and the value starts at 6.
    result.section = text.substr(static_cast<size_t>(sectionStart) + 1, static_cast<size_t>(sectionSpan) - 3);
    result.key = text.substr(static_cast<size_t>(keyStart) + 2, static_cast<size_t>(keySpan) - 3);
    std::string value = text.substr(static_cast<size_t>(keyStart + keySpan));
    if (!value.empty() && value[0] == '?') {
        result.kind = SetupCommandResult::Kind::Query;
        result.defined = ReadBack(result.section, result.key, result.value);
        result.message = Answer(result);
        result.title = "Mivra -> Query";
        return result;
    }
    result.kind = SetupCommandResult::Kind::Set;
    // Only ever shortens; the cut value still fits the read-back buffer with its terminator.
    value.resize(std::min(value.size(), kValueLimit));
    IniWriteString(result.section.c_str(), result.key.c_str(), value.c_str());
    result.defined = ReadBack(result.section, result.key, result.value);
    result.message = Answer(result) + "\r\n\r\nPlease, restart Mivra to have effect!";
    result.title = "Mivra -> Set";
    return result;
}
