// mvtool workarea RECTS [POINTS]: the work-area outlines of the rectangles
// in RECTS (inches "X1 Y1 X2 Y2", one a line, corners in any order; blanks
// or commas between the numbers, empty lines skipped), and with POINTS
// ("X Y", one a line) how many of those points lie in the work area.
// Prints
//   outlines N    included outlines after the union
//   holes N       outlines that turn the other way (holes left open)
//   area-in2 A    their area, square inches
//   inside N      points inside (with POINTS)

#include <charconv>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "app/writers/WorkAreaSelection.h"
#include "tools/mvtool/Commands.h"
#include "tools/mvtool/JobProgramsExtras.h"

namespace {

constexpr const char* kUsage = "usage: workarea RECTS [POINTS]";

// The numbers of every non-empty line, each line exactly `count` of them.
bool ReadNumberLines(const std::string& path, size_t count, std::vector<std::vector<double>>& lines,
                     std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::vector<double> values;
        const char* p = line.data();
        const char* end = p + line.size();
        while (p < end) {
            if (*p == ' ' || *p == '\t' || *p == ',' || *p == '\r') {
                ++p;
                continue;
            }
            double v = 0;
            const auto result = std::from_chars(p, end, v);
            if (result.ec != std::errc() || !std::isfinite(v)) {
                error = path + " line " + std::to_string(number) + ": not a number";
                return false;
            }
            values.push_back(v);
            p = result.ptr;
        }
        if (values.empty()) continue;
        if (values.size() != count) {
            error = path + " line " + std::to_string(number) + ": " + std::to_string(count) + " numbers expected";
            return false;
        }
        lines.push_back(values);
    }
    return true;
}

}  // namespace

bool ReadWorkAreaRectangles(const std::string& path, TCNCSelect& select, std::string& error) {
    std::vector<std::vector<double>> rects;
    if (!ReadNumberLines(path, 4, rects, error)) return false;
    for (const std::vector<double>& r : rects)
        if (!select.AddRect(r[0], r[1], r[2], r[3])) {
            error = "more than " + std::to_string(TCNCSelect::kMaxRectangles) + " rectangles";
            return false;
        }
    return true;
}

int WorkAreaCommand(const CommandArguments& arguments, std::FILE* out) {
    if (arguments.empty() || arguments.size() > 2) return CommandError(out, kUsage);
    std::vector<std::vector<double>> points;
    std::string error;
    TCNCSelect select;
    if (!ReadWorkAreaRectangles(arguments[0], select, error)) return CommandError(out, error);
    if (arguments.size() == 2 && !ReadNumberLines(arguments[1], 2, points, error)) return CommandError(out, error);
    int holes = 0;
    double area = 0;
    for (const MvVCalcBIB::Path& path : select.Included()) {
        const double a = MvVCalcBIB::PathArea(path);
        holes += a < 0;
        area += a;
    }
    std::fprintf(out, "outlines %zu\n", select.Included().size() - static_cast<size_t>(holes));
    std::fprintf(out, "holes %d\n", holes);
    std::fprintf(out, "area-in2 %.6f\n", area / (select.Scale() * select.Scale()));
    if (arguments.size() == 2) {
        int inside = 0;
        for (const std::vector<double>& p : points) inside += select.Contains(p[0], p[1]);
        std::fprintf(out, "inside %d\n", inside);
    }
    return 0;
}
