#include "app/pnp/xlsx/Xml.h"

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/core/HugePages.h"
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
// costs the declarations it makes, not declarations times elements.  The
// prefixes and URIs are views into the document's storage.
class NamespaceScope {
public:
    NamespaceScope() {
        static const std::u16string xmlNamespace = AsciiToWide(kXmlNamespace);
        Bind(u"xml", xmlNamespace);
    }

    void Bind(std::u16string_view prefix, std::u16string_view uri) { bindings[prefix].push_back(uri); }

    // Undoes the latest Bind of prefix.
    void Unbind(std::u16string_view prefix) {
        const auto found = bindings.find(prefix);
        found->second.pop_back();
        if (found->second.empty()) bindings.erase(found);
    }

    // The innermost binding of prefix, or null.
    const std::u16string_view* Find(std::u16string_view prefix) const {
        const auto found = bindings.find(prefix);
        return found == bindings.end() ? nullptr : &found->second.back();
    }

private:
    // Prefix ("" for the default namespace) to its bindings, innermost last.
    std::map<std::u16string_view, std::vector<std::u16string_view>> bindings;
};

// What the elements being parsed share: the namespace scope, and stacks on
// which each open element gathers its attributes, declarations, children
// and text from a mark on, so that the parse allocates as its deepest
// element needs, not per element.
class ParseState {
public:
    NamespaceScope scope;
    // The start tag being read: its attributes by their names as written,
    // ordered by name, and then resolved.
    std::vector<std::pair<std::u16string_view, std::u16string_view>> raw;
    std::vector<Attribute> resolved;
    // The prefixes that the open elements declare.
    std::vector<std::u16string_view> declared;
    // The children of the open elements.
    std::vector<uint32_t> children;
    // The text of the open elements that gather several segments.
    std::u16string text;
};

namespace {

struct ResolvedName {
    std::u16string_view namespaceUri;
    std::u16string_view localName;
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
    ResolvedName resolved{std::u16string_view(), local};
    if (!prefix.empty()) {
        const std::u16string_view* uri = scope.Find(prefix);
        Require(uri != nullptr, "Undeclared XML namespace");
        resolved.namespaceUri = *uri;
    } else if (!attribute) {
        if (const std::u16string_view* uri = scope.Find(u"")) resolved.namespaceUri = *uri;
    }
    return resolved;
}

// The upstream of the storage arena: the ordinary heap, its large blocks
// with huge pages advised.
std::pmr::memory_resource* AdvisedHeap() {
    class Resource : public std::pmr::memory_resource {
        void* do_allocate(size_t bytes, size_t alignment) override {
            void* block = std::pmr::new_delete_resource()->allocate(bytes, alignment);
            mivra::AdviseHugePages(block, bytes);
            return block;
        }
        void do_deallocate(void* block, size_t bytes, size_t alignment) override {
            std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
        }
        bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    };
    static Resource resource;
    return &resource;
}

bool StartsWith(std::u16string_view text, size_t position, std::u16string_view literal) {
    return text.size() - position >= literal.size() && text.compare(position, literal.size(), literal) == 0;
}

// The prefix that an attribute named name declares ("" for the default
// namespace); false when it is no namespace declaration.
bool DeclaredPrefix(std::u16string_view name, std::u16string_view& prefix) {
    if (name == kDefaultDeclaration) {
        prefix = std::u16string_view();
        return true;
    }
    if (name.starts_with(kPrefixDeclaration)) {
        prefix = name.substr(kPrefixDeclaration.size());
        return true;
    }
    return false;
}

}  // namespace

