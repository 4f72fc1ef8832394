#pragma once
// Widget-free rules of the main window's view services.

// "Scroll In View": the canvas shift along one axis that brings a point at
// `position` pixels of a view `extent` pixels long to the middle, once it
// comes within 10 pixels of an edge; 0 while it stays further inside.
int MachineInViewShift(int position, int extent);
