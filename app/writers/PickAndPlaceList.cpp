#include "app/writers/PickAndPlaceList.h"

#include <algorithm>
#include <cctype>

bool SelectComponentPosition(const PNP_COMPONENT_STRUCT& record, uint32_t columnFlags, double& x, double& y) {
    if ((columnFlags & kPnpColumnsReference) == kPnpColumnsReference) {
        x = record.RefX;
        y = record.RefY;
        return true;
    }
    if ((columnFlags & kPnpColumnsMiddle) == kPnpColumnsMiddle) {
        x = record.MidX;
        y = record.MidY;
        return true;
    }
    return false;
}

PnpFilterState PnpFilter;

bool IsXlsxFileName(const std::string& name) {
    static const char kSuffix[] = ".xlsx";
    const size_t n = sizeof kSuffix - 1;
    if (name.size() < n) return false;
    return std::equal(name.end() - static_cast<std::ptrdiff_t>(n), name.end(), kSuffix,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}
