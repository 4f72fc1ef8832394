#pragma once

// The exporter's registration in a profile resource text: one command record
// that runs the script procedure, one link to it in the user's custom menu
// tree PCBCustom, and one toolbar inserted at an anchor item of an existing
// toolbar. The editor changes only bytes it removes or appends; everything
// else of the text keeps its bytes, spacing and line ends.

#include <set>
#include <string>
#include <vector>

#include "setup/altium/RcsText.h"

namespace altium_registration {

// What one registration installs; 8-bit text as written into the profile.
struct Spec {
    std::string projectPath;
    std::string image;
    std::string description;
    std::string anchorTree;
    std::string anchorItem;
};

// One change of the text: [start, end) replaced by replacement.
struct TextEdit {
    size_t start = 0;
    size_t end = 0;
    std::string replacement;
};

// A PL record that runs the exporter's script procedure for spec's project
// (Command without regard to ASCII case; Params with / as \ and ASCII case
// folded).
bool IsBridgeCommand(const Node& node, const Spec& spec);

// True when the text holds the registration exactly once and in place
// (install) or holds no bridge command (removal); false with the message.
bool ValidateRcs(const std::string& text, const Spec& spec, bool install, std::string& error);

// Installs or removes the registration. The result text is validated for the
// direction before true is returned.
bool EditRcs(const std::string& input, const Spec& spec, bool install, std::string& output, std::string& error);

// True when the resource text holds the toolbar tree (a line starting with
// "Tree <tree> ") with exactly one item of that identifier in it.
bool HasAnchor(const std::string& text, const std::string& tree, const std::string& item);

// The first of base, base_1, base_2, ... not in used; it is added to used.
std::string UniqueId(std::set<std::string>& used, const std::string& base);

}  // namespace altium_registration
