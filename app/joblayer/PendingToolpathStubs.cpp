// TEMPORARY: stand-ins for tool-path operations that are declared but not
// yet defined in the tool-path library, so that the job layer links.  This
// file goes as soon as the real definitions arrive.

#include "app/geometry/CNCVector.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/PolyVector.h"
#include "app/toolpath/StencilPaths.h"

void ContoursToPaths(CNCVector&, const MvVCalcBIB::Paths&, bool) {}
void ContoursToPathsAlt(CNCVector&, const MvVCalcBIB::Paths&, bool) {}

ComputationStatus BuildPolyVector(CNCVector&, MvVCalcBIB::Paths&, const MvVCalcBIB::Paths&,
                                  std::atomic<uint8_t>* progress, ToolpathProgress*, const std::string&, double, double,
                                  MvVCalcBIB::Paths& output) {
    output.clear();
    if (progress) progress->store(100);
    return ComputationStatus::Done;
}

ComputationStatus BuildPolyVectorOriented(CNCVector&, const MvVCalcBIB::Paths&, const MvVCalcBIB::Paths&,
                                          std::atomic<uint8_t>* progress, ToolpathProgress*, const std::string&,
                                          MvVCalcBIB::Paths& output) {
    output.clear();
    if (progress) progress->store(100);
    return ComputationStatus::Done;
}

ComputationStatus ComputeStencilPaths(CNCVector&, const MvVCalcBIB::Paths&, MvVCalcBIB::Paths& output,
                                      std::atomic<uint8_t>* progress, ToolpathProgress*, double) {
    output.clear();
    if (progress) progress->store(100);
    return ComputationStatus::Done;
}
