#pragma once
// The stand-ins' own coding of the line messages the exporters exchange with
// a design tool, written apart from the exporters' code so that a fault in
// theirs shows against it: fields joined by tabs, and in a field each '%',
// tab, CR and LF written as '%' and two upper-case hexadecimal digits.
// Reading is strict: any other use of '%' makes the line malformed.  Bytes
// travel as lower-case hexadecimal, two digits a byte.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin_wire {

inline bool NeedsEscape(char c) {
    return c == '%' || c == '\t' || c == '\r' || c == '\n';
}

inline std::string JoinLine(const std::vector<std::string>& fields) {
    std::string line;
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) line.push_back('\t');
        first = false;
        for (char c : field) {
            if (!NeedsEscape(c)) {
                line.push_back(c);
                continue;
            }
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            line += code;
        }
    }
    return line;
}

// The value of an upper-case hexadecimal digit, -1 for anything else.
inline int UpperHexDigit(char c) {
    const std::string_view digits = "0123456789ABCDEF";
    const size_t at = digits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The fields of a line; absent when an escape is malformed or names a
// character that needs none.
inline std::optional<std::vector<std::string>> SplitLine(std::string_view line) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '%') {
            const int high = i + 1 < line.size() ? UpperHexDigit(line[i + 1]) : -1;
            const int low = i + 2 < line.size() ? UpperHexDigit(line[i + 2]) : -1;
            if (high < 0 || low < 0) return std::nullopt;
            const char decoded = static_cast<char>(high * 16 + low);
            if (!NeedsEscape(decoded)) return std::nullopt;
            fields.back().push_back(decoded);
            i += 2;
        } else if (c == '\r' || c == '\n') {
            return std::nullopt;
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

inline std::string LowerHex(std::string_view bytes) {
    std::string hex;
    for (unsigned char b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(b));
        hex += pair;
    }
    return hex;
}

// The bytes of lower-case hexadecimal; absent for an odd length or any
// other character.
inline std::optional<std::string> BytesOfLowerHex(std::string_view hex) {
    const std::string_view digits = "0123456789abcdef";
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const size_t high = digits.find(hex[i]), low = digits.find(hex[i + 1]);
        if (high == std::string_view::npos || low == std::string_view::npos) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

}  // namespace standin_wire
