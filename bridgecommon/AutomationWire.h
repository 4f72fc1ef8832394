#pragma once
// The messages between an automation client and a design tool's automation
// server (one request, one reply, over a local REQ/REP socket): tab-separated
// fields, each with '%', tab, CR and LF written as %XX.  The field coding is
// shared; each tool's client names its own verbs.  CADSTAR's:
//
//   "ID" object name                        -> "ID" member | "NOID"
//   "CALL" object member kind hasArg [arg]  -> "OK" type [payload] | "FAIL" description
//
// Objects are numbered by the server; 0 is the application.  Result types:
// "E" empty, "O" object (payload: number, "-" for null), "T" text, "TN" null
// text, "I4" / "I2" number, "B" boolean (payload -1 or 0).

#include <string>
#include <string_view>
#include <vector>

namespace bridge_automation::wire {

inline std::string Escape(std::string_view field) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : field) {
        if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
            out += '%';
            out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

inline std::string Unescape(std::string_view field) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size() && digit(field[i + 1]) >= 0 && digit(field[i + 2]) >= 0) {
            out += static_cast<char>(digit(field[i + 1]) * 16 + digit(field[i + 2]));
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

inline std::string Join(const std::vector<std::string>& fields) {
    std::string message;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) message += '\t';
        message += Escape(fields[i]);
    }
    return message;
}

inline std::vector<std::string> Split(std::string_view message) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = message.find('\t', start);
        fields.push_back(Unescape(message.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

}  // namespace bridge_automation::wire
