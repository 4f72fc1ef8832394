#pragma once
// The material area: where the raw board lies on the machine table, a
// polygon of up to 64 board points (inches, Y from the board's lower edge).
// Two points stand for the rectangle they span.  Kept between runs in
// "Default.MA" beside the settings file.

#include <string>
#include <vector>

struct MaterialPoint {
    double x = 0, y = 0;
};

class MaterialArea {
public:
    static constexpr int kMaxPoints = 64;

    int Count() const { return static_cast<int>(points_.size()); }
    const std::vector<MaterialPoint>& Points() const { return points_; }
    // False when 64 points exist.
    bool Add(double x, double y);
    // Whether points were there.
    bool Clear();
    // The corners to draw: the rectangle's four for two points, else the
    // points themselves.
    std::vector<MaterialPoint> Outline() const;
    // Writes the area (the file is removed first); fewer than 2 points
    // leave no file and give false.
    bool Save(const std::string& file) const;
    // Reads an area; false (and an empty area) for a missing file, one of
    // fewer than 2 points, one cut short (a point's key missing, its last
    // line without a line break) and one with a value that is no finite
    // number.  Points beyond 64 are ignored.
    bool Load(const std::string& file);

private:
    std::vector<MaterialPoint> points_;
};
