#pragma once
// One file of the Gerber browser loaded for preview: a Gerber layer, a
// drill file or a pick-and-place list, with its extents.  Loaders are tried
// in a fixed order (Gerber, drill, pick-and-place) and the first that
// accepts the file keeps it.  A workbook (".xlsx") is offered to the
// pick-and-place reader alone, which shows a refusal in its own box.
//
// Extents are inches with Y down (the board view's sense), grown by the
// Gerber border on every side as the previews draw them.

#include <memory>
#include <string>
#include <vector>

#include "app/writers/DrillData.h"
#include "app/writers/PickAndPlaceList.h"

class Gerber;

enum class BrowserLayerKind { Gerber, Drill, PickAndPlace };

struct LayerBox {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool valid = false;

    void Unite(const LayerBox& other);
};

constexpr double kBrowserLayerDpi = 1000.0;

class BrowserLayer {
public:
    BrowserLayer();
    ~BrowserLayer();

    bool IsDrill() const { return kind == BrowserLayerKind::Drill; }
    bool IsPickAndPlace() const { return kind == BrowserLayerKind::PickAndPlace; }
    bool HasMissingApertures() const;
    std::vector<int> MissingDCodes() const;
    // Copper area, or tools and holes, or components; the warnings of the layer follow.
    std::string InfoText() const;
    std::vector<std::string> Warnings() const;
    // The drill data, detached: the layer no longer owns it.
    std::unique_ptr<TDrill> TakeDrill() { return std::move(drill); }
    std::unique_ptr<TPickAndPlaceClass> TakePickAndPlace() { return std::move(pickAndPlace); }

    std::string path;
    BrowserLayerKind kind = BrowserLayerKind::Gerber;
    LayerBox extents;
    double dotsPerInch = kBrowserLayerDpi;
    std::unique_ptr<Gerber> gerber;
    std::unique_ptr<TDrill> drill;
    std::unique_ptr<TPickAndPlaceClass> pickAndPlace;
    bool missingToolTable = false;
    // Changed in the large preview (region delete): written out before a hand-over.
    bool edited = false;
};

// The file as a layer, or null when no loader accepts it.  Given drill data
// or a given list is used instead of reading the file again (the layer
// takes it over; on failure it stays with the caller).
std::unique_ptr<BrowserLayer> LoadBrowserLayer(const std::string& path, int mirrorFlags, double borderInches,
                                               std::unique_ptr<TDrill>& drill,
                                               std::unique_ptr<TPickAndPlaceClass>& pickAndPlace);

// A complete drill file (opening with an Excellon header as the drill
// reader tells, read to its end line) that holds no hole, as a design
// program writes an empty NPTH file: no layer, but the browser names it as
// what it is.
bool IsDrillFileWithoutHoles(const std::string& path, int mirrorFlags);
