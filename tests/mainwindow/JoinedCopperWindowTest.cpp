// Copper islands closer than the first insulation tool stay joined: with
// "Design Rules Violation" on, the information box counts them as warnings
// and lists where the insulation program puts them, on generated rows of
// pads whose gaps are known.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/importers/LayerImport.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

// The first tool: a 0.25 mm end mill (the first slot takes the route tool).
constexpr double kToolMm = 0.25;
constexpr double kPadWidthMm = 1.0, kPadHeightMm = 2.0, kFirstPadMm = 2.0;

// A row of pads with the given gaps between them, as a Gerber file; the
// middle of each gap (file mm, X) is returned.
std::vector<double> WriteRow(const fs::path& path, const std::vector<double>& gapsMm) {
    std::ofstream out(path);
    out << "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\n%ADD10R,1.000000X2.000000*%\nD10*\n";
    std::vector<double> middles;
    double x = kFirstPadMm + kPadWidthMm / 2;
    const auto flash = [&](double centre) {
        out << "X" << std::llround(centre * 1e6) << "Y" << std::llround(kPadHeightMm / 2 * 1e6) << "D03*\n";
    };
    flash(x);
    for (double gap : gapsMm) {
        middles.push_back(x + kPadWidthMm / 2 + gap / 2);
        x += kPadWidthMm + gap;
        flash(x);
    }
    out << "M02*\n";
    return middles;
}

struct Place {
    double x, y;
};

// The end points of a program's moves below the surface (mm), read from its
// modal X, Y and Z words.
struct CutPoint {
    double xMm, yMm;
};
std::vector<CutPoint> CutPoints(const std::string& program) {
    std::vector<CutPoint> points;
    std::istringstream lines(program);
    double scale = 25.4, x = 0, y = 0, z = 1;
    const std::regex word("([XYZ])(-?[0-9.]+)");
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find('('));
        if (line.find("G21") != std::string::npos) scale = 1;
        bool moved = false;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it) {
            const double value = std::stod((*it)[2]) * scale;
            const char axis = (*it)[1].str()[0];
            if (axis == 'X') x = value, moved = true;
            if (axis == 'Y') y = value, moved = true;
            if (axis == 'Z') z = value;
        }
        if (moved && z < 0) points.push_back({x, y});
    }
    return points;
}

TEST(JoinedCopper, PlacesWhereTheToolCannotPassAreCountedAndListed) {
    // Gaps well inside or well outside the tool (the tool's path is its
    // diameter plus the arc limit wide).
    const double narrow[] = {0.10, 0.15, 0.18}, wide[] = {0.35, 0.50, 0.80};
    std::mt19937 random(120);
    std::vector<std::vector<double>> rows = {{0.15}, {0.50, 0.80}};
    for (int n = 0; n < 4; ++n) {
        std::vector<double> gaps(2 + random() % 5);
        for (double& gap : gaps) gap = random() % 2 ? narrow[random() % 3] : wide[random() % 3];
        rows.push_back(gaps);
    }
    for (const std::vector<double>& gaps : rows) {
        std::string seen;
        for (double gap : gaps) seen += std::to_string(gap) + " ";
        SCOPED_TRACE("gaps " + seen);
        ShownWindow shown(
            "[SettingsVRKE]\r\nUnits[mm]=1\r\nRouteTool[mil]=9.84252\r\n"
            "[Tool1]\r\nOperation=1\r\nDiameter=0.00984252\r\nType=65536\r\nEnabled=1\r\n");
        TFormCNC& w = *shown.window;
        w.TntSpeedButtonProblemDetectorClick();
        const fs::path file = shown.program.folder / "row.gbr";
        const std::vector<double> middles = WriteRow(file, gaps);
        LayerImportRequest request;
        request.topCopper = file.string();
        ASSERT_TRUE(w.ImportLayerFile(request));
        joblayer::WaitUntilIdle();
        w.UpdateObjectInfo();
        const std::string text = w.findChild<QPlainTextEdit*>("MemoInfo")->toPlainText().toStdString();

        // The independent count: each gap narrower than the tool.
        std::vector<double> joined;
        for (size_t i = 0; i < gaps.size(); ++i)
            if (gaps[i] < kToolMm) joined.push_back(middles[i]);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(warnings: ([0-9]+))"))) << text;
        EXPECT_EQ(std::stoi(m[1]), static_cast<int>(joined.size())) << text;

        // Each listed place is the middle of one narrow gap, where the
        // insulation program puts the board: its cuts run the tool's radius
        // outside the pads' row.
        ProgramSlots programs;
        w.BuildJobPrograms(programs);
        ASSERT_TRUE(programs.Text(kProcessInsulationTop));
        double left = 1e9, bottom = 1e9;
        for (const CutPoint& point : CutPoints(*programs.Text(kProcessInsulationTop)))
            left = std::min(left, point.xMm), bottom = std::min(bottom, point.yMm);
        left += kToolMm / 2, bottom += kToolMm / 2;
        std::vector<Place> listed;
        const std::regex place(
            R"(copper left joined \(a gap narrower than the first tool\) at X ([-0-9.]+) Y ([-0-9.]+) mm)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), place); it != std::sregex_iterator(); ++it)
            listed.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
        ASSERT_EQ(listed.size(), joined.size()) << text;
        for (double middle : joined) {
            const double x = left + middle - kFirstPadMm, y = bottom + kPadHeightMm / 2;
            const bool found = std::any_of(listed.begin(), listed.end(), [&](const Place& p) {
                return std::abs(p.x - x) < 0.05 && std::abs(p.y - y) < 0.05;
            });
            EXPECT_TRUE(found) << "no place at X " << x << " Y " << y << "\n" << text;
        }
    }
}

}  // namespace
