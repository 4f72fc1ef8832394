/*
 * Turns resource text into a tree of records and quotes values for writing back. TokenizeRcs
 * checks the size, has Tokenize split the whole text into tokens, then calls ParseRcs for one
 * top-level record after another. ParseRcs calls itself for children, and all calls share one
 * token position and one set of identifiers. Errors travel as exceptions up to TokenizeRcs, which
 * turns them into false and a message; a direct caller of ParseRcs has to catch them itself.
 */
#include "setup/altium/RcsText.h"

#include <stdexcept>

namespace altium_registration {

namespace {

bool IsRcsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsRecordKind(const std::string& word) {
    static const char* const kinds[] = {"Tree", "PL", "Link", "Insertion", "Deletion", "Separator"};
    for (const char* kind : kinds)
        if (word == kind) return true;
    return false;
}

// Splits the text into quoted values, single equals signs and bare words. Caption='It''s' gives
// Caption, = and It's; the last starts at 8 and ends at 15, counting its apostrophes, so offsets
// fit the raw text and not the unescaped value.
std::vector<RcsToken> Tokenize(const std::string& text) {
    std::vector<RcsToken> tokens;
    // A leading byte-order mark is stepped over, not cut off, which keeps offsets valid for the
    // full text.
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t n = text.size();
    while (i < n) {
        if (IsRcsSpace(text[i])) {
            ++i;
            continue;
        }
        RcsToken token;
        token.start = i;
        if (text[i] == '\'') {
            token.quoted = true;
            ++i;
            for (;;) {
                if (i >= n) throw std::runtime_error("Unclosed RCS quote.");
                if (text[i] == '\'') {
                    // Two apostrophes in a row stand for one inside the value; a single one closes
                    // it.
                    if (i + 1 < n && text[i + 1] == '\'') {
                        token.text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.text += text[i++];
            }
        } else if (text[i] == '=') {
            token.text = "=";
            ++i;
        } else {
            const size_t begin = i;
            while (i < n && !IsRcsSpace(text[i]) && text[i] != '=' && text[i] != '\'') ++i;
            token.text.assign(text, begin, i - begin);
        }
        token.end = i;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

}  // namespace

Node ParseRcs(const std::vector<RcsToken>& tokens, size_t& position, int depth, std::set<std::string>& ids,
              bool strictIds) {
    // Top-level records have depth 0, so depth 32 still parses and 33 throws. A record needs at
    // least a keyword and an identifier.
    if (depth > kMaxRcsDepth || tokens.size() - position < 2) throw std::runtime_error("Malformed RCS nesting.");
    Node node;
    const RcsToken& keyword = tokens[position];
    node.start = keyword.start;
    if (!IsRecordKind(keyword.text)) throw std::runtime_error("Unknown RCS record: " + keyword.text);
    node.kind = keyword.text;
    const RcsToken& id = tokens[position + 1];
    if (id.text.empty() || id.text == "End") throw std::runtime_error("Duplicate/invalid RCS identifier.");
    // The identifier is recorded in both modes; a repeat is an error only with strictIds.
    if (!ids.insert(id.text).second && strictIds) throw std::runtime_error("Duplicate/invalid RCS identifier.");
    node.id = id.text;
    position += 2;
    for (;;) {
        if (position >= tokens.size()) throw std::runtime_error("Unterminated RCS record.");
        const RcsToken& token = tokens[position];
        // Only a bare End closes the record; a quoted 'End' does not.
        if (!token.quoted && token.text == "End") {
            node.endKeyword = token.start;
            node.end = token.end;
            ++position;
            return node;
        }
        // Looking one token ahead for the equals sign tells an attribute from a child, so an
        // attribute may even be named Tree.
        if (position + 1 < tokens.size() && tokens[position + 1].text == "=") {
            if (position + 2 >= tokens.size()) throw std::runtime_error("Invalid RCS attribute.");
            // emplace keeps an existing entry and reports false, which makes a repeated attribute
            // name an error.
            if (!node.attributes.emplace(token.text, tokens[position + 2].text).second)
                throw std::runtime_error("Invalid RCS attribute.");
            position += 3;
            continue;
        }
        if (node.kind != "Tree" && node.kind != "Insertion") throw std::runtime_error("Unexpected RCS child.");
        node.children.push_back(ParseRcs(tokens, position, depth + 1, ids, strictIds));
    }
}

bool TokenizeRcs(const std::string& text, Rcs& rcs, std::string& error, bool strictIds) {
    try {
        // Checked before tokenizing, so an oversized text is never split. A zero byte also stops
        // text such as UTF-16, which this byte-wise reading could not handle.
        if (text.size() > kMaxRcsBytes || text.find('\0') != std::string::npos)
            throw std::runtime_error("Unsupported RCS size/encoding.");
        const std::vector<RcsToken> tokens = Tokenize(text);
        rcs.text = text;
        rcs.nodes.clear();
        std::set<std::string> ids;
        size_t position = 0;
        while (position < tokens.size()) rcs.nodes.push_back(ParseRcs(tokens, position, 0, ids, strictIds));
        error.clear();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

void WalkNodes(const std::vector<Node>& nodes, const std::function<void(const Node&)>& visitor) {
    for (const Node& node : nodes) {
        visitor(node);
        WalkNodes(node.children, visitor);
    }
}

std::string NodeAttribute(const Node& node, const std::string& name) {
    auto found = node.attributes.find(name);
    return found == node.attributes.end() ? std::string() : found->second;
}

// Inverse of the unquoting in Tokenize: It's becomes 'It''s', and an empty value becomes two
// apostrophes.
std::string QuoteRcsValue(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

}  // namespace altium_registration
