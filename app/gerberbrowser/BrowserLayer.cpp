/*
 * Loads a file into a BrowserLayer by offering it to the Gerber, drill and pick-and-place loaders
 * in turn, where a null result means "try the next". Each loader computes the extents from its own
 * data and then moves that data into the layer. Drill data or a list supplied by the caller
 * replaces a fresh read and goes back to the caller if its loader refuses it.
 */
#include "app/gerberbrowser/BrowserLayer.h"

#include <algorithm>
#include <cstdio>

#include "app/core/EConvertError.h"
#include "app/core/Tarray.h"
#include "app/core/Utf8Files.h"
#include "app/gerber/Gerber.h"

void LayerBox::Unite(const LayerBox& other) {
    if (!other.valid) return;
    // An empty box holds zeros, which would pull the union to the origin: adding 2..3 must give
    // 2..3, not 0..3.
    if (!valid) {
        *this = other;
        return;
    }
    minX = std::min(minX, other.minX);
    maxX = std::max(maxX, other.maxX);
    minY = std::min(minY, other.minY);
    maxY = std::max(maxY, other.maxY);
}

// Constructor and destructor are defined here because the header only declares Gerber, and
// unique_ptr needs the complete type to delete it.
BrowserLayer::BrowserLayer() = default;
BrowserLayer::~BrowserLayer() = default;

bool BrowserLayer::HasMissingApertures() const {
    return gerber && gerber->HasMissingApertures();
}

std::vector<int> BrowserLayer::MissingDCodes() const {
    return gerber ? gerber->MissingDCodes() : std::vector<int>();
}

std::vector<std::string> BrowserLayer::Warnings() const {
    return gerber ? gerber->warnings : std::vector<std::string>();
}

// Goes by the data held, not by kind, so a layer whose drill data was taken away gives an empty
// text. Warnings come from Gerber data alone and are joined with "; ".
std::string BrowserLayer::InfoText() const {
    char text[160] = {};
    if (drill) {
        const int tools = drill->Tools() ? drill->Tools()->Count() : 0;
        const int holes = drill->Holes() ? drill->Holes()->Count() : 0;
        std::snprintf(text, sizeof text, "%i tools, %i holes", tools, holes);
    } else if (pickAndPlace) {
        std::snprintf(text, sizeof text, "%i components", pickAndPlace->Count());
    } else if (gerber) {
        std::snprintf(text, sizeof text, "%i objects", gerber->ObjectCount());
    }
    std::string info = text;
    for (const std::string& warning : Warnings()) info += (info.empty() ? "" : "; ") + warning;
    return info;
}

