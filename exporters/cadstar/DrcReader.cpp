/*
 * Parses the parenthesised text of a CADSTAR design-rule file into a tree and derives from it the
 * smallest copper spacing. One DrcReader carries the position and the record count through the
 * recursive descent. ParseCadstarDrc then checks the file's format, PCB path and units before it
 * interprets any rule, and collects the layers first because spacing rules refer to them by name.
 * Record kinds outside the accepted lists are refused rather than ignored, since an overlooked
 * rule could make the result too large.
 */
#include "exporters/cadstar/DrcReader.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"

namespace cadstar {

namespace {

bool IsDrcSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void SkipSpace(DrcReader& reader) {
    while (reader.position < reader.text.size() && IsDrcSpace(reader.text[reader.position])) ++reader.position;
}

bool AtEnd(const DrcReader& reader) {
    return reader.position >= reader.text.size();
}

// Reads a quoted or a bare atom. A quoted one may be empty and may hold spaces and parentheses; a
// bare one ends before a space or parenthesis, which is left for the caller.
std::string ReadAtom(DrcReader& reader) {
    SkipSpace(reader);
    if (AtEnd(reader)) Fail("Missing atom");
    std::string atom;
    if (reader.text[reader.position] == '"') {
        ++reader.position;
        for (;;) {
            // Plain bytes up to the next quote or backslash go in at once.
            std::size_t special = reader.text.find_first_of("\"\\", reader.position);
            if (special == std::string_view::npos) Fail("Invalid atom");
            atom.append(reader.text.substr(reader.position, special - reader.position));
            reader.position = special;
            char c = reader.text[reader.position++];
            if (c == '"') return atom;
            if (c == '\\') {
                if (AtEnd(reader)) Fail("Invalid escape");
                // A backslash may precede only a quote or another backslash, so the quoted text
                // a\"b yields a"b.
                char escaped = reader.text[reader.position++];
                if (escaped != '\\' && escaped != '"') Fail("Unknown escape");
                c = escaped;
            }
            atom += c;
        }
    }
    const std::size_t start = reader.position;
    while (!AtEnd(reader)) {
        char c = reader.text[reader.position];
        if (IsDrcSpace(c) || c == '(' || c == ')') break;
        if (c == '"') Fail("Unexpected quote");
        ++reader.position;
    }
    // Nothing was consumed, so a parenthesis stands where an atom is required, as in "()".
    if (reader.position == start) Fail("Invalid atom");
    return std::string(reader.text.substr(start, reader.position - start));
}

// One record at `depth` (the root is 0); recursion is bounded by the depth
// limit.
DrcNode ReadRecord(DrcReader& reader, int depth) {
    SkipSpace(reader);
    // The limits are tested before anything is consumed. The record count covers the whole tree,
    // while the depth covers the current branch.
    if (depth > kMaxDrcDepth || reader.records >= kMaxDrcRecords || AtEnd(reader) ||
        reader.text[reader.position] != '(') {
        Fail("Invalid DRC structure");
    }
    ++reader.records;
    ++reader.position;
    DrcNode node;
    node.Name = ReadAtom(reader);
    for (;;) {
        SkipSpace(reader);
        if (AtEnd(reader)) Fail("Truncated DRC");
        char c = reader.text[reader.position];
        if (c == ')') {
            ++reader.position;
            return node;
        }
        if (c == '(') {
            // Stores how many atoms came before this child, since atoms and children are kept in
            // separate lists. In (A x y (B)) the child B gets position 2.
            node.ChildPositions.push_back(static_cast<std::uint32_t>(node.Atoms.size()));
            node.Children.push_back(ReadRecord(reader, depth + 1));
        } else {
            node.Atoms.push_back(ReadAtom(reader));
        }
    }
}

bool IsExactly(const DrcNode& node, std::size_t atoms) {
    return node.Atoms.size() == atoms && node.Children.empty();
}

bool HasChild(const DrcNode& node, std::string_view name) {
    return std::any_of(node.Children.begin(), node.Children.end(),
                       [name](const DrcNode& child) { return child.Name == name; });
}

// Splits at single blanks; runs of blanks give no empty words.
std::set<std::string, std::less<>> Words(std::string_view list) {
    std::set<std::string, std::less<>> words;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(' ', start);
        if (end == std::string_view::npos) end = list.size();
        if (end > start) words.emplace(list.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// These codes count towards the result in both accepted formats, and each of them must occur in
// the file.
constexpr std::string_view kCopperCodes = "T_T T_P T_V T_C P_P P_V P_C V_V V_C C_C";
// These count, and are known at all, only in format 18.
constexpr std::string_view kAdditionalCopperCodes = "P_S V_S T_S S_C S_S";
constexpr std::string_view kKnownCodes =
    "T_T T_P T_V T_C P_P P_V P_C V_V V_C C_C A_A T_B P_B V_B C_B H_H OT_T OT_V OT_P L_B L_L L_O";

struct Layer {
    bool electrical = false;
    bool allLayers = false;
};

}  // namespace

DrcNode ReadDrcTree(std::string_view text) {
    // The size is limited before parsing starts, which also bounds the work on text that turns out
    // to be invalid.
    if (text.size() > kMaxDrcBytes) Fail("DRC too large");
    DrcReader reader{text, 0, 0};
    DrcNode root = ReadRecord(reader, 0);
    SkipSpace(reader);
    // A second root or stray text after the closing parenthesis is refused.
    if (!AtEnd(reader)) Fail("Trailing DRC content");
    return root;
}

// Exactly one child must have the name. The returned reference points into node, which must
// outlive it.
const DrcNode& FindDrcRecord(const DrcNode& node, std::string_view name) {
    const DrcNode* found = nullptr;
    for (const DrcNode& child : node.Children) {
        if (child.Name != name) continue;
        if (found != nullptr) Fail("Duplicate " + std::string(name));
        found = &child;
    }
    if (found == nullptr) Fail("Missing " + std::string(name));
    return *found;
}

void RequireDrcKinds(const DrcNode& node, std::string_view names) {
    const auto allowed = Words(names);
    for (const DrcNode& child : node.Children) {
        if (allowed.find(child.Name) == allowed.end()) Fail("Unsupported record in " + node.Name);
    }
}

std::int64_t ParseDrcSpacing(std::string_view atom) {
    if (atom.empty()) Fail("Missing spacing");
    std::int64_t value = 0;
    // All characters are checked before any arithmetic, so a long text with a letter at its end is
    // reported as invalid and not as an overflow.
    for (char c : atom) {
        if (c < '0' || c > '9') Fail("Invalid spacing");
    }
    for (char c : atom) {
        value = value * 10 + (c - '0');
        // Testing after each digit stops the number soon after it passes the limit, however many
        // digits follow.
        if (value > kMaxDrcSpacing) Fail("Spacing overflow");
    }
    if (value == 0) Fail("Zero spacing");
    return value;
}

std::string DrcIdentityPath(std::string_view path) {
    // Both separators count, as in every stored path.
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    // Relative texts are resolved against the working folder and "." and ".." are removed by text
    // alone, without asking the disk. Thus "/Jobs/x/../A.PCB" ends as "\jobs\a.pcb". Letters
    // outside A-Z keep their case.
    std::string normal = std::filesystem::absolute(std::filesystem::path(text)).lexically_normal().string();
    for (char& c : normal) {
        if (c == '/') {
            c = '\\';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return normal;
}

// The result is in the file's own unit, which is required to be hundredths of a micron: 10000
// stands for 0.1 mm.
std::int64_t ParseCadstarDrc(std::string_view text, std::string_view expectedPcbPath) {
    const DrcNode root = ReadDrcTree(text);
    if (root.Name != "CADSTARPCB" || !root.Atoms.empty()) Fail("Not CADSTAR DRC");
    RequireDrcKinds(root, "HEADER ASSIGNMENTS LIBRARY PARTS LAYOUT DISPLAY");
    for (std::string_view section : {"LIBRARY", "PARTS", "LAYOUT"}) {
        // These sections must be present, yet hold neither atoms nor children.
        if (!IsExactly(FindDrcRecord(root, section), 0)) Fail("Unsupported nonempty section");
    }

    const DrcNode& header = FindDrcRecord(root, "HEADER");
    const DrcNode& format = FindDrcRecord(header, "FORMAT");
    if (!IsExactly(format, 3)) Fail("Invalid DRC format");
    if (format.Atoms[0] != "LAYOUT" || format.Atoms[1] != "2" || (format.Atoms[2] != "18" && format.Atoms[2] != "21")) {
        Fail("Unsupported DRC format");
    }
    const bool format18 = format.Atoms[2] == "18";

    const DrcNode& jobFile = FindDrcRecord(header, "JOBFILE");
    // Both paths pass through the same normal form, so differences in separators or ASCII case do
    // not matter.
    if (!IsExactly(jobFile, 1) || DrcIdentityPath(jobFile.Atoms[0]) != DrcIdentityPath(expectedPcbPath)) {
        Fail("Wrong PCB identity");
    }

    const DrcNode& resolution = FindDrcRecord(header, "RESOLUTION");
    // A single child is demanded, so a second unit beside METRIC cannot make the numbers
    // ambiguous.
    if (!resolution.Atoms.empty() || resolution.Children.size() != 1) Fail("Ambiguous units");
    const DrcNode& metric = FindDrcRecord(resolution, "METRIC");
    if (!IsExactly(metric, 2) || metric.Atoms[0] != "HUNDREDTH" || metric.Atoms[1] != "MICRON") {
        Fail("Unsupported units");
    }

    const DrcNode& assignments = FindDrcRecord(root, "ASSIGNMENTS");
    RequireDrcKinds(assignments,
                    "LAYERDEFS CODEDEFS TECHNOLOGY GRIDS NETCLASSEDITATTRIBSETTINGS SPCCLASSEDITATTRIBSETTINGS");

    const DrcNode& layerDefs = FindDrcRecord(assignments, "LAYERDEFS");
    RequireDrcKinds(layerDefs, "LAYERSTACK MATERIAL LAYER SWAPPAIR");
    std::map<std::string, Layer, std::less<>> layers;
    for (const DrcNode& layer : layerDefs.Children) {
        if (layer.Name != "LAYER") continue;
        // The count is tested first, because the name in Atoms[0] is read next. Repeated names are
        // refused, as rules find their layer by name.
        if (layer.Atoms.size() != 2 || layers.count(layer.Atoms[0]) != 0) Fail("Invalid/duplicate layer");
        layers[layer.Atoms[0]] = Layer{HasChild(layer, "ELEC"), HasChild(layer, "ALLLAYER")};
    }

    const DrcNode& technology = FindDrcRecord(assignments, "TECHNOLOGY");
    RequireDrcKinds(technology,
                    "UNITS UNITSPRECISION INTERLINEGAP BARLINEGAP ALLOWBARTEXT ANGULARPRECISION MINROUTEWIDTH "
                    "MINNECKED MINUNNECKED MINMITER MAXMITER MAXPHYSLAYER TRACKGRID VIAGRID DESIGNORIGIN "
                    "DESIGNAREA DESIGNREF DESIGNLIMIT BACKOFFJCTS BCKOFFWIDCHANGE");

    const DrcNode& codeDefs = FindDrcRecord(assignments, "CODEDEFS");
    // The general check below would refuse this record as well; testing it first gives the more
    // helpful message.
    if (HasChild(codeDefs, "RULESET")) Fail("Additional Rule Sets unsupported; omit SPACE");
    RequireDrcKinds(codeDefs, "ROUTECODE SPACINGCODE ATTRNAME SPCCLASSNAME SPCCLASSSPACE");

    const auto copperCodes = Words(kCopperCodes);
    const auto additionalCopper = Words(kAdditionalCopperCodes);
    auto knownCodes = Words(kKnownCodes);
    // The extra codes are accepted in format 18 alone; in format 21 they end as unknown codes. S_B
    // is known but does not count as copper.
    if (format18) {
        knownCodes.insert(additionalCopper.begin(), additionalCopper.end());
        knownCodes.insert("S_B");
    }

    std::vector<std::int64_t> candidates;
    std::set<std::string, std::less<>> seenCodes;
    for (const DrcNode& code : codeDefs.Children) {
        if (code.Name != "SPACINGCODE") continue;
        if (code.Atoms.size() != 2 || knownCodes.count(code.Atoms[0]) == 0 || seenCodes.count(code.Atoms[0]) != 0) {
            Fail("Unknown/duplicate spacing code");
        }
        seenCodes.insert(code.Atoms[0]);
        const bool copper =
            copperCodes.count(code.Atoms[0]) != 0 || (format18 && additionalCopper.count(code.Atoms[0]) != 0);
        // ParseDrcSpacing refuses zero, so this one case goes round it. A_A is not a copper code,
        // so no candidate is lost.
        const bool zeroAllowed = format18 && code.Atoms[0] == "A_A" && code.Atoms[1] == "0" && code.Children.empty();
        if (!zeroAllowed) {
            std::int64_t value = ParseDrcSpacing(code.Atoms[1]);
            if (copper) candidates.push_back(value);
        }
        RequireDrcKinds(code, "SPACEREASSIGN");
        for (std::uint32_t position : code.ChildPositions) {
            // The code and its value are the two atoms, and every reassignment has to follow both.
            if (position != 2) Fail("Misordered reassignment");
        }
        // The set is new for each code: a layer may be reassigned once per code, and again under
        // another code.
        std::set<std::string, std::less<>> reassigned;
        for (const DrcNode& reassign : code.Children) {
            if (!IsExactly(reassign, 2)) Fail("Invalid layer reassignment");
            auto layer = layers.find(reassign.Atoms[0]);
            if (layer == layers.end() || !reassigned.insert(reassign.Atoms[0]).second) {
                Fail("Invalid layer reassignment");
            }
            // The value is parsed even for codes that are not copper, so a malformed number is
            // refused there too.
            std::int64_t value = ParseDrcSpacing(reassign.Atoms[1]);
            if (copper) {
                if (!layer->second.electrical) Fail("Non-electrical copper rule");
                // The general value and the layer values all stay candidates: a T_T of 15000 with
                // one layer at 12000 contributes both, and 12000 can win.
                candidates.push_back(value);
            }
        }
    }
    for (const std::string& code : copperCodes) {
        // Besides completeness, this guarantees at least one candidate for the minimum taken at
        // the end.
        if (seenCodes.count(code) == 0) Fail("Missing mandatory copper rule");
    }

    // All class names are gathered in a pass of their own, so a rule may come before the
    // declaration it refers to.
    std::set<std::string, std::less<>> classes;
    for (const DrcNode& declaration : codeDefs.Children) {
        if (declaration.Name != "SPCCLASSNAME") continue;
        if (!IsExactly(declaration, 2) || !classes.insert(declaration.Atoms[0]).second) Fail("Invalid spacing class");
    }
    for (const DrcNode& rule : codeDefs.Children) {
        if (rule.Name != "SPCCLASSSPACE") continue;
        // Two forms are accepted: (SPCCLASSSPACE A B L1 500) for two classes, and (SPCCLASSSPACE A
        // (NO_SPACE_CLASS) L1 500) with the marker in place of the second. The marker must come
        // right after the first atom, hence position 1.
        const bool oneClass = rule.Children.size() == 1 && rule.ChildPositions[0] == 1 &&
                              rule.Children[0].Name == "NO_SPACE_CLASS" && IsExactly(rule.Children[0], 0);
        if (oneClass ? rule.Atoms.size() != 3 : !IsExactly(rule, 4)) Fail("Unsupported net-class rule");
        if (classes.count(rule.Atoms[0]) == 0 || (!oneClass && classes.count(rule.Atoms[1]) == 0)) {
            Fail("Unknown spacing class");
        }
        // The layer is the last atom but one in both forms: index 1 of three atoms, or index 2 of
        // four.
        auto layer = layers.find(rule.Atoms[rule.Atoms.size() - 2]);
        if (layer == layers.end()) Fail("Unknown net-class layer");
        // Unlike a reassignment, a class rule may also name a layer marked ALLLAYER.
        if (!layer->second.allLayers && !layer->second.electrical) Fail("Unsupported net-class layer");
        candidates.push_back(ParseDrcSpacing(rule.Atoms.back()));
    }
    // The list cannot be empty here, because each mandatory copper code has added its value. The
    // smallest one is returned whichever rule or layer it came from.
    return *std::min_element(candidates.begin(), candidates.end());
}

}  // namespace cadstar
