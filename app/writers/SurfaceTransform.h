#pragma once
// The fiducial surface correction: pairs of a point's place in the project
// (Xp, Yp) and where it was found on the real board (Xc, Yc).  Every other
// point moves by the inverse-square-distance weighted mean of the pairs'
// offsets.  Lengths in inches.  One process-wide instance or none; the
// writers correct what they emit while `Active` is set.

#include <cstddef>
#include <string>
#include <vector>

class TSurfaceTrans {
public:
    struct Pair {
        double Xp, Yp;  // in the project
        double Xc, Yc;  // on the board
        double dX, dY;  // Xc - Xp, Yc - Yp
    };
    static constexpr int kMaxPairs = 1024;
    // Values a file may carry (inches); anything beyond, or not finite, is refused.
    static constexpr double kMaxFileCoordinate = 1000.0;
    // The weight of a pair whose project place the point (almost) touches.
    static constexpr double kTouchWeight = 999999999.9999999;

    // False when the store is full.
    bool AddPair(double xp, double yp, double xc, double yc);
    // False when the index is not that of a stored pair.
    bool DeletePair(int index);
    // No pairs, changes 0.
    void Clear();
    // The corrected point; false without pairs (the outputs untouched).
    bool Correct(double x, double y, double* outX, double* outY) const;
    // The point corrected in place; false (unchanged) without pairs.
    bool Correct(double& x, double& y) const { return Correct(x, y, &x, &y); }
    // Mirrors every pair about the horizontal line at height `deskTop`.
    void MirrorY(double deskTop);

    // The ".MVFT" file: section "FT", "Items", then "#i.Xp", "#i.Yp",
    // "#i.Xc", "#i.Yc" for each pair, written whole under a temporary name.
    // Without pairs the file is deleted and false returned.
    bool SaveToFile(const std::string& path) const;
    // Refuses, with the store unchanged, "Items" outside 1..1,024, a
    // missing key, a value not finite or beyond the file limit, and a file
    // whose last line has no line break (cut short: its last value may have
    // lost digits).  Each pair read counts as a change.
    bool LoadFromFile(const std::string& path);

    int Count() const { return static_cast<int>(pairs_.size()); }
    const Pair& PairAt(int index) const { return pairs_[static_cast<size_t>(index)]; }
    const std::vector<Pair>& Pairs() const { return pairs_; }
    int Changes() const { return changes_; }
    void ResetChanges() { changes_ = 0; }

    // The writers correct every coordinate they emit while this is set
    // (the main window's apply routine sets and clears it).
    bool Active = false;

private:
    std::vector<Pair> pairs_;
    int changes_ = 0;
};

// The process-wide instance.
TSurfaceTrans* CurrentSurfaceTransform();
// Replaces any instance by a new empty one; true when it exists.
bool CreateSurfaceTransform();
void DestroySurfaceTransform();
void ResetSurfaceTransformChanges();
bool HasSurfaceTransformChanges();
