/*
 * Stores, finds and applies the file-name patterns that assign files to layer roles. Reading and
 * writing go through one key table, so both agree on which key belongs to which role slot;
 * pick-and-place is handled separately under "PnP". ListImportProfiles supplies base names that
 * FindImportProfile turns back into paths for ReadImportProfile. PatternMatches walks a pattern
 * with NextPatternAlternative, and StripCommonPrefix shortens patterns that were derived from
 * whole file names.
 */
#include "app/gerberbrowser/ImportProfiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/core/AsciiText.h"
#include "app/core/FileNameMatch.h"
#include "app/core/IniSettings.h"

namespace {

// The keyed slots in the order the writer writes them.
struct PatternKey {
    const char* key;
    const char* oldKey;  // a name older files use, read when the key is missing
    int slot;
};

// A new keyed role needs just a row here, since the reader and the writer both loop over this
// table. Each slot must be a valid index into ImportProfilePatterns.
const PatternKey kPatternKeys[] = {
    {"Top", nullptr, LayerRoleCode::kTop},
    {"Bottom", nullptr, LayerRoleCode::kBottom},
    {"Mech", nullptr, LayerRoleCode::kMechanical},
    {"StencilTop", nullptr, LayerRoleCode::kStencilTop},
    {"StencilBottom", nullptr, LayerRoleCode::kStencilBottom},
    {"SilkTop", nullptr, ExtraRoleCode(ExtraRole::kTopOverlay)},
    {"SilkBottom", nullptr, ExtraRoleCode(ExtraRole::kBottomOverlay)},
    {"MaskTop", nullptr, ExtraRoleCode(ExtraRole::kTopSolder)},
    {"MaskBottom", nullptr, ExtraRoleCode(ExtraRole::kBottomSolder)},
    {"InfoLayer1", "Info1", ExtraRoleCode(ExtraRole::kInfo1Top)},
    {"InfoLayer2", "Info2", ExtraRoleCode(ExtraRole::kInfo2Bottom)},
    {"InfoLayer3", "Info3", ExtraRoleCode(ExtraRole::kInfo3Top)},
    {"InfoLayer4", "Info4", ExtraRoleCode(ExtraRole::kInfo4Bottom)},
    {"DRILL", nullptr, LayerRoleCode::kDrill},
};

// A missing key and an empty value look the same to the caller: value is emptied and the result is
// false. The size includes the terminating zero, so at most size - 1 characters come back.
bool ReadValue(const std::string& file, const char* key, std::string& value, int size) {
    std::vector<char> buffer(static_cast<size_t>(size), 0);
    IniFileReadString(file.c_str(), kImportProfileSection, key, buffer.data(), size, "");
    value = buffer.data();
    return !value.empty();
}

// Parsing stops at the first character that is not a digit, so "3mm" gives 3. When no number can
// be read, from_chars leaves value untouched and the default stands.
int ReadNumber(const std::string& file, const char* key, int defaultValue) {
    std::string text;
    if (!ReadValue(file, key, text, kIniNumberBufferSize)) return defaultValue;
    int value = defaultValue;
    const char* begin = text.c_str();
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (*begin == '+') ++begin;
    std::from_chars(begin, text.c_str() + text.size(), value);
    return value;
}

}  // namespace

bool ReadImportProfile(const std::string& path, ImportProfilePatterns& patterns, Rs274dSettings& settings) {
    std::error_code error;
    // This test comes before anything is changed, so a missing file leaves the caller's patterns
    // and settings as they were.
    if (!std::filesystem::is_regular_file(path, error)) return false;
    for (std::string& pattern : patterns) pattern.clear();
    for (const PatternKey& key : kPatternKeys) {
        std::string& pattern = patterns[key.slot];
        // The older name is tried when the current key is missing or empty, and it fills the same
        // slot.
        if (!ReadValue(path, key.key, pattern, kProfilePatternBytes) && key.oldKey)
            ReadValue(path, key.oldKey, pattern, kProfilePatternBytes);
    }
    ReadValue(path, "PnP", patterns[LayerRoleCode::kPickAndPlace], kProfilePatternBytes);
    settings.inch = ReadNumber(path, "Inch", 1) != 0;
    settings.absolute = ReadNumber(path, "Abs", 1) != 0;
    settings.integerDigits = ReadNumber(path, "Int", 2);
    settings.decimalDigits = ReadNumber(path, "Dec", 3);
    std::string zero;
    const char omission = ReadValue(path, "Zero", zero, kIniNumberBufferSize) ? AsciiUpperChar(zero[0]) : 'L';
    // Just 'T' and 'D' are kept, in either letter case; a missing key or another letter falls back
    // to 'L'.
    settings.zeroOmission = omission == 'T' || omission == 'D' ? omission : 'L';
    settings.valid = true;
    return true;
}

