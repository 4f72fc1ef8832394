#pragma once
// A pick-and-place list as the source of a job layer: the layer owns the
// list and draws its components; the project keeps the list's own record
// (its file, which the project carries, and the mirror flags).

#include <memory>
#include <string>

#include "app/joblayer/LayerSources.h"
#include "app/pnp/PickAndPlaceClass.h"

class PnpLayerSource : public LayerSource {
public:
    explicit PnpLayerSource(std::unique_ptr<TPickAndPlaceClass> list) : list_(std::move(list)) {}

    LayerSourceKind Kind() const override { return LayerSourceKind::PickAndPlace; }
    std::string SourceName() const override { return list_->FileName; }
    const TPickAndPlaceClass* ComponentList() const override { return list_.get(); }

    TPickAndPlaceClass& List() { return *list_; }

private:
    std::unique_ptr<TPickAndPlaceClass> list_;
};

// The list of a pick-and-place layer's source, null for another source.
TPickAndPlaceClass* PickAndPlaceOfSource(const LayerSource* source);

// The list of the file with the mirror flags (bit 0 X, bit 1 Y); null with
// a text in *error unless it loads with components.
std::unique_ptr<LayerSource> OpenPnpLayerSource(const std::string& path, int mirrorFlags, std::string* error);

// Installs the reader of pick-and-place layers and their project records.
void InstallPnpLayerReaders();
