#include "app/gerberbrowser/qt/EditedLayerExport.h"

#include "app/core/LayerMirror.h"
#include "app/gerberview/TGerberView.h"
#include "app/writers/ExcellonWriter.h"
#include "app/writers/GerberWriter.h"

// The loader's mirror bits (1 negates X, 2 negates Y) and the writers' export
// flags (1 negates X, 2 keeps the layer's Y, which the loader negated) are
// the same bits: writing with them gives back the file's own coordinates.
static_assert(static_cast<int>(kExcellonMirrorX) == kMirrorNegateX &&
              static_cast<int>(kExcellonKeepY) == kMirrorNegateY);
static_assert(static_cast<int>(kGerberExportMirrorX) == kMirrorNegateX &&
              static_cast<int>(kGerberExportKeepY) == kMirrorNegateY);

bool WriteEditedPreviewLayer(const TGerberView& view, const std::string& path, int mirrorFlags) {
    if (!view.Loaded() || view.IsPickAndPlace()) return false;
    const int flags = mirrorFlags & (kMirrorNegateX | kMirrorNegateY);
    if (view.IsDrillLayer()) {
        const TDrill* drill = view.Drill();
        return drill && ExportExcellonFile(*drill, path.c_str(), kEditedLayerTitle, flags);
    }
    const CNCVector* vector = view.Vector();
    const std::string title = kEditedLayerTitle;
    return vector && ExportGerberFile(*vector, path, &title, static_cast<uint32_t>(flags), GerberExportPlacement{});
}
