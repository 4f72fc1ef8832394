#pragma once
// How a preview reads a pick-and-place list: through a reader the program
// installs once the pick-and-place subsystem exists; until then none reads
// and every list is refused.

#include <functional>
#include <memory>
#include <string>

class TPickAndPlaceClass;

// Reads the list at `path` (format hint -1: guessed) with the mirror bits;
// null when it cannot be read.
using PickAndPlaceReader =
    std::function<std::unique_ptr<TPickAndPlaceClass>(const std::string& path, int mirrorBits, int formatHint)>;
void SetPickAndPlaceReader(PickAndPlaceReader reader);
std::unique_ptr<TPickAndPlaceClass> ReadPickAndPlaceList(const std::string& path, int mirrorBits);

// Components were read.
bool HasComponents(const TPickAndPlaceClass& list);
// The extents of the components' positions (inches, file sign); false
// without a placed component.
bool PickAndPlaceExtents(const TPickAndPlaceClass& list, double* minX, double* maxX, double* minY, double* maxY);
