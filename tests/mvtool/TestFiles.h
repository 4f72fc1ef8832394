#pragma once
// The test data files the command tests hand to mvtool.

#include <string>

#include "tests/support/TestEnvironment.h"

inline std::string GerberFile(const std::string& name) {
    return mivra::test::TestDataPath("gerber/" + name).string();
}

inline std::string ExcellonFile(const std::string& name) {
    return mivra::test::TestDataPath("excellon/" + name).string();
}

inline std::string PnpFile(const std::string& name) {
    return mivra::test::TestDataPath("pnp/" + name).string();
}

// A pad and a region: the smallest board the path commands have work on.
inline std::string PadAndRegionGerber() {
    return mivra::test::TestDataPath("toolpath/pad-and-region.gbr").string();
}

// A small copper layer with tracks and pads.
inline std::string SmallBoardGerber() {
    return mivra::test::TestDataPath("joblayer/small-board.gbr").string();
}
