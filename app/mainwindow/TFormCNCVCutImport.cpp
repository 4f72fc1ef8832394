// V-cut layers: a V-cut Gerber file is not machined itself; its draws are
// reduced to plain polylines written as a vector-program file
// "~Temp/NAME.V-Cut", which comes back as a vector-program item whose
// program the machine follows.

#include <chrono>
#include <memory>

#include "app/core/DebugLog.h"
#include "app/core/PathParts.h"
#include "app/core/WorkFolder.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/PncLayerSource.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/VCutList.h"

namespace {

constexpr int kPathBytes = 4096;
constexpr size_t kVCutNameChars = 120;
constexpr int kItemLimit = 8176;

}  // namespace

CNCObj* TFormCNC::AddVCutObject(const std::string& path, int side) {
    const auto start = std::chrono::steady_clock::now();
    char name[kPathBytes] = {};
    ExtractFileNamePart(path.c_str(), name, sizeof name);
    const std::string listName = std::string(name).substr(0, kVCutNameChars) + ".V-Cut";
    char listPath[kPathBytes];
    bool written = false;
    if (MakeTempFilePath(listPath, sizeof listPath, listName.c_str())) {
        // The Gerber layer only lives long enough to give its lines.
        auto layer = std::make_unique<CNCObj>();
        LoadGeneration.fetch_add(1);
        layer->SetLayer(side);
        const LayerKind kind = side == 1 ? LayerKind::kVCutBottom : LayerKind::kVCutTop;
        if (layer->LoadGerber(path, 0, 0, 0, 0, 0, false, kind) && layer->Layer() && layer->Layer()->CopperLayer())
            written = ExtractVCutLines(*layer->Layer()->CopperLayer(), listPath);
        else
            DebugPrintf("V-cut layer %s did not load\r\n", path.c_str());
    }
    CNCObj* item = written ? AddVectorProgramObject(listPath, side) : nullptr;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    DebugPrintf("Vcut=%ims\n", static_cast<int>(elapsed.count()));
    return item;
}

CNCObj* TFormCNC::AddVectorProgramObject(const std::string& path, int side) {
    if (ObjectCount >= kItemLimit) return nullptr;
    std::unique_ptr<CNCObj> item = MakeVectorProgramItem(path, side);
    if (!item) return nullptr;
    CNCObj* added = AddFittedItem(std::move(item));
    InvalidateItemRect(added);
    return added;
}
