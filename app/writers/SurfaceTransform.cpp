/*
 * Holds pairs of project and board points, shifts any other point by a weighted mean of their
 * offsets, and keeps the pairs in an INI-style text file. Adding, deleting and loading pairs raise
 * a change count, which the free functions at the end read and reset for the one process-wide
 * instance. That instance must be created before use; until then, and after it is destroyed, the
 * pointer to it is null and the change functions do nothing or answer false.
 */
#include "app/writers/SurfaceTransform.h"

#include <array>
#include <charconv>
#include <cmath>
#include <memory>

#include "app/core/FileSystem.h"
#include "app/core/IniSettings.h"
#include "app/core/TextFiles.h"
#include "platform/AtomicFileWrite.h"
#include "platform/NumberText.h"

namespace {

constexpr const char* kSection = "FT";
// What a missing coordinate key reads as.
constexpr double kMissingValue = -10000000000.0;

std::unique_ptr<TSurfaceTrans>& Instance() {
    static std::unique_ptr<TSurfaceTrans> instance;
    return instance;
}

void AppendFixed6(std::string& out, double value) {
    out += mivra::platform::FixedText(value, 6);
}

// NaN and infinity are tested apart from the range, so that neither can get into the weighted sums
// through a file.
bool ValidFileValue(double value) {
    return std::isfinite(value) && std::fabs(value) <= TSurfaceTrans::kMaxFileCoordinate;
}

}  // namespace

bool TSurfaceTrans::AddPair(double xp, double yp, double xc, double yc) {
    if (Count() >= kMaxPairs) return false;
    pairs_.push_back({xp, yp, xc, yc, xc - xp, yc - yp});
    ++changes_;
    return true;
}

bool TSurfaceTrans::DeletePair(int index) {
    if (index < 0 || index >= Count()) return false;
    pairs_.erase(pairs_.begin() + index);
    ++changes_;
    return true;
}

// Also forgets the change count, so an emptied store counts as unchanged, whereas deleting the
// last pair counts as a change.
void TSurfaceTrans::Clear() {
    pairs_.clear();
    changes_ = 0;
}

// Nearer pairs count more, by 1/distance². With pairs at distances 1 and 2 whose dX are 0.010 and
// 0.020, the weights are 1 and 0.25 and the shift is (0.010 + 0.005) / 1.25 = 0.012. x and y are
// copies, so the outputs may be the caller's own variables.
bool TSurfaceTrans::Correct(double x, double y, double* outX, double* outY) const {
    if (pairs_.empty()) return false;
    double w = 0, sx = 0, sy = 0;
    for (const Pair& p : pairs_) {
        const double ex = p.Xp - x, ey = p.Yp - y;
        const double d2 = ex * ex + ey * ey;
        // Avoids dividing by zero on a pair's own point. The fixed weight is about 1/1e-9, so the
        // result does not jump at the threshold, and it outweighs pairs at ordinary distances.
        const double weight = d2 > 1e-9 ? 1.0 / d2 : kTouchWeight;
        w += weight;
        sx += weight * p.dX;
        sy += weight * p.dY;
    }
    *outX = x + sx / w;
    *outY = y + sy / w;
    return true;
}

// A height y becomes 2 * deskTop - y. With deskTop 4, a pair with Yp 1 and Yc 1.01 becomes 7 and
// 6.99, so dY turns from 0.01 to -0.01 while dX stays. The change count is not raised.
void TSurfaceTrans::MirrorY(double deskTop) {
    const double c = 2 * deskTop;
    for (Pair& p : pairs_) {
        p.Yp = c - p.Yp;
        p.Yc = c - p.Yc;
        p.dY = p.Yc - p.Yp;
    }
}

bool TSurfaceTrans::SaveToFile(const std::string& path) const {
    if (pairs_.empty()) {
        RemoveFile(path.c_str());
        return false;
    }
    std::string text = "[FT]\r\nItems=" + std::to_string(Count()) + "\r\n";
    static const char* const kKeys[4] = {"Xp", "Yp", "Xc", "Yc"};
    for (int i = 0; i < Count(); ++i) {
        const Pair& p = pairs_[static_cast<size_t>(i)];
        const double values[4] = {p.Xp, p.Yp, p.Xc, p.Yc};
        for (int k = 0; k < 4; ++k) {
            // Keys count from 1 while the vector counts from 0; LoadFromFile shifts them back.
            text += "#" + std::to_string(i + 1) + "." + kKeys[k] + "=";
            AppendFixed6(text, values[k]);
            text += "\r\n";
        }
    }
    return mivra::platform::ReplaceFileContents(path, text.data(), text.size(), mivra::platform::TargetLink::Follow) ==
           mivra::platform::ReplaceResult::Replaced;
}

bool TSurfaceTrans::LoadFromFile(const std::string& path) {
    const char* file = path.c_str();
    if (!TextFileEndsWithLineBreak(file)) return false;
    const int n = IniFileReadInt(file, kSection, "Items", 0);
    if (n < 1 || n > kMaxPairs) return false;
    // The pairs are read whole before the store takes them, so a refused
    // file leaves the store as it was, wherever its damage lies.
    std::vector<std::array<double, 4>> read(static_cast<size_t>(n));
    static const char* const kKeys[4] = {"Xp", "Yp", "Xc", "Yc"};
    for (int i = 1; i <= n; ++i) {
        std::array<double, 4>& v = read[static_cast<size_t>(i - 1)];
        for (int k = 0; k < 4; ++k) {
            const std::string key = "#" + std::to_string(i) + "." + kKeys[k];
            v[k] = IniFileReadDouble(file, kSection, key.c_str(), kMissingValue);
            // The missing-key value lies far outside the file limit, so it cannot be mistaken for
            // a valid coordinate.
            if (v[k] == kMissingValue || !ValidFileValue(v[k])) return false;
        }
    }
    // The change count is not cleared here, so the pairs read add to it. AddPair cannot refuse
    // one, because the store is empty and n is at most kMaxPairs.
    pairs_.clear();
    for (const std::array<double, 4>& v : read) AddPair(v[0], v[1], v[2], v[3]);
    return true;
}

TSurfaceTrans* CurrentSurfaceTransform() {
    return Instance().get();
}

// Destroys the former instance, so a pointer taken earlier from CurrentSurfaceTransform must not
// be used afterwards.
bool CreateSurfaceTransform() {
    Instance() = std::make_unique<TSurfaceTrans>();
    return Instance() != nullptr;
}

void DestroySurfaceTransform() {
    if (Instance()) Instance()->Active = false;
    Instance().reset();
}

void ResetSurfaceTransformChanges() {
    if (Instance()) Instance()->ResetChanges();
}

bool HasSurfaceTransformChanges() {
    return Instance() && Instance()->Changes() > 0;
}
