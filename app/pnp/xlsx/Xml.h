#pragma once
// A strict, non-validating XML reader for the parts of a workbook package.
// One document is parsed whole into a flat list of elements in document
// order (an element before its descendants, each child's subtree before
// the next child); elements refer to their children by index.  Namespaces
// are resolved, references decoded, and every input is bounded: depth 64,
// 1,500,000 elements, 127 attributes per element (namespace declarations
// included), 33,554,432 units of element text.  Document type declarations
// and entities other than the predefined ones are refused; names are ASCII.
// Every failure throws std::runtime_error with a fixed English text, and
// nothing of a document that fails survives.
//
// A node holds no storage of its own: its names, namespace URI, text,
// attributes and child list are views into storage that the Xml owns (the
// decoded document where a string stands there as it is, one arena for
// the rest).  They are valid while the Xml lives; an Xml is neither copied
// nor moved.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pnp_xlsx {

class ParseState;

// One attribute of an element.  Namespace declarations are not attributes.
struct Attribute {
    // The namespace URI of its name; empty for a name without prefix.
    std::u16string_view namespaceUri;
    // The name without its prefix.
    std::u16string_view localName;
    // The decoded value.
    std::u16string_view value;
};

// One element.
struct Node {
    // The name as written in the start tag, prefix included ("x:row").
    std::u16string_view qualifiedName;
    // The name without its prefix ("row").
    std::u16string_view localName;
    // The namespace the name resolves to; empty for no namespace.
    std::u16string_view namespaceUri;
    // The element's own character data (CDATA as written, references
    // decoded), every segment directly inside it in document order;
    // whitespace between children included, nothing trimmed.
    std::u16string_view text;
    // The attributes, ordered by their names as written; no two share
    // both namespace URI and local name.
    std::span<const Attribute> attributes;
    // Indices into Xml::nodes of the child elements, in document order.
    std::span<const uint32_t> children;
};

// One parsed document.
class Xml {
public:
    // Parses the complete bytes of one part; throws std::runtime_error on
    // any failure.  nodes[0] is then the root element.
    explicit Xml(std::string_view bytes);
    Xml(const Xml&) = delete;
    Xml& operator=(const Xml&) = delete;

    std::vector<Node> nodes;

    static constexpr uint32_t kMaxDepth = 64;
    static constexpr uint32_t kMaxNodes = 1500000;
    static constexpr uint32_t kMaxAttributes = 127;
    static constexpr uint32_t kMaxTextUnits = 33554432;

private:
    void SkipSpace();
    void SkipPast(std::u16string_view terminator);
    std::u16string_view ReadName();
    uint32_t ParseElement(ParseState& state, uint32_t depth);
    // The content and close tag of the element nodes[index].
    void ParseContent(ParseState& state, uint32_t depth, uint32_t index);
    // A value as it stands in text, or a copy of a decoded one in storage.
    std::u16string_view Decoded(std::u16string_view raw, bool normalizeSpace);
    // A lasting copy of items in storage.
    template <typename T>
    std::span<const T> Keep(std::span<const T> items);

    // The decoded document after line-end normalisation; the parse cursor
    // into it; the element text gathered so far.
    std::u16string text;
    size_t position = 0;
    size_t textTotal = 0;
    // The attribute lists, child lists and strings that text does not
    // hold as they stand: decoded values, texts of several segments.
    std::pmr::monotonic_buffer_resource storage;
};

// The node's local name is localName and its namespace the SpreadsheetML
// main namespace (Transitional or Strict).
bool IsSpreadsheetElement(const Node& node, std::u16string_view localName);
// The value of the attribute in no namespace called name; empty when absent.
std::u16string_view GetAttribute(const Node& node, std::u16string_view name);
// The officeDocument relationship id (r:id), Transitional before Strict;
// empty when neither is present.
std::u16string_view GetRelationshipId(const Node& node);

}  // namespace pnp_xlsx
