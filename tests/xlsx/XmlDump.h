#pragma once
// A parsed XML tree as ASCII lines, in the form the reference trees of
// tests/data/xlsx/xml are written in by their Python script: per element in
// document order its depth-indented "{uri}local", its attributes "@{uri}local=value"
// in byte order, and "#text" when it has text.  Every character outside
// printable ASCII, and the backslash, is written "\u{HEX}".

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/pnp/xlsx/Xml.h"

namespace mivra::test {

inline std::string EscapedText(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            c = ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00) + 0x10000;
            ++i;
        }
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%X}", c);
            out += buffer;
        }
    }
    return out;
}

// text as UTF-16 with its byte-order mark, in the order asked.
inline std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

inline void DumpElement(const pnp_xlsx::Xml& xml, uint32_t index, size_t depth, std::string& out) {
    const pnp_xlsx::Node& node = xml.nodes.at(index);
    const std::string indent(2 * depth, ' ');
    out += indent + "{" + EscapedText(node.namespaceUri) + "}" + EscapedText(node.localName) + "\n";
    std::vector<std::string> attributes;
    for (const pnp_xlsx::Attribute& attribute : node.attributes) {
        attributes.push_back(indent + "  @{" + EscapedText(attribute.namespaceUri) + "}" +
                             EscapedText(attribute.localName) + "=" + EscapedText(attribute.value) + "\n");
    }
    std::sort(attributes.begin(), attributes.end());
    for (const std::string& line : attributes) out += line;
    if (!node.text.empty()) out += indent + "  #" + EscapedText(node.text) + "\n";
    for (const uint32_t child : node.children) {
        if (child <= index) throw std::logic_error("child before its parent");
        DumpElement(xml, child, depth + 1, out);
    }
}

inline std::string DumpTree(const pnp_xlsx::Xml& xml) {
    std::string out;
    if (!xml.nodes.empty()) DumpElement(xml, 0, 0, out);
    return out;
}

// The tree of bytes, or "error: MESSAGE" when the reader refuses them.
inline std::string ParseToDump(std::string_view bytes) {
    try {
        return DumpTree(pnp_xlsx::Xml(bytes));
    } catch (const std::runtime_error& error) {
        return std::string("error: ") + error.what();
    }
}

}  // namespace mivra::test
