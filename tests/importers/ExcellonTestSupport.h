#pragma once
// What the Excellon tests share: drill texts written into a private folder
// and read back, and the holes of a reader as plain values.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/Utf8Files.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/Gerber.h"
#include "app/writers/DrillData.h"
#include "platform/ProcessStart.h"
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

// A hole or slot in inches, Y up as in the file.
struct Hit {
    double x0, y0, x1, y1, diameter;
};

// The hits of gerbv's RS-274X export, read by our Gerber reader.
inline std::optional<std::vector<Hit>> GerbvHits(const std::filesystem::path& drill,
                                                 const std::filesystem::path& folder) {
    const std::filesystem::path exported = folder / "gerbv.gbr";
    if (mivra::platform::RunProgram({"gerbv", "-x", "rs274x", "-o", exported.string(), drill.string()}, 120000) != 0)
        return std::nullopt;
    constexpr double kDpi = 100000.0;
    std::FILE* file = Utf8FOpen(exported.string().c_str(), "rb");
    if (!file) return std::nullopt;
    Gerber layer(file, kDpi, 0.0, false, false, false, 0, false);
    std::fclose(file);
    std::vector<Hit> hits;
    if (layer.failed) return hits;  // an export without objects
    for (const GerberObject* object = layer.objectHead; object; object = object->next) {
        if (object->kind == kObjectArc || !object->aperture) continue;
        hits.push_back(
            {object->a / kDpi, -object->b / kDpi, object->c / kDpi, -object->d / kDpi, object->aperture->Parameter(0)});
    }
    return hits;
}

inline bool GerbvInstalled() {
    static const bool installed = mivra::platform::RunProgram({"gerbv", "--version"}, 60000) == 0;
    return installed;
}

}  // namespace excellon_test
