#include "app/core/FileNameMatch.h"

#include <QChar>
#include <string>
#include <vector>

#include "app/core/Utf8Text.h"

namespace {

// Invalid bytes become values past the Unicode range, so they can never
// equal a real character.
constexpr char32_t kRawByteBase = 0x110000;

// Calls visit with each character of the text; a byte that starts no valid
// sequence comes as kRawByteBase + its value.
template <typename Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
    std::string terminated(text);
    for (size_t at = 0; at < terminated.size();) {
        char32_t codePoint;
        int step = DecodeUtf8Sequence(terminated.c_str() + at, codePoint);
        if (step == 0) {
            codePoint = kRawByteBase + static_cast<unsigned char>(terminated[at]);
            step = 1;
        }
        visit(codePoint);
        at += static_cast<size_t>(step);
    }
}

std::vector<char32_t> FoldedCharacters(std::string_view text) {
    std::vector<char32_t> folded;
    folded.reserve(text.size());
    ForEachCharacter(text, [&](char32_t c) { folded.push_back(c >= kRawByteBase ? c : FoldFileNameCase(c)); });
    return folded;
}

}  // namespace

std::u16string FileNameOrderKey(std::string_view name) {
    std::u16string key;
    key.reserve(name.size());
    ForEachCharacter(name, [&](char32_t c) {
        if (c >= kRawByteBase) {
            key += u'\xFFFF';
            return;
        }
        char32_t upper = QChar::toUpper(c);
        if (upper >= 0x10000) {
            key += static_cast<char16_t>(0xD800 + ((upper - 0x10000) >> 10));
            key += static_cast<char16_t>(0xDC00 + ((upper - 0x10000) & 0x3FF));
        } else {
            key += static_cast<char16_t>(upper);
        }
    });
    return key;
}

char32_t FoldFileNameCase(char32_t codePoint) {
    return QChar::toCaseFolded(codePoint);
}

bool MatchFileNamePattern(std::string_view name, std::string_view pattern) {
    if (pattern == "*" || pattern == "*.*") return true;
    std::vector<char32_t> text = FoldedCharacters(name);
    std::vector<char32_t> wild = FoldedCharacters(pattern);
    // Greedy walk that returns to the last '*' on a mismatch: linear in the
    // common cases, at worst name length x pattern length, never recursive.
    size_t p = 0;
    size_t n = 0;
    size_t starAt = std::string::npos;
    size_t starMatch = 0;
    while (n < text.size()) {
        if (p < wild.size() && wild[p] == U'*') {
            starAt = p++;
            starMatch = n;
        } else if (p < wild.size() && (wild[p] == U'?' || wild[p] == text[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string::npos) {
            p = starAt + 1;
            n = ++starMatch;
        } else {
            return false;
        }
    }
    while (p < wild.size() && wild[p] == U'*') ++p;
    return p == wild.size();
}
