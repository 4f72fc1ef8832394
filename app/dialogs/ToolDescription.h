#pragma once
// The description a tool table gives a tool in its comment, in the words
// of the shipped tables: "V-bit 60 deg 0.2 mm", "End mill 0.8 mm", "Drill
// 1.0 mm", "Router 2.0 mm" (the kind, a V tool's angle, the diameter in
// millimetres).  A comment of that form that is not the description of the
// tool as it is after an edit of its type or diameter is stale: the
// editors write the description of the tool as it is now, after every such
// edit in whatever order.  Any other comment is the user's and is kept.

#include <optional>
#include <string>

#include "app/core/ToolRecord.h"

// The description of the tool; empty for a kind without words (no type).
std::string ToolDescription(const ToolRecord& tool);
// The comment `comment` should become for `tool`: its description when
// `comment` is a description other than the tool's, nothing when it is the
// tool's or is not a description.
std::optional<std::string> RefreshedToolDescription(const std::string& comment, const ToolRecord& tool);
