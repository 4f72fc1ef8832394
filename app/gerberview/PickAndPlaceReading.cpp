/*
 * Hands the reading of pick-and-place lists to one reader shared by the whole program, and tells
 * of a list whether it has components and where they lie.
 */
#include "app/gerberview/PickAndPlaceReading.h"

#include <algorithm>
#include <cctype>

#include "app/writers/PickAndPlaceList.h"

namespace {

PickAndPlaceReader& InstalledReader() {
    // Built on first use, so it exists however early a reader is installed.
    static PickAndPlaceReader reader;
    return reader;
}

}  // namespace

void SetPickAndPlaceReader(PickAndPlaceReader reader) {
    InstalledReader() = std::move(reader);
}

std::unique_ptr<TPickAndPlaceClass> ReadPickAndPlaceList(const std::string& path, int mirrorBits) {
    const PickAndPlaceReader& reader = InstalledReader();
    // Calling an empty std::function would throw, hence the null result instead.
    return reader ? reader(path, mirrorBits, -1) : nullptr;
}

bool HasComponents(const TPickAndPlaceClass& list) {
    return !list.Items.empty();
}

bool PickAndPlaceExtents(const TPickAndPlaceClass& list, double* minX, double* maxX, double* minY, double* maxY) {
    bool any = false;
    for (const PNP_COMPONENT_STRUCT& record : list.Items) {
        double x, y;
        if (!SelectComponentPosition(record, list.FoundColumns, x, y)) continue;
        if (!any) {
            *minX = *maxX = x;
            *minY = *maxY = y;
            any = true;
        }
        *minX = std::min(*minX, x);
        *maxX = std::max(*maxX, x);
        *minY = std::min(*minY, y);
        *maxY = std::max(*maxY, y);
    }
    // When false, the four outputs were left unwritten.
    return any;
}
