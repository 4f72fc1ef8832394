#pragma once
// The polygon-vector block of a vector layer: a clipping engine instance and
// the path lists (path units of 1/25,400 dot) in which the tool-path
// computation keeps the layer's isolation cut and its rub-out results, one
// slot per rub-out tool 0 to 16.  Built empty with the layer and destroyed
// with it, members in reverse order.  The slots' contour tables belong to the
// path computation, which frees them (FreeRuboutData) before the layer goes.

#include <cstdint>

#include "app/toolpath/clipping/MvVCalcBIB.h"

class Tarray;

struct POLYRUBOUT_STRUCT {
    MvVCalcBIB::Paths AreaPaths;
    MvVCalcBIB::Paths RemainderPaths;
    double Diameter = 0;  // dots
    double Reach = 0;     // dots
    uint8_t InUse = 0;  // set while the slot takes part in a rub-out computation
    uint8_t Computed = 0;
    Tarray* Contours = nullptr;
    double PathLength = 0;    // of Contours; cleared with it
    int32_t ContourCount = 0;  // of Contours; cleared with it
};

struct POLYVECTOR_INFO_STRUCT {
    static constexpr int kRuboutSlots = 17;

    MvVCalcBIB::MvVCalc Engine;
    MvVCalcBIB::Paths PolyPaths;  // closed paths of the layer's isolation cut
    MvVCalcBIB::Paths PolyPaths2;
    MvVCalcBIB::Paths PolyPaths3;
    MvVCalcBIB::Paths PolyPaths4;
    MvVCalcBIB::Paths PolyPaths5;
    POLYRUBOUT_STRUCT Rubout[kRuboutSlots];
    MvVCalcBIB::Paths RubOutArea;
    MvVCalcBIB::Paths RubOutPaths2;
    MvVCalcBIB::Paths RubOutPaths3;
    MvVCalcBIB::Paths RubOutPaths4;
};
