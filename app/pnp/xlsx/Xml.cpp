#include "app/pnp/xlsx/Xml.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/pnp/xlsx/XmlText.h"

namespace pnp_xlsx {

namespace {

constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
constexpr char kSpreadsheetMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kSpreadsheetMainStrict[] = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr char kRelationships[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kRelationshipsStrict[] = "http://purl.oclc.org/ooxml/officeDocument/relationships";

constexpr std::u16string_view kDefaultDeclaration = u"xmlns";
constexpr std::u16string_view kPrefixDeclaration = u"xmlns:";

bool IsNameStart(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || unit == u'_' || unit == u':';
}

bool IsNameChar(char16_t unit) {
    return IsNameStart(unit) || (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'.';
}

}  // namespace

// The namespace bindings in force at one point of the tree.  An element's
// declarations are pushed on entry and popped on exit, so an element and
// its descendants see them without any copy of the bindings: a document
// costs the declarations it makes, not declarations times elements.
class NamespaceScope {
public:
    NamespaceScope() { Bind(u"xml", AsciiToWide(kXmlNamespace)); }

    void Bind(std::u16string_view prefix, std::u16string uri) {
        auto found = bindings.find(prefix);
        if (found == bindings.end()) found = bindings.emplace(prefix, std::vector<std::u16string>()).first;
        found->second.push_back(std::move(uri));
    }

    // Undoes the latest Bind of prefix.
    void Unbind(std::u16string_view prefix) {
        const auto found = bindings.find(prefix);
        found->second.pop_back();
        if (found->second.empty()) bindings.erase(found);
    }

    // The innermost binding of prefix, or null.
    const std::u16string* Find(std::u16string_view prefix) const {
        const auto found = bindings.find(prefix);
        return found == bindings.end() ? nullptr : &found->second.back();
    }

private:
    // Prefix ("" for the default namespace) to its bindings, innermost last.
    std::map<std::u16string, std::vector<std::u16string>, std::less<>> bindings;
};

namespace {

struct ResolvedName {
    std::u16string namespaceUri;
    std::u16string localName;
};

// The namespace of a prefixed name is its prefix's binding, of an
// unprefixed element name the default namespace, of an unprefixed
// attribute none.  A name that begins with a colon has no prefix.
ResolvedName ResolveQualifiedName(std::u16string_view name, const NamespaceScope& scope, bool attribute) {
    const size_t colon = name.find(u':');
    std::u16string_view prefix;
    std::u16string_view local = name;
    if (colon != std::u16string_view::npos) {
        prefix = name.substr(0, colon);
        local = name.substr(colon + 1);
    }
    Require(!local.empty() && local.find(u':') == std::u16string_view::npos, "Invalid XML qualified name");
    ResolvedName resolved{std::u16string(), std::u16string(local)};
    if (!prefix.empty()) {
        const std::u16string* uri = scope.Find(prefix);
        Require(uri != nullptr, "Undeclared XML namespace");
        resolved.namespaceUri = *uri;
    } else if (!attribute) {
        if (const std::u16string* uri = scope.Find(u"")) resolved.namespaceUri = *uri;
    }
    return resolved;
}

bool StartsWith(std::u16string_view text, size_t position, std::u16string_view literal) {
    return text.size() - position >= literal.size() && text.compare(position, literal.size(), literal) == 0;
}

}  // namespace

Xml::Xml(std::string_view bytes) : text(DecodeXmlBytes(bytes)) {
    SkipSpace();
    if (StartsWith(text, position, u"<?xml")) {
        const size_t end = text.find(u"?>", position);
        Require(end != std::u16string::npos, "Bad XML declaration");
        const std::u16string_view declaration = std::u16string_view(text).substr(position, end - position);
        if (declaration.find(u"encoding") != std::u16string_view::npos) {
            bool supported = false;
            for (const std::u16string_view name : {u"UTF-8", u"utf-8", u"UTF-16", u"utf-16"}) {
                supported = supported || declaration.find(name) != std::u16string_view::npos;
            }
            Require(supported, "Unsupported XML encoding");
        }
        position = end + 2;
    }
    SkipSpace();
    while (StartsWith(text, position, u"<!--")) {
        SkipPast(u"-->");
        SkipSpace();
    }
    // Every start tag is a '<' before a name: room for that many nodes
    // saves moving the list while it grows.
    size_t startTags = 0;
    for (size_t i = position; i + 1 < text.size(); ++i) startTags += text[i] == u'<' && IsNameStart(text[i + 1]);
    nodes.reserve(std::min<size_t>(startTags, kMaxNodes));
    NamespaceScope scope;
    ParseElement(scope, 0);
    SkipSpace();
    for (;;) {
        if (StartsWith(text, position, u"<!--")) {
            SkipPast(u"-->");
        } else if (StartsWith(text, position, u"<?")) {
            SkipPast(u"?>");
        } else {
            break;
        }
        SkipSpace();
    }
    Require(position == text.size(), "Trailing XML data");
}

void Xml::SkipSpace() {
    while (position < text.size() && IsXmlSpace(text[position])) ++position;
}

void Xml::SkipPast(std::u16string_view terminator) {
    const size_t found = text.find(terminator, position);
    Require(found != std::u16string::npos, "Unterminated XML markup");
    position = found + terminator.size();
}

std::u16string Xml::ReadName() {
    const size_t start = position;
    if (position < text.size() && IsNameStart(text[position])) {
        ++position;
        while (position < text.size() && IsNameChar(text[position])) ++position;
    }
    Require(position > start, "Invalid XML name");
    return text.substr(start, position - start);
}

uint32_t Xml::ParseElement(NamespaceScope& scope, uint32_t depth) {
    Require(depth < kMaxDepth && nodes.size() < kMaxNodes, "XML depth/node limit exceeded");
    Require(position < text.size() && text[position] == u'<', "Expected XML element");
    ++position;
    // The node is stored before its content, so that it precedes its
    // descendants; a failure anywhere discards the whole list.
    const auto index = static_cast<uint32_t>(nodes.size());
    Node& node = nodes.emplace_back();
    node.qualifiedName = ReadName();

    // Attributes by their names as written.
    std::map<std::u16string, std::u16string> raw;
    for (;;) {
        const size_t before = position;
        SkipSpace();
        if (StartsWith(text, position, u"/>") || StartsWith(text, position, u">")) break;
        Require(position > before, "Missing XML attribute separator");
        std::u16string name = ReadName();
        SkipSpace();
        Require(position < text.size() && text[position] == u'=', "Expected XML attribute equals");
        ++position;
        SkipSpace();
        Require(position < text.size() && (text[position] == u'"' || text[position] == u'\''),
                "Unquoted XML attribute");
        const char16_t quote = text[position++];
        const size_t end = text.find(quote, position);
        Require(end != std::u16string::npos, "Invalid XML attribute");
        const std::u16string_view value = std::u16string_view(text).substr(position, end - position);
        Require(value.find(u'<') == std::u16string_view::npos, "Invalid XML attribute");
        position = end + 1;
        const bool inserted = raw.emplace(std::move(name), DecodeXmlText(value, true)).second;
        Require(inserted, "Duplicate XML attribute");
        Require(raw.size() <= kMaxAttributes, "Too many XML attributes");
    }

    // Declarations bind from this element's own name on and are undone
    // when the element ends.
    const auto declaredPrefix = [](const std::u16string& name, std::u16string_view& prefix) {
        if (name == kDefaultDeclaration) {
            prefix = std::u16string_view();
            return true;
        }
        if (name.starts_with(kPrefixDeclaration)) {
            prefix = std::u16string_view(name).substr(kPrefixDeclaration.size());
            return true;
        }
        return false;
    };
    std::vector<std::u16string_view> declared;
    for (const auto& [name, value] : raw) {
        std::u16string_view prefix;
        if (!declaredPrefix(name, prefix)) continue;
        scope.Bind(prefix, value);
        declared.push_back(prefix);
    }
    ResolvedName resolved = ResolveQualifiedName(node.qualifiedName, scope, false);
    node.namespaceUri = std::move(resolved.namespaceUri);
    node.localName = std::move(resolved.localName);
    for (auto& [name, value] : raw) {
        std::u16string_view prefix;
        if (declaredPrefix(name, prefix)) continue;
        ResolvedName attribute = ResolveQualifiedName(name, scope, true);
        std::u16string key = std::move(attribute.namespaceUri);
        key += u'|';
        key += attribute.localName;
        const bool inserted = node.attributes.emplace(std::move(key), std::move(value)).second;
        Require(inserted, "Duplicate namespaced attribute");
    }

    if (StartsWith(text, position, u"/>")) {
        position += 2;
    } else {
        ++position;
        ParseContent(scope, depth, index);
    }
    for (auto prefix = declared.rbegin(); prefix != declared.rend(); ++prefix) scope.Unbind(*prefix);
    return index;
}

void Xml::ParseContent(NamespaceScope& scope, uint32_t depth, uint32_t index) {
    const auto appendText = [&](std::u16string_view segment) {
        Require(kMaxTextUnits - textTotal >= segment.size(), "XML text limit exceeded");
        textTotal += segment.size();
        nodes[index].text += segment;
    };
    for (;;) {
        Require(position < text.size(), "Unclosed XML element");
        if (StartsWith(text, position, u"</")) break;
        if (StartsWith(text, position, u"<!--")) {
            SkipPast(u"-->");
        } else if (StartsWith(text, position, u"<?")) {
            SkipPast(u"?>");
        } else if (StartsWith(text, position, u"<![CDATA[")) {
            const size_t start = position + 9;
            const size_t end = text.find(u"]]>", start);
            Require(end != std::u16string::npos, "Unclosed CDATA");
            appendText(std::u16string_view(text).substr(start, end - start));
            position = end + 3;
        } else if (StartsWith(text, position, u"<!")) {
            throw std::runtime_error("DTD/entity declarations are not supported");
        } else if (text[position] == u'<') {
            const uint32_t child = ParseElement(scope, depth + 1);
            nodes[index].children.push_back(child);
        } else {
            const size_t end = text.find(u'<', position);
            Require(end != std::u16string::npos, "Truncated XML text");
            const std::u16string_view segment = std::u16string_view(text).substr(position, end - position);
            // Text without references is taken as it stands, without a copy.
            if (segment.find(u'&') == std::u16string_view::npos) {
                appendText(segment);
            } else {
                appendText(DecodeXmlText(segment, false));
            }
            position = end;
        }
    }
    position += 2;
    const std::u16string name = ReadName();
    Require(name == nodes[index].qualifiedName, "Mismatched XML close tag");
    SkipSpace();
    Require(position < text.size() && text[position] == u'>', "Invalid XML close tag");
    ++position;
}

bool IsSpreadsheetElement(const Node& node, std::u16string_view localName) {
    static const std::u16string transitional = AsciiToWide(kSpreadsheetMain);
    static const std::u16string strict = AsciiToWide(kSpreadsheetMainStrict);
    return node.localName == localName && (node.namespaceUri == transitional || node.namespaceUri == strict);
}

std::u16string GetAttribute(const Node& node, std::u16string_view name) {
    std::u16string key = u"|";
    key += name;
    const auto found = node.attributes.find(key);
    return found == node.attributes.end() ? std::u16string() : found->second;
}

std::u16string GetRelationshipId(const Node& node) {
    static const std::u16string transitional = AsciiToWide(kRelationships) + u"|id";
    static const std::u16string strict = AsciiToWide(kRelationshipsStrict) + u"|id";
    for (const std::u16string* key : {&transitional, &strict}) {
        const auto found = node.attributes.find(*key);
        if (found != node.attributes.end()) return found->second;
    }
    return std::u16string();
}

}  // namespace pnp_xlsx
