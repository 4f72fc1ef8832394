/*
 * Connects drill files to job layers. Opening a layer builds a TDrill, reads the file and wraps
 * the reader in a DrillLayerSource only when each check passes; otherwise the caller gets null
 * and, if it passed an error string, the path with a reason. Loading from a project rebuilds the
 * reader from its stored record instead. InstallDrillLayerReaders registers both routes together
 * with the one that saves.
 */
#include "app/importers/DrillLayerSource.h"

#include "app/core/CNCProjectClass.h"
#include "app/core/EConvertError.h"
#include "app/objects/ObjectRecords.h"

TDrill* DrillOfSource(const LayerSource* source) {
    auto* drill = dynamic_cast<const DrillLayerSource*>(source);
    // The layer source keeps ownership of the returned reader. A null source gives null too,
    // because dynamic_cast passes null through.
    return drill ? &const_cast<DrillLayerSource*>(drill)->Drill() : nullptr;
}

std::unique_ptr<LayerSource> OpenDrillLayerSource(const std::string& path, int mirrorFlags, std::string* error) {
    std::unique_ptr<TDrill> drill;
    try {
        drill = std::make_unique<TDrill>(path.c_str(), mirrorFlags);
    } catch (const EConvertError& e) {
        if (error) *error = path + ": " + e.what();
        return nullptr;
    }
    if (!drill->Read()) {
        if (error)
            *error = drill->HoleLimitReached ? path + ": more than " + std::to_string(TDrill::kMaxHoles) + " holes"
                                             : path + ": not a complete drill file";
        return nullptr;
    }
    if (!drill->HasHolesAndTools()) {
        if (error) *error = path + ": the drill file holds no holes";
        return nullptr;
    }
    return std::make_unique<DrillLayerSource>(std::move(drill));
}

void InstallDrillLayerReaders() {
    InstallLayerSourceReader(LayerSourceKind::Drill, [](const std::string& path, std::string* error) {
        return OpenDrillLayerSource(path, 0, error);
    });
    InstallDrillRecordHandlers(
        [](const LayerSource& source, CNCProjectClass& container) {
            const TDrill* drill = DrillOfSource(&source);
            return drill && drill->SaveToProject(container);
        },
        [](CNCProjectClass& record, Tarray* pathMap) -> std::unique_ptr<LayerSource> {
            std::unique_ptr<TDrill> drill = LoadDrillFromProject(record, pathMap);
            // DrillLayerSource dereferences its reader without a check, so a null one must not be
            // wrapped.
            if (!drill) return nullptr;
            return std::make_unique<DrillLayerSource>(std::move(drill));
        });
}
