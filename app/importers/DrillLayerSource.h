#pragma once
// A drill file as the source of a job layer: the layer owns the reader, and
// the project keeps the reader's own record.

#include <memory>
#include <string>

#include "app/importers/DrillReaders.h"
#include "app/joblayer/LayerSources.h"
#include "app/writers/DrillData.h"

class DrillLayerSource : public LayerSource {
public:
    explicit DrillLayerSource(std::unique_ptr<TDrill> drill) : drill_(std::move(drill)) {}

    LayerSourceKind Kind() const override { return LayerSourceKind::Drill; }
    std::string SourceName() const override { return drill_->Path(); }

    TDrill& Drill() { return *drill_; }
    const TDrill& Drill() const { return *drill_; }

private:
    std::unique_ptr<TDrill> drill_;
};

// The reader of a drill layer's source, null for another source.
TDrill* DrillOfSource(const LayerSource* source);

// Reads the file under the program's defaults; a source only when the read
// ended properly and found holes and tools.
std::unique_ptr<LayerSource> OpenDrillLayerSource(const std::string& path, int mirrorFlags, std::string* error);
