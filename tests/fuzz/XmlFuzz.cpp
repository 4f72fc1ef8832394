// The bytes of one workbook part into the XML reader.  Nothing may read out
// of bounds, hang or leak; a refusal is a std::runtime_error.  An accepted
// tree keeps its limits and its document order, holds XML characters only,
// and written out again (every namespace declared where it is used) reads
// back as the same tree.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/pnp/xlsx/Xml.h"
#include "tests/xlsx/XmlDump.h"

namespace {

using pnp_xlsx::Node;
using pnp_xlsx::Xml;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Valid UTF-16 of XML characters; appended to out as UTF-8 with the markup
// characters escaped (whitespace too in attribute values).
void AppendEscaped(std::u16string_view text, bool attribute, std::string& out) {
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            Check(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF);
            c = ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00) + 0x10000;
            ++i;
        }
        Check(!(c >= 0xDC00 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF);
        Check(c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == 0x0D || (attribute && (c == 0x09 || c == 0x0A))) {
            out += "&#" + std::to_string(c) + ";";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

std::string Ascii(std::u16string_view text) {
    std::string out;
    for (const char16_t unit : text) {
        Check(unit < 0x80);
        out += static_cast<char>(unit);
    }
    return out;
}

// Checks the subtree of nodes[index] and writes it out; returns the index
// behind the subtree.  written is false when a start tag would need more
// declarations than the reader takes.
uint32_t Visit(const Xml& xml, uint32_t index, uint32_t depth, std::string& out, bool& written) {
    Check(index < xml.nodes.size() && depth < Xml::kMaxDepth);
    const Node& node = xml.nodes[index];
    Check(!node.localName.empty() && node.localName.find(u':') == std::u16string_view::npos);
    Check(node.qualifiedName.ends_with(node.localName));
    Check(node.attributes.size() <= Xml::kMaxAttributes);
    const std::string element = "e:" + Ascii(node.localName);
    out += "<" + element + " xmlns:e=\"";
    AppendEscaped(node.namespaceUri, true, out);
    out += "\"";
    int declarations = 1;
    for (const pnp_xlsx::Attribute& attribute : node.attributes) {
        const std::u16string_view uri = attribute.namespaceUri;
        const std::string local = Ascii(attribute.localName);
        Check(!local.empty() && local.find(':') == std::string::npos);
        if (uri.empty()) {
            // A name that begins with a colon has no prefix.
            const bool nameStart = std::isalpha(static_cast<unsigned char>(local[0])) || local[0] == '_';
            out += (nameStart ? " " : " :") + local + "=\"";
        } else {
            const std::string prefix = "a" + std::to_string(declarations++);
            out += " xmlns:" + prefix + "=\"";
            AppendEscaped(uri, true, out);
            out += "\" " + prefix + ":" + local + "=\"";
        }
        AppendEscaped(attribute.value, true, out);
        out += "\"";
    }
    written = written && node.attributes.size() + declarations <= Xml::kMaxAttributes;
    out += ">";
    AppendEscaped(node.text, false, out);
    uint32_t next = index + 1;
    for (const uint32_t child : node.children) {
        Check(child == next);
        next = Visit(xml, child, depth + 1, out, written);
    }
    out += "</" + element + ">";
    return next;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string tree;
    std::string again;
    bool written = true;
    try {
        const Xml xml(bytes);
        Check(!xml.nodes.empty() && xml.nodes.size() <= Xml::kMaxNodes);
        size_t textUnits = 0;
        for (const Node& node : xml.nodes) textUnits += node.text.size();
        Check(textUnits <= Xml::kMaxTextUnits);
        Check(Visit(xml, 0, 0, again, written) == xml.nodes.size());
        tree = mivra::test::DumpTree(xml);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (written) Check(mivra::test::ParseToDump(again) == tree);
    return 0;
}
