#include "app/gerberview/PickAndPlaceReading.h"

#include <algorithm>
#include <cctype>

#include "app/writers/PickAndPlaceList.h"

namespace {

PickAndPlaceReader& InstalledReader() {
    static PickAndPlaceReader reader;
    return reader;
}

}  // namespace

void SetPickAndPlaceReader(PickAndPlaceReader reader) {
    InstalledReader() = std::move(reader);
}

std::unique_ptr<TPickAndPlaceClass> ReadPickAndPlaceList(const std::string& path, int mirrorBits) {
    const PickAndPlaceReader& reader = InstalledReader();
    return reader ? reader(path, mirrorBits, -1) : nullptr;
}

bool HasComponents(const TPickAndPlaceClass& list) {
    return !list.Records.empty();
}

bool IsXlsxFileName(const std::string& name) {
    static const char kSuffix[] = ".xlsx";
    const size_t n = sizeof kSuffix - 1;
    if (name.size() < n) return false;
    return std::equal(name.end() - static_cast<std::ptrdiff_t>(n), name.end(), kSuffix,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool PickAndPlaceExtents(const TPickAndPlaceClass& list, double* minX, double* maxX, double* minY, double* maxY) {
    bool any = false;
    for (const PNP_COMPONENT_STRUCT& record : list.Records) {
        double x, y;
        if (!SelectComponentPosition(record, list.ColumnFlags, x, y)) continue;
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
    return any;
}
