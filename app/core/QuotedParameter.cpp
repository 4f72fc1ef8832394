#include "app/core/QuotedParameter.h"

namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

}  // namespace

std::string GetQuotedParameter(std::string_view text, std::string_view key) {
    std::string pattern(key);
    pattern += "=\"";
    if (text.size() < pattern.size()) return {};
    for (size_t start = 0; start + pattern.size() <= text.size(); ++start) {
        if (!EqualsNoCase(text.substr(start, pattern.size()), pattern)) continue;
        std::string_view rest = text.substr(start + pattern.size());
        std::string value(rest.substr(0, rest.find('"')));
        for (char& c : value)
            if (c == '\x01') c = '\'';
        return value;
    }
    return {};
}
