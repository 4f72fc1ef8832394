/*
 * Loads a pick-and-place list from a file or a project record and wraps it in a PnpLayerSource,
 * which owns it from then on. The installed callbacks serve opening by path, saving to a project
 * and reading back.
 */
#include "app/importers/PnpLayerSource.h"

#include "app/core/CNCProjectClass.h"
#include "app/objects/ObjectRecords.h"

// Drops const so a caller can change the list in place. The source keeps ownership, so the pointer
// must not outlive it; a null source gives null.
TPickAndPlaceClass* PickAndPlaceOfSource(const LayerSource* source) {
    auto* list = dynamic_cast<const PnpLayerSource*>(source);
    return list ? &const_cast<PnpLayerSource*>(list)->List() : nullptr;
}

std::unique_ptr<LayerSource> OpenPnpLayerSource(const std::string& path, int mirrorFlags, std::string* error) {
    std::string problem;
    std::unique_ptr<TPickAndPlaceClass> list = LoadPickAndPlaceList(path, mirrorFlags, &problem);
    if (!list) {
        if (error) *error = path + ": " + problem;
        return nullptr;
    }
    return std::make_unique<PnpLayerSource>(std::move(list));
}

void InstallPnpLayerReaders() {
    // This reader receives only a path, so the list opens with mirror flags 0.
    InstallLayerSourceReader(LayerSourceKind::PickAndPlace, [](const std::string& path, std::string* error) {
        return OpenPnpLayerSource(path, 0, error);
    });
    InstallPickAndPlaceRecordHandlers(
        [](const LayerSource& source, CNCProjectClass& container) {
            const TPickAndPlaceClass* list = PickAndPlaceOfSource(&source);
            return list && list->SaveToProject(&container);
        },
        [](CNCProjectClass& record, Tarray* pathMap) -> std::unique_ptr<LayerSource> {
            std::unique_ptr<TPickAndPlaceClass> list = LoadPickAndPlaceFromProject(&record, pathMap);
            if (!list) return nullptr;
            return std::make_unique<PnpLayerSource>(std::move(list));
        });
}
