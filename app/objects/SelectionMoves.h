#pragma once
// Turning and shifting the selected items of the object table, as the
// rotate and move-to dialogs ask the main window to.  Offsets are inches and
// named, so that no caller mixes up the order of X and Y; item placements
// are dots (the view's resolution per inch), Y down from the desk's top.

struct ViewRecord;

struct BoardOffset {
    double dx = 0;  // inches, + to the right
    double dy = 0;  // inches, + downwards on the unturned desk
};

// Every selected item moves by the offset times dotsPerInch; true when any
// item moved.
bool MoveSelectedItems(BoardOffset offset, double dotsPerInch);
// The centre of the selection's box in dots: each selected item's extent,
// or its placement point when it has no layer; false when nothing is
// selected.
bool SelectionRotationCentre(double& centreY, double& centreX);
// Every selected item takes the view (when given) and turns about the
// centre by angle radians; true when any item turned.
bool RotateSelectedItems(double centreY, double centreX, double angle, const ViewRecord* view);