bool WriteImportProfile(const std::string& path, const ImportProfilePatterns& patterns,
                        const Rs274dSettings& settings) {
    // The writes that follow are collected in the batch, and Commit at the end decides the result,
    // so leaving early without it would skip that step.
    IniFileWriteBatch batch(path.c_str());
    const char* file = path.c_str();
    auto put = [&](const char* key, const std::string& value) {
        // Cut to 259 bytes, which together with the terminating zero fills exactly the buffer the
        // reader uses for a pattern.
        IniFileWriteString(file, kImportProfileSection, key, value.substr(0, kProfilePatternBytes - 1).c_str());
    };
    for (const PatternKey& key : kPatternKeys) put(key.key, patterns[key.slot]);
    IniFileWriteInt(file, kImportProfileSection, "Inch", settings.inch ? 1 : 0);
    IniFileWriteInt(file, kImportProfileSection, "Abs", settings.absolute ? 1 : 0);
    IniFileWriteInt(file, kImportProfileSection, "Int", settings.integerDigits);
    IniFileWriteInt(file, kImportProfileSection, "Dec", settings.decimalDigits);
    put("Zero", std::string(1, settings.zeroOmission));
    put("PnP", patterns[LayerRoleCode::kPickAndPlace]);
    return batch.Commit();
}

// Start with position 0 and pass the same variable back on each call. For ".GTL; .TOP ;;" the
// first call gives ".GTL" and position 5, the second ".TOP" and position 12, and the third skips
// the empty rest and returns false. On false, alternative keeps its previous text.
bool NextPatternAlternative(std::string& alternative, size_t& position, const std::string& pattern) {
    while (position < pattern.size()) {
        size_t end = pattern.find(';', position);
        if (end == std::string::npos) end = pattern.size();
        std::string part = pattern.substr(position, end - position);
        position = end < pattern.size() ? end + 1 : end;
        const size_t first = part.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        const size_t last = part.find_last_not_of(" \t");
        alternative = part.substr(first, last - first + 1);
        return true;
    }
    return false;
}

// An empty pattern matches no file. This relies on empty alternatives being skipped, because an
// empty ending would fit every name.
bool PatternMatches(const std::string& pattern, const std::string& fileName) {
    std::string alternative;
    size_t position = 0;
    while (NextPatternAlternative(alternative, position, pattern))
        if (EndsWithNoCase(fileName, alternative)) return true;
    return false;
}

std::vector<std::string> ListImportProfiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_directory(error)) continue;
        const std::string file = entry.path().filename().string();
        if (!EndsWithNoCase(file, kImportProfileExtension)) continue;
        const std::string name = file.substr(0, file.size() - std::strlen(kImportProfileExtension));
        if (!name.empty() && static_cast<int>(name.size()) < kImportProfileNameLimit) names.push_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return FileNameOrderKey(a) < FileNameOrderKey(b); });
    return names;
}

std::string FindImportProfile(const std::string& folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    // The cut to 127 characters equals the longest name ListImportProfiles returns, so listed
    // names are looked up unshortened.
    const std::string wanted = name.substr(0, kImportProfileNameLimit - 1) + kImportProfileExtension;
    std::error_code error;
    const std::filesystem::path exact = std::filesystem::path(folder) / wanted;
    // The exact spelling wins; the scan below matters where file names are case-sensitive and the
    // stored name differs in letter case.
    if (std::filesystem::is_regular_file(exact, error)) return exact.string();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        // Equal length plus a matching ending amounts to equality of the whole name, letter case
        // ignored.
        if (file.size() == wanted.size() && EndsWithNoCase(file, wanted) && entry.is_regular_file(error))
            return entry.path().string();
    }
    return {};
}

// Compares the patterns column by column, case-sensitively, and cuts all of them at the first
// column that differs. "board.GTL" and "board.GBL" part at index 7, leaving "TL" and "BL". With
// fewer than two non-empty patterns there is nothing to compare, and they stay whole.
void StripCommonPrefix(ImportProfilePatterns& patterns) {
    std::vector<std::string*> used;
    for (std::string& pattern : patterns)
        if (!pattern.empty()) used.push_back(&pattern);
    if (used.size() < 2) return;
    auto at = [](const std::string& text, size_t i) { return i < text.size() ? text[i] : '\0'; };
    for (size_t i = 0; i + 1 < kProfilePatternBytes; ++i) {
        size_t reference = 0;
        while (reference < used.size() && at(*used[reference], i) == '\0') ++reference;
        // Every pattern has ended without a difference, as with identical patterns; cutting here
        // would leave them empty, so nothing is removed.
        if (reference == used.size()) return;
        const char c = at(*used[reference], i);
        bool differs = false;
        for (size_t k = reference + 1; k < used.size() && !differs; ++k) differs = at(*used[k], i) != c;
        if (!differs) continue;
        // A difference in the very first column means there is no common beginning.
        if (i == 0) return;
        for (std::string* pattern : used) pattern->erase(0, std::min(i, pattern->size()));
        return;
    }
}
