/*
 * Holds the corner points of an area and stores them as numbered keys in one INI section. Save and
 * Load use the same key names, "pt[i].x" and "pt[i].y" counted from 0, with the count under
 * "Items". Load takes over a file's points only after the last one has passed its checks, so the
 * object holds either a complete area or none.
 */
#include "app/mainwindow/MaterialArea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "app/core/IniSettings.h"
#include "app/core/TextFiles.h"
#include "platform/IniFile.h"

namespace {

constexpr const char* kSection = "MaterialArea";

}  // namespace

bool MaterialArea::Add(double x, double y) {
    if (Count() >= kMaxPoints) return false;
    points_.push_back({x, y});
    return true;
}

bool MaterialArea::Clear() {
    const bool had = !points_.empty();
    points_.clear();
    return had;
}

std::vector<MaterialPoint> MaterialArea::Outline() const {
    if (Count() != 2) return points_;
    // Two points are opposite corners, walked around the rectangle: (1,2) and (4,3) give (1,2),
    // (4,2), (4,3), (1,3).
    const MaterialPoint a = points_[0], b = points_[1];
    return {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}};
}

bool MaterialArea::Save(const std::string& file) const {
    std::error_code ignored;
    // Removing the old file first keeps points of a longer earlier area from surviving beside the
    // new ones. The error is ignored because the file may simply not exist yet.
    std::filesystem::remove(file, ignored);
    if (Count() < 2) return false;
    // One replacement of the file for all keys: never half an area.
    mivra::platform::IniWriteBatch batch(file.c_str());
    bool ok =
        mivra::platform::WritePrivateProfileString(kSection, "Items", std::to_string(Count()).c_str(), file.c_str());
    char key[32], value[64];
    for (int i = 0; i < Count(); ++i) {
        std::snprintf(key, sizeof key, "pt[%i].x", i);
        std::snprintf(value, sizeof value, "%f", points_[i].x);
        ok &= mivra::platform::WritePrivateProfileString(kSection, key, value, file.c_str());
        std::snprintf(key, sizeof key, "pt[%i].y", i);
        std::snprintf(value, sizeof value, "%f", points_[i].y);
        ok &= mivra::platform::WritePrivateProfileString(kSection, key, value, file.c_str());
    }
    // The commit stands first so that it runs even when a key has failed; the result is true only
    // when both succeeded.
    return batch.Commit() && ok;
}

bool MaterialArea::Load(const std::string& file) {
    points_.clear();
    // A value cut in its digits would still read as a number, for example 1.2 left of 1.25. The
    // missing final line break gives such a file away.
    if (!std::filesystem::exists(file) || !TextFileEndsWithLineBreak(file.c_str())) return false;
    const int items = IniFileReadInt(file.c_str(), kSection, "Items", 0);
    if (items <= 1) return false;
    // A point whose key is missing (a file cut short) or whose value is no
    // finite number refuses the whole area: a corner read as 0 would move
    // the material's outline.
    const double missing = std::numeric_limits<double>::quiet_NaN();
    std::vector<MaterialPoint> read;
    char key[32];
    for (int i = 0; i < std::min(items, kMaxPoints); ++i) {
        MaterialPoint p;
        std::snprintf(key, sizeof key, "pt[%i].x", i);
        p.x = IniFileReadDouble(file.c_str(), kSection, key, missing);
        std::snprintf(key, sizeof key, "pt[%i].y", i);
        p.y = IniFileReadDouble(file.c_str(), kSection, key, missing);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        read.push_back(p);
    }
    // Reached only with every point read and finite; an earlier return leaves the area empty, as
    // it was cleared at the start.
    points_ = std::move(read);
    return true;
}
