/*
 * Adds, removes and checks the exporter's registration in an RCS resource text: a command, a link
 * in the custom tree and a toolbar insertion. EditRcs finds the records that belong to a Spec
 * through Refs, cuts them out by their offsets and, for an install, writes fresh records under
 * unused ids. ValidateRcs parses the edited text again and has the last word in both directions.
 * Because edits work on the string itself, foreign records keep their exact text. HasAnchor stands
 * apart and tests a resource text for one toolbar item.
 */
#include "setup/altium/RcsRegistration.h"

#include <algorithm>
#include <map>

#include "platform/AsciiText.h"

namespace altium_registration {

namespace {

const char* const kDefaultCommandId = "PLAltiumLonVex";
const char* const kCommandLinkId = "AltiumLonVexCommandLink";
const char* const kToolbarId = "AltiumLonVexToolbar";
const char* const kToolbarLinkId = "AltiumLonVexToolbarLink";
const char* const kCustomTree = "PCBCustom";
const char* const kProcedureSuffix = "|ProcName=AltiumOdbExport.pas>RunAltiumLonVex";
const char* const kInstallInvalid = "Expected one unsuppressed Bridge command, custom link and toolbar placement.";

// The registration records of one text for one Spec.
struct References {
    std::set<std::string> commands;
    std::set<std::string> links;
    std::map<std::string, std::string> placements;  // link id -> insertion TargetID
    std::set<std::string> suppressed;
};

// Used only for comparing: C:/Run/A.PrjScr and c:\run\a.prjscr become equal. The text written to
// the profile keeps its own spelling.
std::string NormalizeParams(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return mivra::platform::AsciiLower(std::move(text));
}

std::string CommandParams(const Spec& spec) {
    return "ProjectName=" + spec.projectPath + kProcedureSuffix;
}

void WalkDescendants(const Node& node, const std::function<void(const Node&)>& visitor) {
    WalkNodes(node.children, visitor);
}

// The three walks build on each other: links are recognized by the command ids, and deletions by
// the placements. In a single walk, a link that stands before its command in the text would be
// missed.
References Refs(const Rcs& rcs, const Spec& spec) {
    References refs;
    WalkNodes(rcs.nodes, [&](const Node& node) {
        if (IsBridgeCommand(node, spec)) refs.commands.insert(node.id);
    });
    WalkNodes(rcs.nodes, [&](const Node& node) {
        if (node.kind == "Link" && refs.commands.count(NodeAttribute(node, "PLID"))) refs.links.insert(node.id);
        if (node.kind != "Insertion") return;
        const std::string target = NodeAttribute(node, "TargetID");
        WalkDescendants(node, [&](const Node& child) {
            if (child.kind == "Link" && refs.commands.count(NodeAttribute(child, "PLID")))
                refs.placements[child.id] = target;
        });
    });
    WalkNodes(rcs.nodes, [&](const Node& node) {
        if (node.kind != "Deletion") return;
        auto placed = refs.placements.find(NodeAttribute(node, "DeleteID"));
        // A Deletion suppresses a placement only when it names both the link and the toolbar the
        // link was inserted into; the same link id with another target does not count.
        if (placed != refs.placements.end() && placed->second == NodeAttribute(node, "TargetID"))
            refs.suppressed.insert(placed->first);
    });
    return refs;
}

bool IsOwnedRecord(const Node& node, const References& refs) {
    if (node.kind == "PL") return refs.commands.count(node.id) != 0;
    if (node.kind == "Link") return refs.links.count(node.id) != 0;
    if (node.kind == "Deletion") {
        auto placed = refs.placements.find(NodeAttribute(node, "DeleteID"));
        return placed != refs.placements.end() && placed->second == NodeAttribute(node, "TargetID");
    }
    // An insertion is removed whole only when every child is one of our links. With a foreign
    // child it stays, and CollectRemovals goes into it and cuts just our link. The test for
    // children is needed because all_of is true for an empty list, which would claim foreign empty
    // insertions.
    if (node.kind == "Insertion" && !node.children.empty())
        return std::all_of(node.children.begin(), node.children.end(),
                           [&](const Node& child) { return child.kind == "Link" && refs.links.count(child.id) != 0; });
    return false;
}

// An owned node is cut whole and its children are not visited, so no cut lies inside another.
// ApplyEdits relies on this.
void CollectRemovals(const std::vector<Node>& nodes, const References& refs, std::vector<TextEdit>& edits) {
    for (const Node& node : nodes) {
        if (IsOwnedRecord(node, refs))
            edits.push_back({node.start, node.end, {}});
        else
            CollectRemovals(node.children, refs, edits);
    }
}

std::string ApplyEdits(std::string text, std::vector<TextEdit> edits) {
    // Edits run from the end of the text to its start, so the offsets still to be used stay valid:
    // cutting 50 to 60 first leaves a cut at 10 to 20 where it was.
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.start > b.start; });
    for (const TextEdit& edit : edits) text.replace(edit.start, edit.end - edit.start, edit.replacement);
    return text;
}

