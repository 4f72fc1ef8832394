#pragma once
// protel-pnp's pick-and-place CSV read for the tests through the program's
// reader: mils, Y stored downwards (the layer's).

#include <string>

#include "app/writers/PickAndPlaceList.h"

namespace mivra::test {

inline TPickAndPlaceClass ReadProtelList(const std::string& path) {
    TPickAndPlaceClass list(path.c_str(), 0, -1);
    list.Load();
    return list;
}

}  // namespace mivra::test
