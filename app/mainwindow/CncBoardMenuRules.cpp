/*
 * Decides how the CNC right-click menu looks from a plain snapshot of the machine and job. The
 * fixed entry table gives names and order; ComputeCncBoardMenu runs each name through one chain of
 * rules and returns a state per row. Rules that depend on motion go through CncIdle, which in turn
 * rests on the service light, so a change to the light's conditions also changes which entries can
 * be used. Nothing is stored between calls apart from the constant table.
 */
#include "app/mainwindow/CncBoardMenuRules.h"

#include <cstring>

// The latch is tested first, so it gives 2 even outside CNC mode or while paused.
int32_t ComputeServiceLightState(const ServiceLightInput& in) {
    if (in.emergencyLatched) return 2;
    if (!in.cncMode || in.machineFree || in.paused || in.messageBoxOpen) return 0;
    return 1;
}

// Outside CNC mode the light is 0 unless the stop is latched, so this is true there as well; rules
// that need the machine itself must test cncMode too.
bool CncIdle(const ServiceLightInput& in) {
    return ComputeServiceLightState(in) == 0 && !in.emergencyLatched;
}

const std::vector<CncBoardMenuEntry>& CncBoardMenuEntries() {
    // Each submenu's own row stands before the rows that name it in their third field. The names
    // are string literals, so the pointers copied into MenuEntryState stay valid for the whole
    // run.
    static const std::vector<CncBoardMenuEntry> entries = {
        {"Edittacks1", "Edit Registration pins && Thumbtacks", "", false, false},
        {"AddTumbtackcameraposition1", "Add Thumbtack (camera position)", "", false, false},
        {"AddTumbtackspindleposition1", "Add Thumbtack (spindle position)", "", false, false},
        {"AddTumbtackmouseposition1", "Add Thumbtack (mouse position)", "", false, false},
        {"VideoMode2", "Video Mode", "", false, true},
        {"AutoFiducialRegistrationAFR1", "Auto Fiducial Registration (AFR)", "", false, false},
        {"FiducialRegistrationMode2", "Fiducial Registration Mode", "", true, false},
        {"MoveToCameraPositionFiducialPoint11", "Move To Camera Position (Fiducial Point 1)", "", false, false},
        {"Showpossiblefiducialpoint2positions2", "Show Possible Fiducial point 2 positions", "", false, false},
        {"RotateToCameraPositionFiducialPoint21", "Rotate To Camera Position (Fiducial Point 2)", "", false, false},
        {"Resetcoordinatesystem1", "Reset coordinate system", "", false, false},
        {"AutoHoleDetector1", "Auto Hole Detector", "", false, false},
        {"MovetoHoleCenter1", "Move to Hole Center", "", false, false},
        {"N2DFiducialTransformation1", "2D Fiducial Transformation", "", false, false},
        {"JigFiducialRegistration1", "Jig Fiducial Registration", "", false, false},
        {"MJigFiducialRegistration1", "MJig Fiducial Registration", "", false, false},
        {"SurfaceMap1", "Surface Map", "", false, false},
        {"N2DCalibration1", "2D Calibration", "", false, false},
        {"Undo2", "Undo", "", false, true},
        {"Redo2", "Redo", "", false, false},
        {"ToolTest1", "Tool Test (at Camera position)", "", false, true},
        {"MaterialArea1", "Material Area", "", false, true},
        {"AddPointMouse3", "Add Point (Mouse)", "MaterialArea1", false, false},
        {"AddPointCamera3", "Add Point (Camera)", "MaterialArea1", false, false},
        {"AddPointSpindle3", "Add Point (Spindle)", "MaterialArea1", false, false},
        {"ClearMaterialArea3", "Clear", "MaterialArea1", false, false},
        {"AutoFocus1", "Auto Focus", "", false, false},
        {"MicroFocus1", "Micro Focus", "", false, false},
        {"RegionsSelection1", "Regions Selection", "", false, true},
        {"AddRegions2", "Add Regions", "RegionsSelection1", false, false},
        {"UseMechanicalLayers1", "Use the mechanical layers as regions", "", true, false},
        {"UseMechanicalLayerCutouts1", "Use the cutouts in the mechanical layers", "", true, false},
        {"SelectMachiningWindow2", "Select Machining Window", "", false, false},
        {"ClearMachiningWindow2", "Clear Machining Window", "", false, false},
        {"ClearAllRegions2", "Clear All Regions", "", false, false},
    };
    return entries;
}

std::vector<MenuEntryState> ComputeCncBoardMenu(const CncBoardMenuInput& in) {
    const bool cnc = in.machine.cncMode;
    const bool idle = CncIdle(in.machine);
    // This differs from idle in one case: a stop latched outside CNC mode, where idle is false but
    // material points may still be added.
    const bool materialFree = !cnc || idle;
    const bool windowFree = idle && !in.windowSelecting;
    // The first match decides. A table row without a rule here falls to the last return and is
    // hidden and disabled, so a new entry needs both a row and a rule.
    auto state = [&](const char* name) -> MenuEntryState {
        auto is = [name](const char* other) { return std::strcmp(name, other) == 0; };
        if (is("Edittacks1") || is("AddTumbtackmouseposition1")) return {name, true, true, false};
        if (is("AddTumbtackspindleposition1")) return {name, true, cnc, false};
        if (is("FiducialRegistrationMode2")) return {name, true, false, in.fiducialMode};
        if (is("VideoMode2") || is("MoveToCameraPositionFiducialPoint11") ||
            is("Showpossiblefiducialpoint2positions2") || is("RotateToCameraPositionFiducialPoint21") ||
            is("ToolTest1") || is("AddPointCamera3"))
            return {name, true, false, false};
        if (is("Resetcoordinatesystem1")) return {name, in.transformActive, in.transformActive, false};
        if (is("Undo2")) return {name, true, in.undoStep && !in.programRunning, false};
        if (is("Redo2")) return {name, true, in.redoStep && !in.programRunning, false};
        if (is("MaterialArea1") || is("AddPointMouse3")) return {name, true, materialFree, false};
        // Unlike the mouse entry, this needs CNC mode, because idle alone also holds outside it.
        if (is("AddPointSpindle3")) return {name, true, cnc && idle, false};
        if (is("ClearMaterialArea3")) return {name, true, in.materialPoints >= 1, false};
        if (is("RegionsSelection1")) return {name, in.adminMode, in.adminMode, false};
        if (is("UseMechanicalLayers1")) return {name, true, true, in.mechanicalRegions};
        // The cutouts choice counts only while mechanical regions are on; with them off it shows
        // unchecked even if its own flag is set.
        if (is("UseMechanicalLayerCutouts1"))
            return {name, true, in.mechanicalRegions, in.mechanicalRegions && in.mechanicalCutouts};
        // In CNC mode one item is enough to show it; enableGcodeFR with a compiled program shows
        // it in either mode, even with 0 items.
        if (is("SelectMachiningWindow2"))
            return {name, (cnc && in.itemCount >= 1) || (in.enableGcodeFR && in.compiledProgram),
                    windowFree && !in.transformActive, false};
        if (is("ClearMachiningWindow2")) return {name, cnc, windowFree && in.windowSet, false};
        if (is("ClearAllRegions2")) return {name, true, in.workAreaActive, false};
        // The camera, focus, hole-detector and calibration entries.
        return {name, false, false, false};
    };
    std::vector<MenuEntryState> states;
    // Results keep the table's order, so index i in both lists means the same entry.
    for (const CncBoardMenuEntry& entry : CncBoardMenuEntries()) states.push_back(state(entry.name));
    return states;
}