std::string ChooseLineEnd(const std::string& text) {
    // Text without any line break gets CRLF, as does text with at least one CRLF. Only text whose
    // breaks are all bare line feeds keeps "\n".
    if (text.find('\n') == std::string::npos || text.find("\r\n") != std::string::npos) return "\r\n";
    return "\n";
}

bool EndsWithLineFeed(const std::string& text) {
    return !text.empty() && text.back() == '\n';
}

}  // namespace

// A command is recognized by what it runs, not by its id, so it is found under any id, while a
// command for another project path is left alone.
bool IsBridgeCommand(const Node& node, const Spec& spec) {
    return node.kind == "PL" &&
           mivra::platform::AsciiLower(NodeAttribute(node, "Command")) == "scriptingsystem:runscript" &&
           NormalizeParams(NodeAttribute(node, "Params")) == NormalizeParams(CommandParams(spec));
}

bool ValidateRcs(const std::string& text, const Spec& spec, bool install, std::string& error) {
    Rcs rcs;
    if (!TokenizeRcs(text, rcs, error, true)) return false;
    const References refs = Refs(rcs, spec);
    // For a removal it is enough that no command of ours is left.
    if (!install) {
        if (!refs.commands.empty()) {
            error = "Bridge command remains.";
            return false;
        }
        error.clear();
        return true;
    }
    int customLinks = 0;
    int placed = 0;
    WalkNodes(rcs.nodes, [&](const Node& node) {
        if (node.kind == "Tree" && node.id == kCustomTree)
            WalkDescendants(node, [&](const Node& child) {
                if (child.kind == "Link" && refs.commands.count(NodeAttribute(child, "PLID"))) ++customLinks;
            });
        if (node.kind == "Insertion" && NodeAttribute(node, "TargetID") == spec.anchorTree &&
            NodeAttribute(node, "RefID0") == spec.anchorItem)
            WalkDescendants(node, [&](const Node& child) {
                if (child.kind == "Link" && refs.links.count(child.id) && !refs.suppressed.count(child.id)) ++placed;
            });
    });
    // customLinks and placed count links at the expected spots, while placements counts toolbar
    // insertions anywhere in the text. A second link on another toolbar therefore fails the check
    // even though placed is 1.
    if (refs.commands.size() != 1 || customLinks != 1 || placed != 1 || refs.placements.size() != 1 ||
        !refs.suppressed.empty()) {
        error = kInstallInvalid;
        return false;
    }
    error.clear();
    return true;
}

// With base and base_1 taken, the result is base_2. The chosen id joins the set, so a following
// call cannot return it again.
std::string UniqueId(std::set<std::string>& used, const std::string& base) {
    std::string candidate = base;
    for (unsigned long n = 1; used.count(candidate); ++n) candidate = base + "_" + std::to_string(n);
    used.insert(candidate);
    return candidate;
}

