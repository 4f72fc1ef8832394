#pragma once
// Drill hits as the Excellon tests compare them: our reader's holes, the
// flashes and draws of a Gerber layer (gerbv's export of a drill file, our
// drill drawing) read by our Gerber reader, and the pairing of two lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Utf8Files.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/Gerber.h"
#include "platform/ProcessStart.h"
#include "tests/importers/ExcellonTestSupport.h"

namespace excellon_test {

// A hole or slot in inches, Y up as in the file.
struct Hit {
    double x0, y0, x1, y1, diameter;
};

inline std::vector<Hit> HitsOf(const TDrill& drill) {
    std::vector<Hit> hits;
    for (const DrillHole& hole : Holes(drill)) hits.push_back({hole.X, -hole.Y, hole.EndX, -hole.EndY, hole.Diameter});
    return hits;
}

inline std::string Describe(const Hit& h) {
    char text[160];
    std::snprintf(text, sizeof text, "(%.6f %.6f)-(%.6f %.6f) d %.5f", h.x0, h.y0, h.x1, h.y1, h.diameter);
    return text;
}

// The flashes and draws of a Gerber layer; empty for a layer without
// objects, nothing when the file cannot be opened.
inline std::optional<std::vector<Hit>> GerberHits(const std::filesystem::path& gerber) {
    constexpr double kDpi = 100000.0;
    std::FILE* file = Utf8FOpen(gerber.string().c_str(), "rb");
    if (!file) return std::nullopt;
    Gerber layer(file, kDpi, 0.0, false, false, false, 0, false);
    std::fclose(file);
    std::vector<Hit> hits;
    if (layer.failed) return hits;
    for (const GerberObject* object = layer.objectHead; object; object = object->next) {
        if (object->kind == kObjectArc || !object->aperture) continue;
        hits.push_back(
            {object->a / kDpi, -object->b / kDpi, object->c / kDpi, -object->d / kDpi, object->aperture->Parameter(0)});
    }
    return hits;
}

// The hits of gerbv's RS-274X export, read by our Gerber reader.
inline std::optional<std::vector<Hit>> GerbvHits(const std::filesystem::path& drill,
                                                 const std::filesystem::path& folder) {
    const std::filesystem::path exported = folder / "gerbv.gbr";
    if (mivra::platform::RunProgram({"gerbv", "-x", "rs274x", "-o", exported.string(), drill.string()}, 120000) != 0)
        return std::nullopt;
    return excellon_test::GerberHits(exported);
}

// A drill file of the tests: "gerbv/..." below the corpus folder (nothing
// when the corpus is absent), any other below tests/data.
inline std::optional<std::filesystem::path> DrillFilePath(const std::string& file) {
    if (file.rfind("gerbv/", 0) != 0) return mivra::test::TestDataPath(file);
    return mivra::test::CorpusPath(file);
}

// A tool table for rs274 with tools 1 to 99 (the drill programs number
// tools beyond its default table); its path.
inline std::string WriteRs274ToolTable(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / "tools.tbl";
    std::FILE* table = std::fopen(path.string().c_str(), "w");
    if (!table) return "";
    for (int tool = 1; tool <= 99; ++tool) std::fprintf(table, "T%d P%d D0.1 ;\n", tool, tool);
    std::fclose(table);
    return path.string();
}

inline bool GerbvInstalled() {
    static const bool installed = mivra::platform::RunProgram({"gerbv", "--version"}, 60000) == 0;
    return installed;
}

// Every hit of `ours` pairs with one of `theirs` (a slot either way round;
// positions within `position`, diameters within `diameter`); the failures
// name the first few of each side left over.
inline void ExpectSameHits(std::vector<Hit> theirs, const std::vector<Hit>& ours, double position, double diameter,
                           const std::string& what) {
    EXPECT_EQ(ours.size(), theirs.size()) << what;
    auto same = [](double p, double q, double tolerance) { return std::fabs(p - q) <= tolerance; };
    auto near = [&](const Hit& a, const Hit& b) {
        const bool forward = same(a.x0, b.x0, position) && same(a.y0, b.y0, position) && same(a.x1, b.x1, position) &&
                             same(a.y1, b.y1, position);
        const bool backward = same(a.x0, b.x1, position) && same(a.y0, b.y1, position) && same(a.x1, b.x0, position) &&
                              same(a.y1, b.y0, position);
        return (forward || backward) && same(a.diameter, b.diameter, diameter);
    };
    int unmatched = 0;
    for (const Hit& hit : ours) {
        const auto found = std::find_if(theirs.begin(), theirs.end(), [&](const Hit& h) { return near(hit, h); });
        if (found == theirs.end()) {
            if (++unmatched <= 5) ADD_FAILURE() << what << ": only in ours: " << Describe(hit);
            continue;
        }
        theirs.erase(found);
    }
    for (size_t i = 0; i < theirs.size() && i < 5; ++i) ADD_FAILURE() << what << ": missing: " << Describe(theirs[i]);
}

}  // namespace excellon_test