Xml::Xml(std::string_view bytes) : text(DecodeXmlBytes(bytes)), storage(AdvisedHeap()) {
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
    mivra::AdviseHugePages(nodes.data(), nodes.capacity() * sizeof(Node));
    ParseState state;
    ParseElement(state, 0);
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

std::u16string_view Xml::ReadName() {
    const size_t start = position;
    if (position < text.size() && IsNameStart(text[position])) {
        ++position;
        while (position < text.size() && IsNameChar(text[position])) ++position;
    }
    Require(position > start, "Invalid XML name");
    return std::u16string_view(text).substr(start, position - start);
}

std::u16string_view Xml::Decoded(std::u16string_view raw, bool normalizeSpace) {
    bool plain = true;
    for (const char16_t unit : raw)
        plain = plain && unit != u'&' && (!normalizeSpace || unit == u' ' || !IsXmlSpace(unit));
    if (plain) return raw;
    const std::u16string decoded = DecodeXmlText(raw, normalizeSpace);
    const std::span<const char16_t> kept = Keep(std::span<const char16_t>(decoded.data(), decoded.size()));
    return std::u16string_view(kept.data(), kept.size());
}

template <typename T>
std::span<const T> Xml::Keep(std::span<const T> items) {
    if (items.empty()) return {};
    T* copy = static_cast<T*>(storage.allocate(items.size_bytes(), alignof(T)));
    std::uninitialized_copy(items.begin(), items.end(), copy);
    return std::span<const T>(copy, items.size());
}

uint32_t Xml::ParseElement(ParseState& state, uint32_t depth) {
    Require(depth < kMaxDepth && nodes.size() < kMaxNodes, "XML depth/node limit exceeded");
    Require(position < text.size() && text[position] == u'<', "Expected XML element");
    ++position;
    Node node;
    node.qualifiedName = ReadName();

    // Attributes by their names as written.
    auto& raw = state.raw;
    raw.clear();
    for (;;) {
        const size_t before = position;
        SkipSpace();
        if (StartsWith(text, position, u"/>") || StartsWith(text, position, u">")) break;
        Require(position > before, "Missing XML attribute separator");
        const std::u16string_view name = ReadName();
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
        const std::u16string_view decoded = Decoded(value, true);
        const auto place =
            std::lower_bound(raw.begin(), raw.end(), name,
                             [](const auto& attribute, std::u16string_view key) { return attribute.first < key; });
        Require(place == raw.end() || place->first != name, "Duplicate XML attribute");
        raw.emplace(place, name, decoded);
        Require(raw.size() <= kMaxAttributes, "Too many XML attributes");
    }

    // Declarations bind from this element's own name on and are undone
    // when the element ends.
    const size_t declaredMark = state.declared.size();
    for (const auto& [name, value] : raw) {
        std::u16string_view prefix;
        if (!DeclaredPrefix(name, prefix)) continue;
        state.scope.Bind(prefix, value);
        state.declared.push_back(prefix);
    }
    const ResolvedName resolved = ResolveQualifiedName(node.qualifiedName, state.scope, false);
    node.namespaceUri = resolved.namespaceUri;
    node.localName = resolved.localName;
    if (raw.size() > state.declared.size() - declaredMark) {
        auto& attributes = state.resolved;
        attributes.clear();
        for (const auto& [name, value] : raw) {
            std::u16string_view prefix;
            if (DeclaredPrefix(name, prefix)) continue;
            const ResolvedName attribute = ResolveQualifiedName(name, state.scope, true);
            for (const Attribute& other : attributes) {
                Require(other.localName != attribute.localName || other.namespaceUri != attribute.namespaceUri,
                        "Duplicate namespaced attribute");
            }
            attributes.push_back({attribute.namespaceUri, attribute.localName, value});
        }
        node.attributes = Keep(std::span<const Attribute>(attributes));
    }

    const auto index = static_cast<uint32_t>(nodes.size());
    nodes.push_back(node);
    if (StartsWith(text, position, u"/>")) {
        position += 2;
    } else {
        ++position;
        ParseContent(state, depth, index);
    }
    for (size_t i = state.declared.size(); i > declaredMark; --i) state.scope.Unbind(state.declared[i - 1]);
    state.declared.resize(declaredMark);
    return index;
}

void Xml::ParseContent(ParseState& state, uint32_t depth, uint32_t index) {
    // A single segment as it stands in text is kept as a view of it; the
    // text of several segments, or of a decoded one, is gathered on the
    // shared stack and kept once the element ends.
    const size_t childMark = state.children.size();
    const size_t textMark = state.text.size();
    std::u16string_view single;
    bool gathered = false;
    const auto appendText = [&](std::u16string_view segment, bool lasting) {
        Require(kMaxTextUnits - textTotal >= segment.size(), "XML text limit exceeded");
        textTotal += segment.size();
        if (segment.empty()) return;
        if (!gathered && single.empty() && lasting) {
            single = segment;
            return;
        }
        gathered = true;
        state.text += single;
        single = std::u16string_view();
        state.text += segment;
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
            appendText(std::u16string_view(text).substr(start, end - start), true);
            position = end + 3;
        } else if (StartsWith(text, position, u"<!")) {
            throw std::runtime_error("DTD/entity declarations are not supported");
        } else if (text[position] == u'<') {
            state.children.push_back(ParseElement(state, depth + 1));
        } else {
            const size_t end = text.find(u'<', position);
            Require(end != std::u16string::npos, "Truncated XML text");
            const std::u16string_view segment = std::u16string_view(text).substr(position, end - position);
            // Text without references is taken as it stands, without a copy.
            if (segment.find(u'&') == std::u16string_view::npos) {
                appendText(segment, true);
            } else {
                appendText(DecodeXmlText(segment, false), false);
            }
            position = end;
        }
    }
    position += 2;
    Node& node = nodes[index];
    Require(ReadName() == node.qualifiedName, "Mismatched XML close tag");
    SkipSpace();
    Require(position < text.size() && text[position] == u'>', "Invalid XML close tag");
    ++position;
    if (gathered) {
        const std::span<const char16_t> kept =
            Keep(std::span<const char16_t>(state.text.data() + textMark, state.text.size() - textMark));
        node.text = std::u16string_view(kept.data(), kept.size());
        state.text.resize(textMark);
    } else {
        node.text = single;
    }
    node.children =
        Keep(std::span<const uint32_t>(state.children.data() + childMark, state.children.size() - childMark));
    state.children.resize(childMark);
}

bool IsSpreadsheetElement(const Node& node, std::u16string_view localName) {
    static const std::u16string transitional = AsciiToWide(kSpreadsheetMain);
    static const std::u16string strict = AsciiToWide(kSpreadsheetMainStrict);
    return node.localName == localName && (node.namespaceUri == transitional || node.namespaceUri == strict);
}

namespace {

// The value of the attribute namespaceUri|localName; empty when absent.
std::u16string_view FindAttribute(const Node& node, std::u16string_view namespaceUri, std::u16string_view localName) {
    for (const Attribute& attribute : node.attributes) {
        if (attribute.localName == localName && attribute.namespaceUri == namespaceUri) return attribute.value;
    }
    return std::u16string_view();
}

}  // namespace

std::u16string_view GetAttribute(const Node& node, std::u16string_view name) {
    return FindAttribute(node, std::u16string_view(), name);
}

std::u16string_view GetRelationshipId(const Node& node) {
    static const std::u16string transitional = AsciiToWide(kRelationships);
    static const std::u16string strict = AsciiToWide(kRelationshipsStrict);
    for (const std::u16string* uri : {&transitional, &strict}) {
        for (const Attribute& attribute : node.attributes) {
            if (attribute.localName == u"id" && attribute.namespaceUri == *uri) return attribute.value;
        }
    }
    return std::u16string_view();
}

}  // namespace pnp_xlsx
