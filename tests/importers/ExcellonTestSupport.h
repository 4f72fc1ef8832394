#pragma once
// What the Excellon tests share: drill texts written into a private folder
// and read back, and the holes of a reader as plain values.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/writers/DrillData.h"
#include "tests/support/TestEnvironment.h"

namespace excellon_test {

class ExcellonTest : public ::testing::Test {
protected:
    void SetUp() override { ExcellonDefaults() = ExcellonFormat{}; }
    void TearDown() override { ExcellonDefaults() = ExcellonFormat{}; }

    std::string Write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = env_.root() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // A reader of the text under the defaults, read strictly or leniently.
    std::unique_ptr<TDrill> Read(const std::string& text, bool lenient = false, int flags = 0, bool* result = nullptr) {
        auto drill = std::make_unique<TDrill>(Write("t.drl", text).c_str(), flags);
        const bool ok = lenient ? drill->ReadLenient() : drill->Read();
        if (result) *result = ok;
        return drill;
    }

    mivra::test::TestEnvironment env_;
};

inline std::vector<DrillHole> Holes(const TDrill& drill) {
    std::vector<DrillHole> holes;
    for (int i = 0; i < drill.Holes()->Count(); ++i) {
        DrillHole hole{};
        drill.Holes()->GetAt(i, &hole);
        holes.push_back(hole);
    }
    return holes;
}

inline std::vector<DrillToolEntry> Tools(const TDrill& drill) {
    std::vector<DrillToolEntry> tools;
    unsigned char bytes[kDrillToolEntrySize];
    for (int i = 0; i < drill.Tools()->Count(); ++i) {
        drill.Tools()->GetAt(i, bytes);
        tools.push_back(LoadDrillToolEntry(bytes));
    }
    return tools;
}

}  // namespace excellon_test