namespace {

// Validity is judged before the border is added, and a single point counts: a hole at x = 1 with
// border 0.15 spans 0.85 to 1.15.
LayerBox Grown(double minX, double maxX, double minY, double maxY, double border) {
    return {minX - border, maxX + border, minY - border, maxY + border, maxX >= minX && maxY >= minY};
}

std::unique_ptr<BrowserLayer> LoadGerberLayer(const std::string& path, int mirrorFlags, double border) {
    std::FILE* file = Utf8FOpen(path.c_str(), "rb");
    if (!file) return nullptr;
    auto gerber = std::make_unique<Gerber>(file, kBrowserLayerDpi, 0.0, false, false, false, mirrorFlags, false);
    // The file is closed here on success and failure alike; the Gerber object must not need it
    // afterwards.
    std::fclose(file);
    if (gerber->failed) return nullptr;
    auto layer = std::make_unique<BrowserLayer>();
    const double d = kBrowserLayerDpi;
    // Gerber limits are in dots, so 2500 dots at 1000 per inch are 2.5 inches. They are read
    // before the move below empties the pointer.
    layer->extents = Grown(gerber->minX / d, gerber->maxX / d, gerber->minY / d, gerber->maxY / d, border);
    layer->gerber = std::move(gerber);
    return layer;
}

std::unique_ptr<BrowserLayer> LoadDrillLayer(const std::string& path, int mirrorFlags, double border,
                                             std::unique_ptr<TDrill>& given) {
    std::unique_ptr<TDrill> drill;
    // Remembered because the move empties the caller's pointer, and only data that came from the
    // caller goes back to it.
    const bool wasGiven = given != nullptr;
    if (wasGiven) {
        drill = std::move(given);
    } else {
        try {
            drill = std::make_unique<TDrill>(path.c_str(), mirrorFlags);
        } catch (const EConvertError&) {
            return nullptr;
        }
        // Only a newly made reader is read here; supplied data is used as it stands, with the
        // format it was read in.
        if (!drill->ReadLenient()) return nullptr;
    }
    if (!drill->HasHolesAndTools()) {
        if (wasGiven) given = std::move(drill);
        return nullptr;
    }
    // Negating Y swaps the limits: a file's Y of 1 to 3 becomes -3 to -1.
    auto layer = std::make_unique<BrowserLayer>();
    layer->kind = BrowserLayerKind::Drill;
    // The reader's extents keep the file's sign of Y.
    layer->extents = Grown(drill->MinX, drill->MaxX, -drill->MaxY, -drill->MinY, border);
    layer->drill = std::move(drill);
    return layer;
}

std::unique_ptr<BrowserLayer> LoadPickAndPlaceLayer(const std::string& path, int mirrorFlags, double border,
                                                    std::unique_ptr<TPickAndPlaceClass>& given) {
    const bool wasGiven = given != nullptr;
    std::unique_ptr<TPickAndPlaceClass> list = wasGiven ? std::move(given) : LoadPickAndPlaceList(path, mirrorFlags);
    if (!list || !list->HasComponents()) {
        if (wasGiven) given = std::move(list);
        return nullptr;
    }
    LayerBox box;
    for (const PNP_COMPONENT_STRUCT& record : list->Items) {
        double x = 0, y = 0;
        // A record without a usable position adds nothing to the box. If none has one, the layer
        // is still accepted, with invalid extents.
        if (!SelectComponentPosition(record, list->FoundColumns, x, y)) continue;
        box.Unite({x, x, y, y, true});
    }
    auto layer = std::make_unique<BrowserLayer>();
    layer->kind = BrowserLayerKind::PickAndPlace;
    if (box.valid) layer->extents = Grown(box.minX, box.maxX, box.minY, box.maxY, border);
    layer->pickAndPlace = std::move(list);
    return layer;
}

}  // namespace

bool IsDrillFileWithoutHoles(const std::string& path, int mirrorFlags) {
    try {
        TDrill drill(path.c_str(), mirrorFlags);
        // Read must succeed before the header flag and the holes are consulted; a conversion error
        // counts as "no".
        return drill.Read() && drill.OpensWithHeader && !drill.HasHoles();
    } catch (const EConvertError&) {
        return false;
    }
}

std::unique_ptr<BrowserLayer> LoadBrowserLayer(const std::string& path, int mirrorFlags, double borderInches,
                                               std::unique_ptr<TDrill>& drill,
                                               std::unique_ptr<TPickAndPlaceClass>& pickAndPlace) {
    std::unique_ptr<BrowserLayer> layer;
    if (IsXlsxFileName(path)) {
        // A workbook is neither Gerber nor drill: only the pick-and-place
        // reader is offered it.
        layer = LoadPickAndPlaceLayer(path, mirrorFlags, borderInches, pickAndPlace);
    } else {
        // The Gerber loader comes first even when drill data or a list was supplied, so a file it
        // accepts leaves both with the caller.
        layer = LoadGerberLayer(path, mirrorFlags, borderInches);
        if (!layer) layer = LoadDrillLayer(path, mirrorFlags, borderInches, drill);
        if (!layer) layer = LoadPickAndPlaceLayer(path, mirrorFlags, borderInches, pickAndPlace);
    }
    if (layer) layer->path = path;
    return layer;
}