bool EditRcs(const std::string& input, const Spec& spec, bool install, std::string& output, std::string& error) {
    Rcs rcs;
    if (!TokenizeRcs(input, rcs, error, true)) return false;
    // CommandParams puts a '|' after the path to start the next field, so a '|' within the path
    // would end the project name early. Line breaks are refused as well.
    if (spec.projectPath.empty() || spec.projectPath.find_first_of("\r\n|") != std::string::npos) {
        error = "Unsafe script project path.";
        return false;
    }
    if (install && (spec.anchorTree.empty() || spec.anchorItem.empty())) {
        error = "No validated toolbar anchor; manual registration required.";
        return false;
    }
    const References refs = Refs(rcs, spec);
    if (install) {
        std::string ignored;
        // A valid registration whose image and description already match is returned unchanged, so
        // repeating an install does not alter the text. If either differs, the records are removed
        // and written anew below.
        if (ValidateRcs(input, spec, true, ignored)) {
            bool same = true;
            WalkNodes(rcs.nodes, [&](const Node& node) {
                if (IsBridgeCommand(node, spec) && (NodeAttribute(node, "Image") != spec.image ||
                                                    NodeAttribute(node, "Description") != spec.description))
                    same = false;
            });
            if (same) {
                output = input;
                error.clear();
                return true;
            }
        }
    }
    // A single existing command keeps its id across an update; with none, or several, the default
    // id is the base.
    const std::string commandBase = refs.commands.size() == 1 ? *refs.commands.begin() : kDefaultCommandId;
    std::vector<TextEdit> removals;
    CollectRemovals(rcs.nodes, refs, removals);
    std::string out = ApplyEdits(input, std::move(removals));
    if (!install) {
        output = out;
        return ValidateRcs(out, spec, false, error);
    }

    // The removals have shifted the offsets, so the remaining text is parsed again before anything
    // is inserted by position.
    Rcs rest;
    if (!TokenizeRcs(out, rest, error, true)) return false;
    std::set<std::string> used;
    WalkNodes(rest.nodes, [&](const Node& node) {
        used.insert(node.id);
        // Ids that remaining records merely refer to are reserved too; otherwise a leftover link
        // or deletion could suddenly point at one of the new records.
        if (node.attributes.count("PLID")) used.insert(NodeAttribute(node, "PLID"));
        if (node.attributes.count("DeleteID")) used.insert(NodeAttribute(node, "DeleteID"));
    });
    const std::string commandId = UniqueId(used, commandBase);
    const std::string commandLinkId = UniqueId(used, kCommandLinkId);
    const std::string toolbarId = UniqueId(used, kToolbarId);
    const std::string toolbarLinkId = UniqueId(used, kToolbarLinkId);
    const std::string eol = ChooseLineEnd(input);

    const std::string linkLine = "    Link " + commandLinkId + " PLID=" + QuoteRcsValue(commandId) + " End" + eol;
    const Node* custom = nullptr;
    // Only top-level trees are considered, and the last one with this id is used.
    for (const Node& node : rest.nodes)
        if (node.kind == "Tree" && node.id == kCustomTree) custom = &node;
    if (custom) {
        // endKeyword is an offset into the text as just parsed, so this insertion must come before
        // any other change to out.
        out.insert(custom->endKeyword, eol + linkLine);
    } else {
        if (!out.empty() && !EndsWithLineFeed(out)) out += eol;
        out += "Tree PCBCustom Caption='[Custom]' TopLevel='True'" + eol + linkLine + "End" + eol;
    }
    // Asked again because a custom tree at the very end may leave the text without a final line
    // break, and the command must start on its own line.
    if (!out.empty() && !EndsWithLineFeed(out)) out += eol;
    out += "PL " + commandId + " Command='ScriptingSystem:RunScript' Params=" + QuoteRcsValue(CommandParams(spec)) +
           " Caption='Lonvex' Image=" + QuoteRcsValue(spec.image) + " Description=" + QuoteRcsValue(spec.description) +
           " DefaultChecked=0 End" + eol;
    out += "Insertion " + toolbarId + " TargetID=" + QuoteRcsValue(spec.anchorTree) +
           " RefID0=" + QuoteRcsValue(spec.anchorItem) + eol;
    out += "    Link " + toolbarLinkId + " PLID=" + QuoteRcsValue(commandId) + " End" + eol;
    out += "End" + eol;
    output = out;
    return ValidateRcs(out, spec, true, error);
}

// Cuts out one tree and parses only that piece, so the rest of the text need not be readable. The
// item must occur exactly once below the tree; none or two give false.
bool HasAnchor(const std::string& text, const std::string& tree, const std::string& item) {
    const std::string needle = "Tree " + tree + " ";
    size_t position = text.find(needle);
    // A hit counts only at the start of the text or of a line, so a mention in the middle of a
    // line is passed over.
    while (position != std::string::npos && position != 0 && text[position - 1] != '\n')
        position = text.find(needle, position + 1);
    if (position == std::string::npos) return false;
    // The first "End" at the very start of a line closes the piece; indented ones belong to nested
    // records. The 4 added below covers the line feed and the three letters.
    const size_t endLine = text.find("\nEnd", position);
    if (endLine == std::string::npos) return false;
    const size_t stop = std::min(text.size(), endLine + 4);
    Rcs piece;
    std::string error;
    if (!TokenizeRcs(text.substr(position, stop - position), piece, error, false)) return false;
    int count = 0;
    WalkNodes(piece.nodes, [&](const Node& node) {
        if (node.kind == "Tree" && node.id == tree)
            WalkDescendants(node, [&](const Node& child) {
                if (child.id == item) ++count;
            });
    });
    return count == 1;
}

}  // namespace altium_registration
