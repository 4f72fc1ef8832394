#pragma once

// The profile resource text of an Altium profile (DXP.RCS and the default
// resource files): nested records of a keyword, an identifier, attributes
// (Name='value' or Name=value) and children, each closed by End. The text is
// bytes; nothing here decodes it. Every offset counts from the first byte of
// the text, a byte-order mark included, so edits on the bytes keep the rest.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace altium_registration {

// One token of the text: for a quoted token the value with the apostrophes
// removed and doubled apostrophes made single; end is after the closing one.
struct RcsToken {
    std::string text;
    size_t start = 0;
    size_t end = 0;
    bool quoted = false;
};

// One record. Attribute names are unique within it; only Tree and Insertion
// records have children. endKeyword is where a last child can be inserted.
struct Node {
    std::string kind;
    std::string id;
    std::map<std::string, std::string> attributes;
    size_t start = 0;
    size_t end = 0;
    size_t endKeyword = 0;
    std::vector<Node> children;
};

// A parsed text: the input unchanged and its top-level records.
struct Rcs {
    std::string text;
    std::vector<Node> nodes;
};

// Largest text that is read.
inline constexpr size_t kMaxRcsBytes = 8388608;
// Deepest nesting below the top level.
inline constexpr int kMaxRcsDepth = 32;

// Tokenizes and parses the whole text. strictIds makes an identifier used
// twice anywhere in the text an error. False with the message on failure; the
// Rcs is then not to be used.
bool TokenizeRcs(const std::string& text, Rcs& rcs, std::string& error, bool strictIds);

// Parses one record at tokens[position] and moves position past its End;
// throws std::runtime_error with the reading's message. ids collects the
// identifiers of the whole text.
Node ParseRcs(const std::vector<RcsToken>& tokens, size_t& position, int depth, std::set<std::string>& ids,
              bool strictIds);

// Depth first, document order: each node, then its children.
void WalkNodes(const std::vector<Node>& nodes, const std::function<void(const Node&)>& visitor);

// The attribute's value; empty when the record has none.
std::string NodeAttribute(const Node& node, const std::string& name);

// The value in apostrophes with every apostrophe inside doubled.
std::string QuoteRcsValue(const std::string& value);

}  // namespace altium_registration
