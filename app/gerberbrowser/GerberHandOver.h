#pragma once
// What the Gerber browser hands to the layer import when it is left with
// Import: the path of every role (copied into a hand-over folder), the
// drill readers it made, the drill side and the mirror flags; the merge of
// several mechanical files into one; and the flip of a bottom-only design
// to the top.  Paths are whole, never cut.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/gerberbrowser/LayerRoles.h"
#include "app/importers/LayerImport.h"
#include "app/writers/DrillData.h"

struct GerberBrowserResult {
    bool somethingToImport = false;
    std::string top, bottom, mechanical, mechanical2, stencilTop, stencilBottom, pickAndPlace;
    std::array<std::string, kMemberSetSize> drills;
    std::array<std::unique_ptr<TDrill>, kMemberSetSize> drillReaders;  // owned until the import takes them
    std::array<std::string, kExtraRoleSlots> extras;                     // "" when the slot has no path
    int drillSide = 0;
    int mirrorFlags = 0;
    bool centreObjects = false;
    bool changeImagePolarity = false;
    std::string machineProfile;
    // Roles whose file could not be handed over, named for the operator.
    std::vector<std::string> problems;

    // The count of top, bottom, mechanical, pick-and-place, drills, stencils and V-cuts with a path.
    int CountedPaths() const;
    // Moves the paths and readers into a request of the layer import.
    void MoveInto(LayerImportRequest& request);
};

// The texts of several mechanical files as one program: every "M02*" (or
// "M2*") at a line start of all but the last is dropped, so only the last
// ends the program; texts of 10 bytes or less are left out.
std::string MergeMechanicalTexts(const std::vector<std::string>& texts);

// A bottom-only design: exactly one of top and bottom copper, the bottom;
// no top-side extra path and no stencil top.
bool IsSingleSidedBottom(const GerberBrowserResult& result);
// Every bottom path moves to its top counterpart; the drill side becomes top.
void FlipBottomToTop(GerberBrowserResult& result);

// Closing the browser without an import frees the circle footprint cache,
// but only while no layer job runs (jobs keep using its records); true when freed.
bool FreeFootprintCacheWhenIdle(int runningJobs);
